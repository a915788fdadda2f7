/*
 * Reads and writes JPEG XL with libjxl, and publishes both directions with the signature test as
 * one constant record. Decoding loads the whole file, then loops over the decoder's events: the
 * header sizes and allocates the bitmap, the colour event may attach a profile, the samples land
 * in a separate buffer, and the finished first frame is copied from there into the bitmap's own
 * layout. Encoding runs the other way: header and colours first, then the packed pixels, then a
 * loop that collects the output and hands it to the sink in one piece at the end.
 */
#include "JpegXlCodec.h"

#include "WholeFile.h"

#include <jxl/decode.h>
#include <jxl/encode.h>
#include <jxl/thread_parallel_runner.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

// Lets a unique_ptr own the C handle, so that every early return in JxlReading::Run frees the
// decoder.
struct DecoderFree {
    void operator()(JxlDecoder* dec) const { JxlDecoderDestroy(dec); }
};
struct EncoderFree {
    void operator()(JxlEncoder* enc) const { JxlEncoderDestroy(enc); }
};
// The runner is an opaque void pointer, which unique_ptr cannot delete by itself; this deleter is
// what makes the Runner alias possible.
struct RunnerFree {
    void operator()(void* runner) const { JxlThreadParallelRunnerDestroy(runner); }
};
using Runner = std::unique_ptr<void, RunnerFree>;

Runner MakeRunner()
{
    // At most 8 worker threads per picture, however many cores the machine has: 32 suggested
    // workers become 8, while 4 stay 4.
    const size_t threads = std::min<size_t>(JxlThreadParallelRunnerDefaultNumWorkerThreads(), 8);
    return Runner(JxlThreadParallelRunnerCreate(nullptr, threads));
}

Failure Damaged(const std::string& name, const std::string& why)
{
    return Fail(EX_DATAERR, name + ": damaged or unsupported JPEG XL: " + why);
}

// Scales 0..65535 to 0..255, rounding to the nearest: 128 gives 65407 / 65535 = 0, 129 gives 65662
// / 65535 = 1, and 65535 gives 255. The largest product plus the rounding term still fits in 32
// bits.
uint8_t Reduce16(uint16_t v)
{
    return uint8_t((uint32_t(v) * 255 + 32767) / 65535);
}

// Grey needs no check of the primaries, since it has none; for RGB they must match as well. The
// rendering intent is not compared.
bool IsSrgb(const JxlColorEncoding& c)
{
    return c.white_point == JXL_WHITE_POINT_D65 && c.transfer_function == JXL_TRANSFER_FUNCTION_SRGB &&
           (c.color_space == JXL_COLOR_SPACE_GRAY ||
            (c.color_space == JXL_COLOR_SPACE_RGB && c.primaries == JXL_PRIMARIES_SRGB));
}

// The profile of the decoded pixels, unless it is plain sRGB.
void ReadIcc(JxlDecoder* dec, Picture& picture)
{
    JxlColorEncoding encoding;
    // Plain sRGB leaves hasIcc untouched. When the colours have no encoded form, or are another
    // space, the code goes on to ask for an ICC profile; failing to get one is no error, the
    // picture just carries none.
    if (JxlDecoderGetColorAsEncodedProfile(dec, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &encoding) ==
            JXL_DEC_SUCCESS &&
        IsSrgb(encoding))
        return;
    size_t size = 0;
    if (JxlDecoderGetICCProfileSize(dec, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &size) != JXL_DEC_SUCCESS ||
        size == 0)
        return;
    std::vector<uint8_t> icc(size);
    if (JxlDecoderGetColorAsICCProfile(dec, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, icc.data(), size) !=
        JXL_DEC_SUCCESS)
        return;
    picture.hasIcc = true;
    picture.icc.data = std::move(icc);
}

