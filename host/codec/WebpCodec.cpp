/*
 * Turns WebP data into a Picture and back with libwebp. On the way in, the RIFF data is read
 * whole, its header fixes the size and pixel kind, and libwebp writes directly into the Picture's
 * rows, through the incremental decoder or, for an animation, by way of the demuxer. The profile
 * is then copied out, the file bytes are freed and an all-grey result is narrowed. On the way out,
 * the pixels are repacked as ARGB words, encoded into memory and passed to the sink, through a mux
 * when there is a profile. Small deleters and guards release libwebp's objects, so early returns
 * need no cleanup of their own.
 */
#include "WebpCodec.h"

#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace {

const char* StatusText(VP8StatusCode status)
{
    switch (status) {
    case VP8_STATUS_OK: return "no error";
    case VP8_STATUS_OUT_OF_MEMORY: return "out of memory";
    case VP8_STATUS_INVALID_PARAM: return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR: return "damaged bitstream";
    case VP8_STATUS_UNSUPPORTED_FEATURE: return "unsupported feature";
    // Both codes mean that the decoder ran out of input. DecodeStill ends with one of them when
    // the last slice has been fed and the picture is still incomplete.
    case VP8_STATUS_SUSPENDED:
    case VP8_STATUS_NOT_ENOUGH_DATA: return "the file ends early";
    case VP8_STATUS_USER_ABORT: return "stopped";
    }
    return "unknown error";
}

Failure Damaged(const std::string& name, const std::string& why)
{
    return Fail(EX_DATAERR, name + ": damaged or unsupported WebP: " + why);
}

// Each byte is widened to uint32_t before its shift, since a plain uint8_t would promote to int
// and p[3] << 24 could reach the sign bit. The bytes 10 27 00 00 (hex) give 0x2710, which is
// 10000, whatever the machine's own byte order.
uint32_t LittleEndian32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The RIFF file from the current position, no further than its header's
// size says.
Result<std::vector<uint8_t>> ReadRiff(FILE* file, const std::string& name)
{
    std::vector<uint8_t> data(12);
    if (std::fread(data.data(), 1, 12, file) != 12)
        return std::ferror(file) ? Fail(EX_IOERR, name + ": cannot read: " + std::strerror(errno))
                                 : Damaged(name, "the file ends early");
    // The size field counts neither itself nor the RIFF tag before it, hence the 8: a field of 100
    // gives a total of 108. The 64-bit sum keeps a field near 4 GiB from wrapping round to a small
    // total.
    const uint64_t total = uint64_t(LittleEndian32(data.data() + 4)) + 8;
    if (total < 12)
        return Damaged(name, "RIFF size smaller than its header");
    // Grown as the bytes arrive, so that a header claiming 4 GiB costs
    // nothing unless the file really is that long.
    while (data.size() < total) {
        const size_t at = data.size();
        // The step is at least 1 MiB and otherwise as much as is already held, so the buffer about
        // doubles, but it never passes total. With 12 bytes held and a total of 108 the step is
        // 96; with a total of 5 MiB the steps are about 1, 1, 2 and 1 MiB.
        const size_t chunk = size_t(std::min<uint64_t>(total - at, std::max<size_t>(at, 1u << 20)));
        try {
            data.resize(at + chunk);
        } catch (const std::bad_alloc&) {
            return Fail(EX_OSERR, name + ": not enough memory to read the file");
        }
        const size_t got = std::fread(data.data() + at, 1, chunk, file);
        if (got < chunk) {
            if (std::ferror(file))
                return Fail(EX_IOERR, name + ": cannot read: " + std::strerror(errno));
            // Drops the zero bytes that resize added beyond what was read, so that the decoder
            // does not take them for file data.
            data.resize(at + got);
            break;  // short: libwebp says what is missing
        }
    }
    return data;
}

struct DemuxFree {
    void operator()(WebPDemuxer* demux) const { WebPDemuxDelete(demux); }
};
struct IdecFree {
    void operator()(WebPIDecoder* idec) const { WebPIDelete(idec); }
};

