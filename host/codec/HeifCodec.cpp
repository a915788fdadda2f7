/*
 * Reads and writes HEIF and AVIF pictures through libheif with the same code. DecodeHeif loads the
 * whole file, checks the primary image's size and depth from its header, lets libheif decode it to
 * interleaved RGB, and copies pixels and ICC profile into a Picture. EncodeHeif goes the other
 * way: it sets up an encoder, builds a libheif image, encodes it and gathers the finished file in
 * memory before the sink sees a byte. The libheif objects are held by unique_ptr with small
 * deleters, so a return at any step releases them.
 */
#include "HeifCodec.h"

#include "WholeFile.h"

#include <libheif/heif.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

struct ContextFree {
    void operator()(heif_context* ctx) const { heif_context_free(ctx); }
};
struct HandleFree {
    void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct ImageFree {
    void operator()(heif_image* image) const { heif_image_release(image); }
};
struct DecodingOptionsFree {
    void operator()(heif_decoding_options* options) const { heif_decoding_options_free(options); }
};
struct EncoderFree {
    void operator()(heif_encoder* encoder) const { heif_encoder_release(encoder); }
};
struct EncodingOptionsFree {
    void operator()(heif_encoding_options* options) const { heif_encoding_options_free(options); }
};
struct NclxFree {
    void operator()(heif_color_profile_nclx* nclx) const { heif_nclx_color_profile_free(nclx); }
};

// Makes one line of libheif's reason: line breaks become spaces, and spaces at the end are
// dropped. A missing or empty message gets a general text, so the failure still states a reason.
Failure Damaged(const std::string& name, const char* format, const heif_error& error)
{
    std::string why = error.message && *error.message ? error.message : "cannot read the file";
    // Some of libheif's messages end in a line break; ours is one line.
    for (char& c : why)
        if (c == '\n')
            c = ' ';
    while (!why.empty() && why.back() == ' ')
        why.pop_back();
    return Fail(EX_DATAERR, name + ": damaged or unsupported " + format + ": " + why);
}

// The brand of an ftyp box at the start; empty when there is none.
std::string MajorBrand(const unsigned char* b, size_t n)
{
    // Bytes 0 to 3 are the box's size, 4 to 7 its type and 8 to 11 the major brand, hence the 12.
    // The compatible brands further on are not looked at.
    if (n < 12 || std::memcmp(b + 4, "ftyp", 4) != 0)
        return "";
    return std::string(reinterpret_cast<const char*>(b + 8), 4);
}

// Scales a sample of the given depth to 0..255; adding max / 2 rounds to the nearest. With 10 bits
// max is 1023, so 512 gives (130560 + 511) / 1023 = 128, and 1023 gives 255. A sample above max is
// clamped first, as its result might not fit a byte. At 16 bits the product still fits 32 bits.
uint8_t Reduce(uint16_t v, int bits)
{
    const uint32_t max = (1u << bits) - 1;
    return uint8_t((uint32_t(std::min<uint32_t>(v, max)) * 255 + max / 2) / max);
}

// The decoded interleaved plane into the bitmap's byte order.
void CopyPixels(const heif_image* image, int bits, Picture& picture)
{
    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
    const bool alpha = picture.Kind() == PixelKind::RGBA;
    const int channels = alpha ? 4 : 3;
    for (int32 y = 0; y < picture.Height(); ++y) {
        const uint8_t* in = plane + size_t(y) * size_t(stride);
        uint8_t* out = picture.Row(y);
        for (int32 x = 0; x < picture.Width(); ++x, out += channels) {
            uint8_t v[4];
            for (int c = 0; c < channels; ++c) {
                // Above 8 bits a sample takes two bytes, low byte first, matching the _LE layouts
                // DecodeHeif asks for. With four channels, x = 3 and c = 1 the sample lies in
                // bytes 26 and 27; 0x34 and 0x02 there give 0x0234.
                if (bits > 8) {
                    const uint8_t* at = in + 2 * (size_t(x) * channels + c);
                    v[c] = Reduce(uint16_t(at[0] | at[1] << 8), bits);
                } else {
                    v[c] = in[size_t(x) * channels + c];
                }
            }
            // libheif puts red first and Picture blue first, so the outer two change places.
            out[0] = v[2];
            out[1] = v[1];
            out[2] = v[0];
            if (alpha)
                out[3] = v[3];
        }
    }
}

// Takes ICC profiles only; an nclx description is passed over. A profile that is empty or cannot
// be read leaves the picture without one and does not fail the decode.
void ReadIcc(const heif_image_handle* handle, Picture& picture)
{
    const heif_color_profile_type type = heif_image_handle_get_color_profile_type(handle);
    if (type != heif_color_profile_type_prof && type != heif_color_profile_type_rICC)
        return;
    const size_t size = heif_image_handle_get_raw_color_profile_size(handle);
    if (size == 0)
        return;
    std::vector<uint8_t> icc(size);
    if (heif_image_handle_get_raw_color_profile(handle, icc.data()).code != heif_error_Ok)
        return;
    picture.hasIcc = true;
    picture.icc.data = std::move(icc);
}

}  // namespace