// The decoder's interleaved samples (grey; grey, alpha; RGB; RGBA, each
// 8 or 16 bits) into the bitmap's layout.
void Place(const std::vector<uint8_t>& samples, bool wide, Picture& picture)
{
    // Channels per sample group in the decoder's buffer, not bytes per pixel in the bitmap:
    // GreyAlpha is 2 here but takes 4 bytes in the bitmap. It must agree with the channel count
    // Start puts in fFormat.
    const int channels = BytesPerPixelOf(picture.Kind()) == 1 ? 1
                         : picture.Kind() == PixelKind::GreyAlpha ? 2
                         : picture.Kind() == PixelKind::RGB       ? 3
                                                                  : 4;
    const size_t w = size_t(picture.Width());
    for (int32 y = 0; y < picture.Height(); ++y) {
        uint8_t* out = picture.Row(y);
        for (size_t x = 0; x < w; ++x) {
            uint8_t v[4];
            for (int c = 0; c < channels; ++c) {
                // Rows follow each other without padding, as fFormat asks for alignment 0. In an
                // RGB picture 10 wide, channel 1 of x = 3, y = 2 is sample (20 + 3) * 3 + 1 = 70,
                // at byte 140 when samples are 16 bits.
                const size_t at = (size_t(y) * w + x) * channels + c;
                if (wide) {
                    uint16_t s;
                    // memcpy reads the two bytes without alignment or aliasing trouble; the byte
                    // order is right because fFormat asks for native endian.
                    std::memcpy(&s, samples.data() + 2 * at, 2);
                    v[c] = Reduce16(s);
                } else {
                    v[c] = samples[at];
                }
            }
            switch (picture.Kind()) {
            case PixelKind::Grey: out[x] = v[0]; break;
            case PixelKind::GreyAlpha:
                // The bitmap has no two-channel layout, so the grey value is repeated in all three
                // colour bytes, with alpha in the fourth.
                out[4 * x] = out[4 * x + 1] = out[4 * x + 2] = v[0];
                out[4 * x + 3] = v[1];
                break;
            case PixelKind::RGB:
                // The bitmap stores blue first while libjxl delivers red first, hence the swap of
                // channels 0 and 2 here and in the RGBA case.
                out[3 * x] = v[2];
                out[3 * x + 1] = v[1];
                out[3 * x + 2] = v[0];
                break;
            case PixelKind::RGBA:
                out[4 * x] = v[2];
                out[4 * x + 1] = v[1];
                out[4 * x + 2] = v[0];
                out[4 * x + 3] = v[3];
                break;
            }
        }
    }
}

// One decoding, event by event.
class JxlReading {
public:
    JxlReading(const std::string& name, const DecodeLimits& limits) : fName(name), fLimits(limits) {}