// Finds the profile with a demuxer and copies it. Data the demuxer cannot parse, a missing flag or
// an empty chunk leave the picture as it is and do not fail the decode. It has to run before
// DecodeWebp clears the data, and before AsGrey, which carries the profile over to the new
// picture.
void ReadIcc(const std::vector<uint8_t>& data, Picture& picture)
{
    WebPData whole{data.data(), data.size()};
    std::unique_ptr<WebPDemuxer, DemuxFree> demux(WebPDemux(&whole));
    if (!demux || !(WebPDemuxGetI(demux.get(), WEBP_FF_FORMAT_FLAGS) & ICCP_FLAG))
        return;
    WebPChunkIterator chunk;
    // Chunks are numbered from 1. The iterator points into data rather than owning the bytes,
    // which is why they are copied.
    if (WebPDemuxGetChunk(demux.get(), "ICCP", 1, &chunk)) {
        if (chunk.chunk.size > 0) {
            picture.hasIcc = true;
            picture.icc.data.assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
        }
        WebPDemuxReleaseChunkIterator(&chunk);
    }
}

// A still picture, fed to the incremental decoder a slice at a time so
// that a cancel is seen within a fraction of a second.
Result<void> DecodeStill(const std::vector<uint8_t>& data, Picture& picture, const std::string& name,
                         const DecodeLimits& limits)
{
    WebPDecBuffer output;
    // Fails when the libwebp headers compiled against and the library in use disagree on the
    // decoder's interface version.
    if (!WebPInitDecBuffer(&output))
        return Fail(EX_SOFTWARE, name + ": libwebp version mismatch");
    output.colorspace = picture.Kind() == PixelKind::RGB ? MODE_BGR : MODE_BGRA;
    // With external memory libwebp writes into the picture's own rows and neither allocates nor
    // frees pixels. The stride is the bitmap's BytesPerRow, so any padding at the end of a row is
    // stepped over.
    output.is_external_memory = 1;
    output.u.RGBA.rgba = picture.Row(0);
    output.u.RGBA.stride = picture.Bitmap()->BytesPerRow();
    output.u.RGBA.size = size_t(picture.Bitmap()->BytesPerRow()) * size_t(picture.Height());
    // Declared after output so that it is destroyed first; the decoder works with that buffer
    // description for as long as it lives.
    std::unique_ptr<WebPIDecoder, IdecFree> idec(WebPINewDecoder(&output));
    if (!idec)
        return Fail(EX_OSERR, name + ": out of memory");
    const size_t slice = 1u << 20;
    VP8StatusCode status = VP8_STATUS_NOT_ENOUGH_DATA;
    // fed is a length from the start of the data, not the size of the new slice: WebPIUpdate takes
    // the whole prefix each time and does not copy it, so data must stay in place throughout. A
    // file of 2.5 MiB is offered as 1, 2 and then 2.5 MiB. SUSPENDED asks for more input; another
    // status, or the end of the data, ends the loop.
    for (size_t fed = std::min(slice, data.size());; fed = std::min(fed + slice, data.size())) {
        if (limits.Cancelled())
            return DecodeCancelled(name);
        status = WebPIUpdate(idec.get(), data.data(), fed);
        if (status != VP8_STATUS_SUSPENDED || fed == data.size())
            break;
    }
    if (status != VP8_STATUS_OK)
        return Damaged(name, StatusText(status));
    return Ok();
}