bool LooksLikeHeif(const unsigned char* bytes, size_t size)
{
    // mif1 and msf1 name no coding, so a file with one of them as its major brand is taken here
    // whatever its pictures are coded with. DecodeHeif works the same for both kinds; only the
    // name in its messages differs.
    const std::string brand = MajorBrand(bytes, size);
    for (const char* heif : {"heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1"})
        if (brand == heif)
            return true;
    return false;
}

bool LooksLikeAvif(const unsigned char* bytes, size_t size)
{
    const std::string brand = MajorBrand(bytes, size);
    return brand == "avif" || brand == "avis";
}

Result<DecodedPicture> DecodeHeif(FILE* file, const std::string& name, const DecodeLimits& limits,
                                  const char* format)
{
    Result<std::vector<uint8_t>> data = ReadWholeFile(file, name);
    if (!data)
        return data.failure();
    std::unique_ptr<heif_context, ContextFree> ctx(heif_context_alloc());
    if (!ctx)
        return Fail(EX_OSERR, name + ": out of memory");
    // libheif reads straight from data, so data must outlive ctx. Being declared earlier, it is
    // destroyed later.
    heif_error error = heif_context_read_from_memory_without_copy(ctx.get(), data->data(), data->size(), nullptr);
    if (error.code != heif_error_Ok)
        return Damaged(name, format, error);
    heif_image_handle* rawHandle = nullptr;
    error = heif_context_get_primary_image_handle(ctx.get(), &rawHandle);
    std::unique_ptr<heif_image_handle, HandleFree> handle(rawHandle);
    if (error.code != heif_error_Ok)
        return Damaged(name, format, error);
    const int width = heif_image_handle_get_width(handle.get());
    const int height = heif_image_handle_get_height(handle.get());
    const bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
    const PixelKind kind = alpha ? PixelKind::RGBA : PixelKind::RGB;
    // Negative sizes become 0 instead of huge unsigned numbers. This stands before
    // heif_decode_image, so that a picture over the limits is refused on its header alone.
    if (Result<void> size = CheckDecodeSize(uint64_t(std::max(width, 0)), uint64_t(std::max(height, 0)), kind, name,
                                            limits);
        !size)
        return size.failure();
    const int bits = heif_image_handle_get_luma_bits_per_pixel(handle.get());
    // Reduce takes 16-bit samples and divides by a maximum made from this depth, so only 1 to 16
    // can go on.
    if (bits < 1 || bits > 16)
        return Damaged(name, format, heif_error{heif_error_Invalid_input, heif_suberror_Unspecified,
                                                "unsupported number of bits per channel"});
    if (limits.Cancelled())
        return DecodeCancelled(name);

    std::unique_ptr<heif_decoding_options, DecodingOptionsFree> options(heif_decoding_options_alloc());
    if (!options)
        return Fail(EX_OSERR, name + ": out of memory");
    options->strict_decoding = 1;
    // Asks for one interleaved RGB plane, which leaves the colour conversion to libheif. Depths
    // above 8 need the two-byte layouts; CopyPixels tells the layouts apart by the same bits
    // value, so the two tests must agree.
    const heif_chroma chroma = bits > 8 ? (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
                                        : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
    heif_image* rawImage = nullptr;
    error = heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, chroma, options.get());
    std::unique_ptr<heif_image, ImageFree> image(rawImage);
    if (error.code != heif_error_Ok)
        return Damaged(name, format, error);
    if (limits.Cancelled())
        return DecodeCancelled(name);
    // The picture gets the header's size and CopyPixels walks all of it, so a smaller decoded
    // plane would be read past its end.
    if (heif_image_get_width(image.get(), heif_channel_interleaved) != width ||
        heif_image_get_height(image.get(), heif_channel_interleaved) != height)
        return Damaged(name, format, heif_error{heif_error_Invalid_input, heif_suberror_Unspecified,
                                                "the decoded picture does not match its header"});

    auto picture = std::make_unique<Picture>(width, height, kind);
    if (!picture->IsValid())
        return Fail(EX_OSERR, name + ": not enough memory for a " + std::to_string(width) + " x " +
                                  std::to_string(height) + " picture");
    CopyPixels(image.get(), bits, *picture);
    ReadIcc(handle.get(), *picture);
    DecodedPicture result;
    if (bits > 8)
        result.notes.push_back(std::to_string(bits) + "-bit channels rounded to 8 bits");
    const int images = heif_context_get_number_of_top_level_images(ctx.get());
    if (images > 1)
        result.notes.push_back("the file holds " + std::to_string(images) + " images; only the primary one is read");
    result.picture = std::move(picture);
    return result;
}