    Result<DecodedPicture> Run(const std::vector<uint8_t>& data)
    {
        std::unique_ptr<JxlDecoder, DecoderFree> dec(JxlDecoderCreate(nullptr));
        Runner runner = MakeRunner();
        if (!dec || !runner)
            return Fail(EX_OSERR, fName + ": out of memory");
        // The decoder keeps a pointer to the input and does not copy it, so data must stay alive
        // and unchanged until the loop below ends.
        if (JxlDecoderSetParallelRunner(dec.get(), JxlThreadParallelRunner, runner.get()) != JXL_DEC_SUCCESS ||
            JxlDecoderSubscribeEvents(dec.get(), JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FRAME |
                                                     JXL_DEC_FULL_IMAGE) != JXL_DEC_SUCCESS ||
            JxlDecoderSetInput(dec.get(), data.data(), data.size()) != JXL_DEC_SUCCESS)
            return Fail(EX_SOFTWARE, fName + ": cannot set up the JPEG XL decoder");
        // The input is left open: libjxl then asks for more at a cut, where
        // a closed one would fail with a line of its own on standard error.
        for (;;) {
            // A cancel is noticed only between two calls into the decoder; a call already running
            // goes on to its next event.
            if (fLimits.Cancelled())
                return DecodeCancelled(fName);
            const JxlDecoderStatus status = JxlDecoderProcessInput(dec.get());
            // Three outcomes: a failure ends the decoding with its message, false means the
            // picture is complete, true asks for the next event.
            Result<bool> step = Handle(dec.get(), status);
            if (!step)
                return step.failure();
            if (!*step)
                break;
        }
        DecodedPicture result;
        if (fWide)
            result.notes.push_back(std::to_string(fInfo.bits_per_sample) + "-bit channels rounded to 8 bits");
        if (fFrames > 1)
            result.notes.push_back("the animation has " + std::to_string(fFrames) +
                                   " frames; only the first is read");
        result.picture = std::move(fPicture);
        return result;
    }

private:
    // Whether to go on.
    Result<bool> Handle(JxlDecoder* dec, JxlDecoderStatus status)
    {
        switch (status) {
        // fPicture exists only once Start has succeeded, so it tells whether the error struck
        // before or after the header was understood.
        case JXL_DEC_ERROR: return Damaged(fName, fPicture ? "damaged picture data" : "damaged header");
        case JXL_DEC_NEED_MORE_INPUT: return Damaged(fName, "the file ends early");
        case JXL_DEC_BASIC_INFO: {
            if (Result<void> started = Start(dec); !started)
                return started.failure();
            return true;
        }
        case JXL_DEC_COLOR_ENCODING:
            // The dereference relies on libjxl reporting the basic info before the colours; Start
            // has made the picture by then, or the loop has ended.
            ReadIcc(dec, *fPicture);
            return true;
        case JXL_DEC_FRAME:
            // Later frames of an animation are counted but not decoded. Skipping them also means
            // no output buffer is requested for them, so fSamples serves the first frame alone.
            if (++fFrames > 1)
                JxlDecoderSkipCurrentFrame(dec);
            return true;
        case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
            size_t size = 0;
            if (JxlDecoderImageOutBufferSize(dec, &fFormat, &size) != JXL_DEC_SUCCESS)
                return Damaged(fName, "cannot size the picture");
            try {
                fSamples.resize(size);
            } catch (const std::bad_alloc&) {
                return Fail(EX_OSERR, fName + ": not enough memory to decode the picture");
            }
            // The decoder writes into fSamples during the following calls, so the vector must not
            // be resized or moved until the full image event.
            if (JxlDecoderSetImageOutBuffer(dec, &fFormat, fSamples.data(), size) != JXL_DEC_SUCCESS)
                return Damaged(fName, "cannot decode the picture");
            return true;
        }
        case JXL_DEC_FULL_IMAGE:
            // The samples are complete only at this event, so the conversion into the bitmap
            // cannot happen earlier.
            if (fFrames <= 1) {
                Place(fSamples, fWide, *fPicture);
                fSamples = {};
            }
            return fInfo.have_animation != 0;  // on, only to count the frames
        case JXL_DEC_SUCCESS: return false;
        default: return true;
        }
    }

    // Handles the header event: fixes the pixel kind, the sample format and the bitmap that the
    // later events depend on.
    Result<void> Start(JxlDecoder* dec)
    {
        if (JxlDecoderGetBasicInfo(dec, &fInfo) != JXL_DEC_SUCCESS)
            return Damaged(fName, "damaged header");
        const bool grey = fInfo.num_color_channels == 1;
        const bool alpha = fInfo.alpha_bits > 0;
        const PixelKind kind = grey ? (alpha ? PixelKind::GreyAlpha : PixelKind::Grey)
                                    : (alpha ? PixelKind::RGBA : PixelKind::RGB);
        // Comes before any pixel memory is taken, so a header claiming a huge size is refused
        // without allocating for it.
        if (Result<void> size = CheckDecodeSize(fInfo.xsize, fInfo.ysize, kind, fName, fLimits); !size)
            return size.failure();
        // Deeper files are requested as 16-bit samples, which libjxl by default scales to the full
        // 16-bit range. A 10-bit file's maximum therefore arrives as 65535, and Reduce16 suits
        // every depth above 8.
        fWide = fInfo.bits_per_sample > 8;
        fFormat = {uint32_t((grey ? 1 : 3) + (alpha ? 1 : 0)), fWide ? JXL_TYPE_UINT16 : JXL_TYPE_UINT8,
                   JXL_NATIVE_ENDIAN, 0};
        fPicture = std::make_unique<Picture>(int32(fInfo.xsize), int32(fInfo.ysize), kind);
        if (!fPicture->IsValid())
            return Fail(EX_OSERR, fName + ": not enough memory for a " + std::to_string(fInfo.xsize) + " x " +
                                      std::to_string(fInfo.ysize) + " picture");
        return Ok();
    }

    // References, not copies: the name and the limits must outlive the reading, as they do in
    // DecodeJpegXl, where the object is a local.
    const std::string& fName;
    const DecodeLimits& fLimits;
    JxlBasicInfo fInfo{};
    JxlPixelFormat fFormat{};
    bool fWide = false;
    // Frames begun so far, the skipped ones included; above 1 it yields the animation note.
    int fFrames = 0;
    std::vector<uint8_t> fSamples;
    std::unique_ptr<Picture> fPicture;
};

}  // namespace

// Accepts both forms of the format, the bare codestream by its two-byte marker and the container
// by its 12-byte signature box. Each size test precedes the read it guards, so a short buffer just
// gives false.
bool LooksLikeJpegXl(const unsigned char* bytes, size_t size)
{
    static const unsigned char kBox[12] = {0, 0, 0, 0x0c, 'J', 'X', 'L', ' ', 0x0d, 0x0a, 0x87, 0x0a};
    return (size >= 2 && bytes[0] == 0xff && bytes[1] == 0x0a) || (size >= 12 && std::memcmp(bytes, kBox, 12) == 0);
}