// The first frame of an animation, as its canvas shows it: the frame's
// pixels at its place on a canvas that starts transparent (the first frame
// is never blended). Decoded straight into the picture, which holds the
// canvas: no copy of the canvas is made, and a frame smaller than the
// canvas leaves the rest of the picture untouched.
Result<void> DecodeFirstFrame(const std::vector<uint8_t>& data, Picture& picture, const std::string& name,
                              uint32_t* frames)
{
    WebPData whole{data.data(), data.size()};
    std::unique_ptr<WebPDemuxer, DemuxFree> demux(WebPDemux(&whole));
    if (!demux)
        return Damaged(name, "cannot read the animation");
    // The picture was sized from WebPGetFeatures, while the demuxer reads the canvas itself. The
    // two must agree because the frame's place is checked against the picture's size below.
    if (WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH) != uint32_t(picture.Width()) ||
        WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT) != uint32_t(picture.Height()))
        return Damaged(name, "the animation's canvas does not match its header");
    WebPIterator frame;
    if (!WebPDemuxGetFrame(demux.get(), 1, &frame))
        return Damaged(name, "cannot decode the first frame");
    // Releases the iterator on every return from here on. Being declared after demux, it runs
    // before the demuxer is deleted.
    struct IteratorRelease {
        WebPIterator* it;
        ~IteratorRelease() { WebPDemuxReleaseIterator(it); }
    } release{&frame};
    if (frame.x_offset < 0 || frame.y_offset < 0 || frame.width <= 0 || frame.height <= 0 ||
        frame.x_offset + frame.width > picture.Width() || frame.y_offset + frame.height > picture.Height())
        return Damaged(name, "cannot decode the first frame");  // the demuxer lets none through
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config))
        return Fail(EX_SOFTWARE, name + ": libwebp version mismatch");
    const int bpp = picture.BytesPerPixel();
    config.output.colorspace = picture.Kind() == PixelKind::RGB ? MODE_BGR : MODE_BGRA;
    config.output.is_external_memory = 1;
    config.output.width = frame.width;
    config.output.height = frame.height;
    // The address of the frame's top left pixel on the canvas: an RGB frame at x 20, y 5 starts 60
    // bytes into row 5.
    config.output.u.RGBA.rgba = picture.Row(frame.y_offset) + size_t(frame.x_offset) * size_t(bpp);
    config.output.u.RGBA.stride = picture.Bitmap()->BytesPerRow();
    // The last row counts only the frame's own pixels. A 40 x 10 RGB frame with a stride of 300
    // takes 300 * 9 + 120 = 2820 bytes; ten full strides, counted from a start inside a row, could
    // reach past the end of the bitmap.
    config.output.u.RGBA.size = size_t(picture.Bitmap()->BytesPerRow()) * size_t(frame.height - 1) +
                                size_t(frame.width) * size_t(bpp);
    if (WebPDecode(frame.fragment.bytes, frame.fragment.size, &config) != VP8_STATUS_OK)
        return Damaged(name, "cannot decode the first frame");
    *frames = uint32_t(WebPDemuxGetI(demux.get(), WEBP_FF_FRAME_COUNT));
    return Ok();
}

// Stops at the first pixel whose three colour bytes differ; alpha is not looked at. It reads bytes
// 0 to 2 of each pixel, so it suits only kinds that store three colours, such as the RGB and RGBA
// that DecodeWebp makes.
bool AllGrey(const Picture& picture)
{
    const int bpp = picture.BytesPerPixel();
    for (int32 y = 0; y < picture.Height(); ++y) {
        const uint8_t* p = picture.Row(y);
        for (int32 x = 0; x < picture.Width(); ++x, p += bpp)
            if (p[0] != p[1] || p[1] != p[2])
                return false;
    }
    return true;
}