// ---------------------------------------------------------------- writing

namespace {

// libheif's write callback; user is the vector that EncodeHeif passes to heif_context_write.
// Running out of memory is returned as an error code, because an exception must not travel through
// the library's C interface.
heif_error Collect(heif_context*, const void* data, size_t size, void* user)
{
    auto* bytes = static_cast<std::vector<uint8_t>*>(user);
    try {
        bytes->insert(bytes->end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    } catch (const std::bad_alloc&) {
        return heif_error{heif_error_Memory_allocation_error, heif_suberror_Unspecified, "out of memory"};
    }
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
}

// The picture as libheif's interleaved 8-bit RGB(A); grey repeated into
// the three colours.
Result<std::unique_ptr<heif_image, ImageFree>> MakeImage(const Picture& picture, const std::string& name)
{
    const bool alpha = picture.Kind() == PixelKind::RGBA || picture.Kind() == PixelKind::GreyAlpha;
    heif_image* raw = nullptr;
    heif_error error = heif_image_create(picture.Width(), picture.Height(), heif_colorspace_RGB,
                                         alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, &raw);
    std::unique_ptr<heif_image, ImageFree> image(raw);
    if (error.code != heif_error_Ok ||
        heif_image_add_plane(image.get(), heif_channel_interleaved, picture.Width(), picture.Height(), 8).code !=
            heif_error_Ok)
        return Fail(EX_OSERR, name + ": not enough memory to encode the picture");
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
    const int channels = alpha ? 4 : 3;
    // PackPixels fills packed with one row without gaps: one byte per pixel for grey, two for grey
    // with alpha, otherwise the three or four channels in libheif's order. The switch spreads that
    // over the plane; for GreyAlpha, x = 3 takes grey from byte 6 and alpha from byte 7.
    std::vector<uint8_t> packed(size_t(picture.Width()) * BytesPerPixelOf(picture.Kind()));
    for (int32 y = 0; y < picture.Height(); ++y) {
        PackPixels(picture.Kind(), picture.Row(y), picture.Width(), packed.data());
        uint8_t* out = plane + size_t(y) * size_t(stride);
        for (int32 x = 0; x < picture.Width(); ++x, out += channels) {
            switch (picture.Kind()) {
            case PixelKind::Grey: out[0] = out[1] = out[2] = packed[x]; break;
            case PixelKind::GreyAlpha:
                out[0] = out[1] = out[2] = packed[2 * x];
                out[3] = packed[2 * x + 1];
                break;
            default: std::memcpy(out, packed.data() + size_t(x) * channels, size_t(channels)); break;
            }
        }
    }
    // The profile travels with the image, so it has to be attached before the image is encoded.
    if (picture.hasIcc && !picture.icc.data.empty())
        heif_image_set_raw_color_profile(image.get(), "prof", picture.icc.data.data(), picture.icc.data.size());
    return image;
}

// Lossless also needs 4:4:4 chroma, as subsampling would merge the colours of neighbouring pixels.
// The second call is made only if the first succeeded, so an earlier error is not overwritten. For
// lossy coding the quality is clamped to 0..100.
Result<void> Configure(heif_encoder* encoder, const HeifEncodeOptions& options, const std::string& name)
{
    heif_error error = options.lossless ? heif_encoder_set_lossless(encoder, 1)
                                        : heif_encoder_set_lossy_quality(encoder, std::clamp(options.quality, 0, 100));
    if (error.code == heif_error_Ok && options.lossless)
        error = heif_encoder_set_parameter_string(encoder, "chroma", "444");
    if (error.code != heif_error_Ok)
        return Fail(EX_SOFTWARE, name + ": cannot set up the encoder: " + error.message);
    return Ok();
}

}  // namespace

Result<void> EncodeHeif(const Picture& picture, ByteSink& sink, const HeifEncodeOptions& options)
{
    const char* format = options.coding == HeifCoding::Hevc ? "HEIF" : "AVIF";
    // Cancel is looked at here and once more after encoding; a request made while the encoder runs
    // waits until it returns.
    if (options.cancel && options.cancel->load())
        return Failure::Cancelled();
    std::unique_ptr<heif_context, ContextFree> ctx(heif_context_alloc());
    if (!ctx)
        return Fail(EX_OSERR, sink.Name() + ": out of memory");
    heif_encoder* rawEncoder = nullptr;
    heif_error error = heif_context_get_encoder_for_format(
        ctx.get(), options.coding == HeifCoding::Hevc ? heif_compression_HEVC : heif_compression_AV1, &rawEncoder);
    std::unique_ptr<heif_encoder, EncoderFree> encoder(rawEncoder);
    if (error.code != heif_error_Ok)
        return Fail(EX_SOFTWARE, sink.Name() + ": this libheif has no " + format + " encoder: " + error.message);
    if (Result<void> configured = Configure(encoder.get(), options, sink.Name()); !configured)
        return configured.failure();
    Result<std::unique_ptr<heif_image, ImageFree>> image = MakeImage(picture, sink.Name());
    if (!image)
        return image.failure();

    std::unique_ptr<heif_encoding_options, EncodingOptionsFree> encoding(heif_encoding_options_alloc());
    std::unique_ptr<heif_color_profile_nclx, NclxFree> nclx(heif_nclx_color_profile_alloc());
    if (!encoding || !nclx)
        return Fail(EX_OSERR, sink.Name() + ": out of memory");
    if (options.lossless) {
        // RGB coefficients: no conversion to YCbCr, so no rounding.
        nclx->matrix_coefficients = heif_matrix_coefficients_RGB_GBR;
        nclx->full_range_flag = 1;
        // encoding holds only a pointer, so nclx has to live until heif_context_encode_image has
        // returned.
        encoding->output_nclx_profile = nclx.get();
        heif_image_set_nclx_color_profile(image->get(), nclx.get());
    }
    error = heif_context_encode_image(ctx.get(), image->get(), encoder.get(), encoding.get(), nullptr);
    if (error.code != heif_error_Ok)
        return Fail(error.code == heif_error_Memory_allocation_error ? EX_OSERR : EX_SOFTWARE,
                    sink.Name() + ": " + format + " encoder failed: " + error.message);
    if (options.cancel && options.cancel->load())
        return Failure::Cancelled();
    // The file is gathered whole and handed over in one call, so a failed or cancelled encode
    // gives the sink nothing.
    std::vector<uint8_t> bytes;
    heif_writer writer{1, Collect};
    error = heif_context_write(ctx.get(), &writer, &bytes);
    if (error.code != heif_error_Ok)
        return Fail(EX_SOFTWARE, sink.Name() + ": " + format + " encoder failed: " + error.message);
    sink.Write(bytes.data(), bytes.size());
    return Ok();
}

namespace {

// An option with its lowest and highest value: quality 1 to 100, lossless 0 or 1.
constexpr CodecOption kOptions[] = {{WriteOption::Quality, 1, 100}, {WriteOption::Lossless, 0, 1}};

// The record's decode function takes no format name, so this wrapper supplies the one for
// messages.
Result<DecodedPicture> Decode(FILE* file, const std::string& name, const DecodeLimits& limits)
{
    return DecodeHeif(file, name, limits, "HEIF");
}

// Adds no notes: MakeImage carries alpha over and repeats grey into three colours, so no channel
// is dropped.
Result<void> Encode(const Picture& picture, ByteSink& sink, const WriteOptions& options, std::vector<std::string>*)
{
    return EncodeHeifFromOptions(picture, sink, options, HeifCoding::Hevc);
}

}  // namespace

// Carries the general write options over to HeifEncodeOptions. cancel stays a borrowed pointer and
// must live until the encode returns.
Result<void> EncodeHeifFromOptions(const Picture& picture, ByteSink& sink, const WriteOptions& options,
                                   HeifCoding coding)
{
    HeifEncodeOptions heif;
    heif.coding = coding;
    heif.quality = options.quality;
    heif.lossless = options.lossless;
    heif.cancel = options.cancel;
    return EncodeHeif(picture, sink, heif);
}

constinit const Codec kHeifCodec = {
    PictureFormat::Heif, "HEIF", "heif", "heic heif", LooksLikeHeif, Decode, Encode, kOptions,
};