Result<DecodedPicture> DecodeJpegXl(FILE* file, const std::string& name, const DecodeLimits& limits)
{
    Result<std::vector<uint8_t>> data = ReadWholeFile(file, name);
    if (!data)
        return data.failure();
    JxlReading reading(name, limits);
    Result<DecodedPicture> result = reading.Run(*data);
    // Catches a decoder that reports success without ever having delivered a header, so callers
    // never get a successful result with a null picture.
    if (result && !result->picture)
        return Damaged(name, "no picture");
    return result;
}

// ---------------------------------------------------------------- writing

namespace {

// libjxl's distance for a quality, as its own command maps them.
float DistanceFor(int quality)
{
    const double q = std::clamp(quality, 0, 100);
    // Quality 90 gives 0.1 + 10 * 0.09 = 1.0, and 30 gives 6.4. Quality 100 still gives 0.1, not
    // 0, so it is not lossless; that needs the separate option.
    return float(q >= 30 ? 0.1 + (100 - q) * 0.09 : 6.4 + std::pow(2.5, (30 - q) / 5.0) / 6.25);
}

// Sets the header first and the colours second, the order libjxl requires; both must precede
// AddFrame. notes may be null, and a dropped profile then goes unreported.
Result<void> SetUp(JxlEncoder* enc, const Picture& picture, const JpegXlEncodeOptions& options, const std::string& name,
                   std::vector<std::string>* notes)
{
    const bool grey = picture.Kind() == PixelKind::Grey || picture.Kind() == PixelKind::GreyAlpha;
    const bool alpha = picture.Kind() == PixelKind::GreyAlpha || picture.Kind() == PixelKind::RGBA;
    JxlBasicInfo info;
    JxlEncoderInitBasicInfo(&info);
    info.xsize = uint32_t(picture.Width());
    info.ysize = uint32_t(picture.Height());
    info.bits_per_sample = 8;
    info.num_color_channels = grey ? 1 : 3;
    // In JPEG XL alpha is an extra channel, not a colour channel, so it is declared here and in
    // alpha_bits; both must agree with the interleaved channel count AddFrame passes.
    info.num_extra_channels = alpha ? 1 : 0;
    info.alpha_bits = alpha ? 8 : 0;
    // Lossless coding has to keep the pixels in their own colour space; otherwise libjxl converts
    // them to its internal one, which does not give them back exactly.
    info.uses_original_profile = options.lossless ? JXL_TRUE : JXL_FALSE;
    if (JxlEncoderSetBasicInfo(enc, &info) != JXL_ENC_SUCCESS)
        return Fail(EX_DATAERR, name + ": JPEG XL cannot hold a " + std::to_string(picture.Width()) + " x " +
                                    std::to_string(picture.Height()) + " picture");
    const bool icc = picture.hasIcc && !picture.icc.data.empty();
    // A refused profile is not fatal: the code falls through, adds a note and labels the pixels as
    // sRGB, without converting them.
    if (icc && JxlEncoderSetICCProfile(enc, picture.icc.data.data(), picture.icc.data.size()) == JXL_ENC_SUCCESS)
        return Ok();
    if (icc && notes)
        notes->push_back(name + ": the colour profile is not one JPEG XL can hold; it is left out");
    JxlColorEncoding srgb;
    JxlColorEncodingSetToSRGB(&srgb, grey ? JXL_TRUE : JXL_FALSE);
    if (JxlEncoderSetColorEncoding(enc, &srgb) != JXL_ENC_SUCCESS)
        return Fail(EX_SOFTWARE, name + ": JPEG XL encoder failed: cannot set the colours");
    return Ok();
}

Result<void> AddFrame(JxlEncoder* enc, const Picture& picture, const JpegXlEncodeOptions& options,
                      const std::string& name)
{
    // The encoder owns the frame settings and frees them with itself, so there is nothing to
    // release here.
    JxlEncoderFrameSettings* frame = JxlEncoderFrameSettingsCreate(enc, nullptr);
    if (!frame)
        return Fail(EX_OSERR, name + ": out of memory");
    // With lossless set the quality is ignored altogether.
    const bool ok = options.lossless ? JxlEncoderSetFrameLossless(frame, JXL_TRUE) == JXL_ENC_SUCCESS
                                     : JxlEncoderSetFrameDistance(frame, DistanceFor(options.quality)) ==
                                           JXL_ENC_SUCCESS;
    if (!ok)
        return Fail(EX_SOFTWARE, name + ": JPEG XL encoder failed: cannot set the quality");
    // Channels as handed to libjxl, so GreyAlpha counts 2 although the bitmap spends 4 bytes on
    // it. Rows are packed tightly to match alignment 0 in the format below: an RGB picture 10 wide
    // takes 30 bytes a row.
    const int bpp = picture.Kind() == PixelKind::Grey ? 1 : picture.Kind() == PixelKind::GreyAlpha ? 2
                                                        : picture.Kind() == PixelKind::RGB        ? 3
                                                                                                  : 4;
    const size_t rowBytes = size_t(picture.Width()) * size_t(bpp);
    std::vector<uint8_t> pixels;
    try {
        pixels.resize(rowBytes * size_t(picture.Height()));
    } catch (const std::bad_alloc&) {
        return Fail(EX_OSERR, name + ": not enough memory to encode JPEG XL");
    }
    for (int32 y = 0; y < picture.Height(); ++y)
        PackPixels(picture.Kind(), picture.Row(y), picture.Width(), pixels.data() + rowBytes * size_t(y));
    const JxlPixelFormat format{uint32_t(bpp), JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    if (JxlEncoderAddImageFrame(frame, &format, pixels.data(), pixels.size()) != JXL_ENC_SUCCESS)
        return Fail(EX_SOFTWARE, name + ": JPEG XL encoder failed: cannot take the picture");
    // Announces that no further frame follows, which lets the output loop in EncodeJpegXl bring
    // the stream to its end.
    JxlEncoderCloseInput(enc);
    return Ok();
}

}  // namespace

Result<void> EncodeJpegXl(const Picture& picture, ByteSink& sink, const JpegXlEncodeOptions& options,
                          std::vector<std::string>* notes)
{
    std::unique_ptr<JxlEncoder, EncoderFree> enc(JxlEncoderCreate(nullptr));
    Runner runner = MakeRunner();
    if (!enc || !runner)
        return Fail(EX_OSERR, sink.Name() + ": out of memory");
    if (JxlEncoderSetParallelRunner(enc.get(), JxlThreadParallelRunner, runner.get()) != JXL_ENC_SUCCESS)
        return Fail(EX_SOFTWARE, sink.Name() + ": cannot set up the JPEG XL encoder");
    if (Result<void> set = SetUp(enc.get(), picture, options, sink.Name(), notes); !set)
        return set.failure();
    if (Result<void> added = AddFrame(enc.get(), picture, options, sink.Name()); !added)
        return added.failure();
    std::vector<uint8_t> out(1u << 16);
    size_t used = 0;
    for (;;) {
        if (options.cancel && options.cancel->load())
            return Failure::Cancelled();
        // Recomputed on each pass, since the resize below may move the buffer. After a full first
        // pass used is 65536 and the size 131072, so the encoder goes on at offset 65536 with
        // 65536 bytes free.
        uint8_t* next = out.data() + used;
        size_t avail = out.size() - used;
        const JxlEncoderStatus status = JxlEncoderProcessOutput(enc.get(), &next, &avail);
        used = size_t(next - out.data());
        if (status == JXL_ENC_SUCCESS)
            break;
        // Needing more room is the one status that continues the loop; the buffer doubles, and the
        // bytes already written are kept by resize.
        if (status != JXL_ENC_NEED_MORE_OUTPUT)
            return Fail(EX_SOFTWARE, sink.Name() + ": JPEG XL encoder failed");
        try {
            out.resize(out.size() * 2);
        } catch (const std::bad_alloc&) {
            return Fail(EX_OSERR, sink.Name() + ": not enough memory to encode JPEG XL");
        }
    }
    // Reached only after the encoder has finished, so a cancel or a failure above leaves the sink
    // without a single byte from here.
    sink.Write(out.data(), used);
    return Ok();
}

namespace {

// Adapts the options shared by the codecs to this encoder's own struct, giving the signature the
// record below needs.
Result<void> EncodeFromOptions(const Picture& picture, ByteSink& sink, const WriteOptions& options,
                               std::vector<std::string>* notes)
{
    JpegXlEncodeOptions jxl;
    jxl.quality = options.quality;
    jxl.lossless = options.lossless;
    jxl.cancel = options.cancel;
    return EncodeJpegXl(picture, sink, jxl, notes);
}

// The options this codec takes, each with its lowest and highest value; lossless is a switch, 0 or
// 1.
constexpr CodecOption kOptions[] = {{WriteOption::Quality, 1, 100}, {WriteOption::Lossless, 0, 1}};

}  // namespace

// constinit makes the compiler build the record before any code runs, so other static initialisers
// can use it whatever their order.
constinit const Codec kJpegXlCodec = {
    PictureFormat::JpegXl, "JPEG XL", "jxl", "jxl", LooksLikeJpegXl, DecodeJpegXl, EncodeFromOptions, kOptions,
};