// The same pixels as a grey picture (with alpha when it has alpha).
std::unique_ptr<Picture> AsGrey(const Picture& picture)
{
    const bool alpha = picture.Kind() == PixelKind::RGBA;
    auto grey = std::make_unique<Picture>(picture.Width(), picture.Height(),
                                          alpha ? PixelKind::GreyAlpha : PixelKind::Grey);
    // On null DecodeWebp keeps the colour picture instead of failing.
    if (!grey->IsValid())
        return nullptr;
    for (int32 y = 0; y < picture.Height(); ++y) {
        // GreyAlpha uses four bytes a pixel, as RGBA does, with the grey repeated, so once AllGrey
        // holds the row can be copied unchanged. Without alpha, one of the three equal bytes is
        // taken: pixel 5 comes from byte 15.
        if (alpha) {
            std::memcpy(grey->Row(y), picture.Row(y), picture.RowBytes());
        } else {
            const uint8_t* in = picture.Row(y);
            uint8_t* out = grey->Row(y);
            for (int32 x = 0; x < picture.Width(); ++x)
                out[x] = in[3 * x];
        }
    }
    grey->icc = picture.icc;
    grey->hasIcc = picture.hasIcc;
    return grey;
}

}  // namespace

// The length is tested first, so that a short buffer is not read past its end. Bytes 4 to 7 hold
// the RIFF size and are not compared.
bool LooksLikeWebp(const unsigned char* bytes, size_t size)
{
    return size >= 12 && std::memcmp(bytes, "RIFF", 4) == 0 && std::memcmp(bytes + 8, "WEBP", 4) == 0;
}

// The order of the steps matters: the features give the kind and size that the limit check and the
// Picture need, the decoders write into that Picture, and the profile is taken while the file
// bytes are still held. On a failure the partly filled picture goes away with its unique_ptr.
Result<DecodedPicture> DecodeWebp(FILE* file, const std::string& name, const DecodeLimits& limits)
{
    Result<std::vector<uint8_t>> data = ReadRiff(file, name);
    if (!data)
        return data.failure();
    WebPBitstreamFeatures features;
    if (VP8StatusCode status = WebPGetFeatures(data->data(), data->size(), &features); status != VP8_STATUS_OK)
        return Damaged(name, StatusText(status));
    const PixelKind kind = features.has_alpha ? PixelKind::RGBA : PixelKind::RGB;
    if (features.width <= 0 || features.height <= 0)
        return Damaged(name, "no pixels");
    if (Result<void> size = CheckDecodeSize(uint64_t(features.width), uint64_t(features.height), kind, name, limits);
        !size)
        return size.failure();
    auto picture = std::make_unique<Picture>(features.width, features.height, kind);
    if (!picture->IsValid())
        return Fail(EX_OSERR, name + ": not enough memory for a " + std::to_string(features.width) + " x " +
                                  std::to_string(features.height) + " picture");
    DecodedPicture result;
    // Stays 1 for a still picture, and DecodeFirstFrame sets it only on success, so an animation
    // of a single frame gets no note.
    uint32_t frames = 1;
    Result<void> decoded = features.has_animation ? DecodeFirstFrame(*data, *picture, name, &frames)
                                                  : DecodeStill(*data, *picture, name, limits);
    if (!decoded)
        return decoded.failure();
    if (frames > 1)
        result.notes.push_back("the animation has " + std::to_string(frames) + " frames; only the first is read");
    ReadIcc(*data, *picture);
    // The file bytes are given back before AsGrey may allocate a second picture, which lowers the
    // peak. clear alone would keep the capacity.
    data->clear();
    data->shrink_to_fit();
    if (AllGrey(*picture)) {
        std::unique_ptr<Picture> grey = AsGrey(*picture);
        if (grey)
            picture = std::move(grey);
    }
    result.picture = std::move(picture);
    return result;
}

// ---------------------------------------------------------------- writing

