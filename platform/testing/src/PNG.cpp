/*
 * Converts between PNG files and 32-bit bitmaps through libspng, with a tightly packed RGBA buffer
 * as the step between. Loading checks the header, decodes into that buffer and copies it into a
 * new bitmap; saving fills the buffer from the bitmap and encodes it. Both swap bytes 0 and 2 of
 * each pixel, since the bitmap keeps blue first and the buffer red first.
 */
#include <testing/PNG.h>

#include <interface/Bitmap.h>

#include <spng.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
struct ContextFreer {
    void operator()(spng_ctx* c) const { spng_ctx_free(c); }
};

constexpr uint32 kMaxSide = 16384;

}  // namespace

BBitmap* load_png(const char* path, status_t* error)
{
    auto fail = [error](status_t status) -> BBitmap* {
        if (error)
            *error = status;
        return nullptr;
    };
    if (!path)
        return fail(B_BAD_VALUE);
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path, "rb"));
    if (!file)
        return fail(B_NAME_NOT_FOUND);
    // Declared after the file, so it is freed first, while the FILE it reads from is still open.
    std::unique_ptr<spng_ctx, ContextFreer> ctx(spng_ctx_new(0));
    if (!ctx)
        return fail(B_NO_MEMORY);
    // Set before the header is read, so that an oversized image is refused before any pixel buffer
    // is allocated for it.
    spng_set_image_limits(ctx.get(), kMaxSide, kMaxSide);
    spng_set_png_file(ctx.get(), file.get());
    spng_ihdr ihdr{};
    int rc = spng_get_ihdr(ctx.get(), &ihdr);
    if (rc == SPNG_EWIDTH || rc == SPNG_EHEIGHT || rc == SPNG_EUSER_WIDTH || rc == SPNG_EUSER_HEIGHT)
        return fail(B_NOT_ALLOWED);
    if (rc != 0)
        return fail(B_BAD_VALUE);
    size_t size = 0;
    if (spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size) != 0)
        return fail(B_BAD_VALUE);
    std::vector<uint8> rgba(size);
    // SPNG_DECODE_TRNS turns a tRNS chunk's transparency into alpha.
    if (spng_decode_image(ctx.get(), rgba.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) != 0)
        return fail(B_BAD_VALUE);
    // BRect edges are inclusive: an image 640 pixels wide gets a right edge of 639.
    auto bitmap = std::make_unique<BBitmap>(BRect(0, 0, float(ihdr.width) - 1, float(ihdr.height) - 1), B_RGBA32);
    if (!bitmap->IsValid())
        return fail(B_NO_MEMORY);
    for (uint32 y = 0; y < ihdr.height; y++) {
        const uint8* s = rgba.data() + size_t(y) * ihdr.width * 4;
        uint8* d = static_cast<uint8*>(bitmap->Bits()) + ptrdiff_t(y) * bitmap->BytesPerRow();
        for (uint32 x = 0; x < ihdr.width; x++, s += 4, d += 4) {
            d[0] = s[2];
            d[1] = s[1];
            d[2] = s[0];
            d[3] = s[3];
        }
    }
    if (error)
        *error = B_OK;
    return bitmap.release();
}

status_t save_png(const BBitmap* bitmap, const char* path)
{
    if (!bitmap || !bitmap->IsValid() || !path)
        return B_BAD_VALUE;
    color_space space = bitmap->ColorSpace();
    if (space != B_RGBA32 && space != B_RGB32)
        return B_BAD_VALUE;
    uint32 w = uint32(bitmap->Width()), h = uint32(bitmap->Height());
    std::vector<uint8> rgba(size_t(w) * h * 4);
    for (uint32 y = 0; y < h; y++) {
        const uint8* s = static_cast<const uint8*>(bitmap->Bits()) + ptrdiff_t(y) * bitmap->BytesPerRow();
        uint8* d = rgba.data() + size_t(y) * w * 4;
        for (uint32 x = 0; x < w; x++, s += 4, d += 4) {
            d[0] = s[2];
            d[1] = s[1];
            d[2] = s[0];
            d[3] = space == B_RGB32 ? 255 : s[3];
        }
    }
    // Opened for writing, which empties an existing file, only after the checks and the
    // conversion: a refused bitmap leaves that file untouched.
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path, "wb"));
    if (!file)
        return B_IO_ERROR;
    std::unique_ptr<spng_ctx, ContextFreer> ctx(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!ctx)
        return B_NO_MEMORY;
    spng_set_png_file(ctx.get(), file.get());
    spng_ihdr ihdr{};
    ihdr.width = w;
    ihdr.height = h;
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    if (spng_set_ihdr(ctx.get(), &ihdr) != 0 ||
        spng_encode_image(ctx.get(), rgba.data(), rgba.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) != 0)
        return B_IO_ERROR;
    // The encoder goes first, then the stream is flushed by hand: FileCloser drops fclose's
    // result, so a late write error, such as a full disk, must be caught here.
    ctx.reset();
    if (std::fflush(file.get()) != 0 || std::ferror(file.get()))
        return B_IO_ERROR;
    return B_OK;
}