namespace {

// Frees the pixel memory a WebPPicture holds, not the struct itself, which is a local variable in
// EncodeWebp.
struct PictureFree {
    void operator()(WebPPicture* picture) const { WebPPictureFree(picture); }
};
struct MuxFree {
    void operator()(WebPMux* mux) const { WebPMuxDelete(mux); }
};

// libwebp calls this during WebPEncode. Returning 0 makes it stop with VP8_ENC_ERROR_USER_ABORT,
// which EncodeWebp reports as a cancel; with no cancel flag the encoding goes on.
int OnProgress(int, const WebPPicture* picture)
{
    const auto* cancel = static_cast<const std::atomic<bool>*>(picture->user_data);
    return cancel && cancel->load() ? 0 : 1;
}

const char* EncodeErrorText(WebPEncodingError error)
{
    switch (error) {
    case VP8_ENC_ERROR_OUT_OF_MEMORY:
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY: return "out of memory";
    case VP8_ENC_ERROR_BAD_DIMENSION: return "the picture is too large for WebP";
    case VP8_ENC_ERROR_FILE_TOO_BIG: return "the result would be larger than 4 GiB";
    default: return "cannot encode";
    }
}

// The picture's pixels as libwebp's ARGB words (grey repeated into the
// three colours).
void FillArgb(const Picture& picture, WebPPicture& out)
{
    for (int32 y = 0; y < picture.Height(); ++y) {
        const uint8_t* in = picture.Row(y);
        // argb_stride counts pixels, not bytes, which suits arithmetic on a uint32_t pointer.
        uint32_t* argb = out.argb + size_t(y) * size_t(out.argb_stride);
        for (int32 x = 0; x < picture.Width(); ++x) {
            uint32_t b, g, r, a = 255;
            switch (picture.Kind()) {
            case PixelKind::Grey: b = g = r = in[x]; break;
            case PixelKind::RGB:
                b = in[3 * x];
                g = in[3 * x + 1];
                r = in[3 * x + 2];
                break;
            // Takes both RGBA and GreyAlpha: four bytes a pixel, alpha last.
            default:
                b = in[4 * x];
                g = in[4 * x + 1];
                r = in[4 * x + 2];
                a = in[4 * x + 3];
                break;
            }
            // Blue 0x10, green 0x20, red 0x30 and alpha 255 give 0xFF302010.
            argb[x] = a << 24 | r << 16 | g << 8 | b;
        }
    }
}

// The bitstream with the colour profile added as an ICCP chunk.
Result<void> WriteWithIcc(const Picture& picture, const WebPMemoryWriter& writer, ByteSink& sink)
{
    WebPData image{writer.mem, writer.size};
    // The 0 tells the mux not to copy the bitstream, so it refers to the writer's memory, which
    // EncodeWebp frees only after this function returns. The profile is passed uncopied too and
    // stays in the picture.
    std::unique_ptr<WebPMux, MuxFree> mux(WebPMuxCreate(&image, 0));
    WebPData icc{picture.icc.data.data(), picture.icc.data.size()};
    WebPData assembled{nullptr, 0};
    if (!mux || WebPMuxSetChunk(mux.get(), "ICCP", &icc, 0) != WEBP_MUX_OK ||
        WebPMuxAssemble(mux.get(), &assembled) != WEBP_MUX_OK)
        return Fail(EX_SOFTWARE, sink.Name() + ": cannot add the colour profile to the WebP file");
    sink.Write(assembled.bytes, assembled.size);
    // WebPMuxAssemble allocates this buffer and leaves it to the caller to free.
    WebPDataClear(&assembled);
    return Ok();
}

}  // namespace

Result<void> EncodeWebp(const Picture& picture, ByteSink& sink, const WebpEncodeOptions& options)
{
    if (picture.Width() > WEBP_MAX_DIMENSION || picture.Height() > WEBP_MAX_DIMENSION)
        return Fail(EX_DATAERR, sink.Name() + ": picture is " + std::to_string(picture.Width()) + " x " +
                                    std::to_string(picture.Height()) + "; WebP holds at most " +
                                    std::to_string(WEBP_MAX_DIMENSION) + " x " + std::to_string(WEBP_MAX_DIMENSION));
    WebPConfig config;
    if (!WebPConfigInit(&config))
        return Fail(EX_SOFTWARE, sink.Name() + ": libwebp version mismatch");
    // The preset sets lossless mode, method and quality together from one level, and an effort of
    // 12 is clamped to 9. The other branch serves lossy writing and lossless writing steered by
    // quality; it leaves the method as WebPConfigInit set it.
    if (options.lossless && !options.qualityAsEffort) {
        if (!WebPConfigLosslessPreset(&config, std::clamp(options.effort.value_or(kWebpDefaultEffort), 0, 9)))
            return Fail(EX_SOFTWARE, sink.Name() + ": invalid WebP settings");
    } else {
        config.lossless = options.lossless ? 1 : 0;
        config.quality = float(std::clamp(options.quality, 0, 100));
    }
    // Without this libwebp may alter the colours of fully transparent pixels to make the file
    // smaller.
    config.exact = 1;
    // The threads change how fast, never what is written.
    config.thread_level = options.threads > 1 ? 1 : 0;
    if (!WebPValidateConfig(&config))
        return Fail(EX_SOFTWARE, sink.Name() + ": invalid WebP settings");

    WebPPicture pic;
    if (!WebPPictureInit(&pic))
        return Fail(EX_SOFTWARE, sink.Name() + ": libwebp version mismatch");
    // Must be set before WebPPictureAlloc, which then allocates the ARGB plane that FillArgb
    // writes; otherwise it would allocate YUV planes.
    pic.use_argb = 1;
    pic.width = picture.Width();
    pic.height = picture.Height();
    if (!WebPPictureAlloc(&pic))
        return Fail(EX_OSERR, sink.Name() + ": not enough memory to encode WebP");
    std::unique_ptr<WebPPicture, PictureFree> owned(&pic);
    FillArgb(picture, pic);

    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    pic.writer = WebPMemoryWrite;
    pic.custom_ptr = &writer;
    pic.progress_hook = OnProgress;
    // user_data is a plain void pointer, hence the cast; OnProgress reads it back as const and
    // only loads the flag.
    pic.user_data = const_cast<std::atomic<bool>*>(options.cancel);
    const bool encoded = WebPEncode(&config, &pic) != 0;
    // Set up before the result is tested, so that the output memory is freed after a failed encode
    // too, and after a good one only when the sink or WriteWithIcc is done with it.
    struct WriterClear {
        WebPMemoryWriter* w;
        ~WriterClear() { WebPMemoryWriterClear(w); }
    } clear{&writer};
    if (!encoded) {
        if (pic.error_code == VP8_ENC_ERROR_USER_ABORT)
            return Failure::Cancelled();
        return Fail(EX_SOFTWARE, sink.Name() + ": WebP encoder failed: " + EncodeErrorText(pic.error_code));
    }
    if (picture.hasIcc && !picture.icc.data.empty())
        return WriteWithIcc(picture, writer, sink);
    sink.Write(writer.mem, writer.size);
    return Ok();
}

namespace {

Result<void> EncodeFromOptions(const Picture& picture, ByteSink& sink, const WriteOptions& options,
                               std::vector<std::string>*)
{
    WebpEncodeOptions webp;
    webp.quality = options.quality;
    webp.lossless = options.lossless;
    webp.effort = options.effort;
    // An explicit effort wins over quality. For lossless, quality 80 alone is used as the effort,
    // quality 80 with effort 5 uses preset 5, and neither uses the preset for kWebpDefaultEffort.
    webp.qualityAsEffort = options.qualityGiven && !options.effort;
    webp.threads = options.threads;
    webp.cancel = options.cancel;
    return EncodeWebp(picture, sink, webp);
}

constexpr CodecOption kOptions[] = {{WriteOption::Quality, 1, 100},
                                    {WriteOption::Lossless, 0, 1},
                                    {WriteOption::Effort, 0, 9, {}, kWebpDefaultEffort, true}};

}  // namespace

// constinit has the table ready before dynamic initialisation starts, so other static objects can
// use it whatever their order.
constinit const Codec kWebpCodec = {
    PictureFormat::Webp, "WebP", "webp", "webp", LooksLikeWebp, DecodeWebp, EncodeFromOptions, kOptions,
    WEBP_MAX_DIMENSION,
};
