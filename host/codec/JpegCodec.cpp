/*
 * Reads and writes JPEG with libjpeg, whose errors leave its calls by longjmp. DecodeInto and
 * EncodeInto therefore do the library work in C style, each with its own setjmp, while DecodeJpeg
 * and EncodeJpeg around them own the memory and word the failures. Decoding leaves its results,
 * whole or partial, in a DecodeState, from which DecodeJpeg takes them over. Encoding streams
 * through a SinkDestination, whose buffer goes to the ByteSink each time it fills.
 */
#include "JpegCodec.h"

#include "CmykToRgb.h"

#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

namespace {

// pub must stay the first member: libjpeg keeps a pointer to it, and the callbacks cast that back
// to the whole struct. maxScans is set for decoding only.
struct ErrorManager {
    jpeg_error_mgr pub;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX + 64];
    int maxScans;
};

// libjpeg requires that error_exit does not return. The text is left in err->message, and the jump
// lands in the setjmp of DecodeInto or EncodeInto.
[[noreturn]] void OnError(j_common_ptr cinfo)
{
    ErrorManager* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

void OnMessage(j_common_ptr cinfo, int level)
{
    // Level -1 is a warning about damaged data: the decoder would carry on
    // with made-up pixels. We stop instead.
    if (level < 0)
        OnError(cinfo);
}

// Stops a file with too many scans, since each can cost a pass over the whole picture however few
// bytes it takes. With maxScans 100, scan 101 ends the decode. No libjpeg error is raised, so the
// message is written by hand before the jump.
void OnProgress(j_common_ptr cinfo)
{
    if (!cinfo->is_decompressor)
        return;
    j_decompress_ptr d = reinterpret_cast<j_decompress_ptr>(cinfo);
    ErrorManager* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    if (d->input_scan_number > err->maxScans) {
        std::snprintf(err->message, sizeof err->message,
                      "more than %d progressive scans (a normal file has about ten)", err->maxScans);
        std::longjmp(err->jump, 1);
    }
}

// Filled by the C-style decoder; owns nothing with a destructor that the
// jump could skip, apart from what the caller frees afterwards.
struct DecodeState {
    Picture* picture = nullptr;
    unsigned char* icc = nullptr;
    unsigned int iccSize = 0;
    uint64_t width = 0, height = 0;
    int exitCode = 0;
    // The picture has more pixels than limits allow; the caller words it.
    bool tooLarge = false;
    // For a CMYK or YCCK file, its conversion to RGB; the caller deletes it.
    CmykToRgb* cmyk = nullptr;
    char message[JMSG_LENGTH_MAX + 64] = {};
};

// A CMYK file's rows, each turned into RGB as it comes (the row buffer is
// libjpeg's, freed with the decompressor).
void ReadCmykRows(j_decompress_ptr cinfo, DecodeState* st)
{
    JSAMPARRAY row = (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
                                                 cinfo->output_width * 4, 1);
    // Ends with output_scanline equal to output_height, so the row loop that follows in DecodeInto
    // has nothing left to read.
    while (cinfo->output_scanline < cinfo->output_height) {
        const int32 y = int32(cinfo->output_scanline);
        jpeg_read_scanlines(cinfo, row, 1);
        st->cmyk->Convert(row[0], st->picture->Row(y), cinfo->output_width);
    }
}

bool DecodeInto(FILE* file, const DecodeLimits& limits, DecodeState* st)
{
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    jpeg_progress_mgr progress;
    // Zeroed so that jpeg_destroy_decompress finds no memory manager if libjpeg fails before
    // making one.
    std::memset(&cinfo, 0, sizeof cinfo);
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = OnError;
    err.pub.emit_message = OnMessage;
    err.maxScans = limits.maxJpegScans;
    err.message[0] = 0;
    // Errors in the libjpeg calls below come back here. The message is copied because err ends
    // with this function; what st already holds is left for DecodeJpeg to free.
    if (setjmp(err.jump)) {
        std::snprintf(st->message, sizeof st->message, "%s", err.message);
        st->exitCode = EX_DATAERR;
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    // jpeg_create_decompress clears the struct, so the monitor is attached after it.
    progress.progress_monitor = OnProgress;
    cinfo.progress = &progress;
    jpeg_stdio_src(&cinfo, file);
    // ICC profiles lie in APP2 markers, which libjpeg drops unless told before jpeg_read_header to
    // keep them. jpeg_read_icc_profile later joins the kept pieces.
    jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&cinfo, TRUE);

    st->width = cinfo.image_width;
    st->height = cinfo.image_height;
    // Multiplied in 64 bits: 65535 x 65535 is 4294836225, more than a signed 32-bit number holds.
    if (st->width * st->height > limits.maxPixels) {
        st->tooLarge = true;
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    PixelKind kind;
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    if (cmyk) {
        // libjpeg turns YCCK into CMYK; CmykToRgb does the rest.
        kind = PixelKind::RGB;
        cinfo.out_color_space = JCS_CMYK;
    } else if (cinfo.num_components == 1) {
        kind = PixelKind::Grey;
        cinfo.out_color_space = JCS_GRAYSCALE;
    } else if (cinfo.num_components == 3) {
        kind = PixelKind::RGB;
        cinfo.out_color_space = JCS_EXT_BGR;
    } else {
        std::snprintf(st->message, sizeof st->message, "JPEG files with %d colour components are not supported",
                      cinfo.num_components);
        st->exitCode = EX_DATAERR;
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_read_icc_profile(&cinfo, &st->icc, &st->iccSize);
    // Adobe's files (Photoshop's, and most others) store 255 minus the ink.
    if (cmyk)
        st->cmyk = new CmykToRgb(std::span<const uint8_t>(st->icc, st->icc ? st->iccSize : 0), cinfo.saw_Adobe_marker);

    // Stored in st at once, so that a later jump out of the decoder does not lose it.
    st->picture = new Picture(int32(cinfo.image_width), int32(cinfo.image_height), kind);
    if (!st->picture->IsValid()) {
        std::snprintf(st->message, sizeof st->message, "not enough memory for a %u x %u picture",
                      cinfo.image_width, cinfo.image_height);
        st->exitCode = EX_OSERR;
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_start_decompress(&cinfo);
    if (cmyk)
        ReadCmykRows(&cinfo, st);
    // Offers up to 8 rows at a time and fewer at the bottom: 20 rows go as 8, 8 and 4 if libjpeg
    // fills them all. It may fill fewer, so each turn starts again from output_scanline.
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW rows[8];
        int n = 0;
        for (; n < 8 && cinfo.output_scanline + JDIMENSION(n) < cinfo.output_height; ++n)
            rows[n] = st->picture->Row(int32(cinfo.output_scanline) + n);
        jpeg_read_scanlines(&cinfo, rows, JDIMENSION(n));
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

// Destination manager that hands full buffers to a ByteSink.
struct SinkDestination {
    jpeg_destination_mgr pub;
    ByteSink* sink;
    JOCTET buffer[65536];
};

void DestInit(j_compress_ptr cinfo)
{
    SinkDestination* d = reinterpret_cast<SinkDestination*>(cinfo->dest);
    d->pub.next_output_byte = d->buffer;
    d->pub.free_in_buffer = sizeof d->buffer;
}

// libjpeg calls this when the buffer is full and expects all of it to be written, whatever the two
// counters say at that moment. TRUE tells it that the buffer can be filled again.
boolean DestEmpty(j_compress_ptr cinfo)
{
    SinkDestination* d = reinterpret_cast<SinkDestination*>(cinfo->dest);
    d->sink->Write(d->buffer, sizeof d->buffer);
    d->pub.next_output_byte = d->buffer;
    d->pub.free_in_buffer = sizeof d->buffer;
    return TRUE;
}

// Writes what is left: with free_in_buffer at 65000, that is 536 bytes. jpeg_finish_compress calls
// it, jpeg_destroy_compress does not, so a cancelled encode drops the current buffer, while
// earlier ones are already in the sink.
void DestTerm(j_compress_ptr cinfo)
{
    SinkDestination* d = reinterpret_cast<SinkDestination*>(cinfo->dest);
    d->sink->Write(d->buffer, sizeof d->buffer - d->pub.free_in_buffer);
}

// 0: done; 1: library error (message set); 2: cancelled.
int EncodeInto(const Picture& picture, ByteSink* sink, const JpegEncodeOptions& options,
               SinkDestination* dest, char* message)
{
    jpeg_compress_struct cinfo;
    ErrorManager err;
    std::memset(&cinfo, 0, sizeof cinfo);
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = OnError;
    err.message[0] = 0;
    if (setjmp(err.jump)) {
        std::snprintf(message, JMSG_LENGTH_MAX + 64, "%s", err.message);
        jpeg_destroy_compress(&cinfo);
        return 1;
    }
    jpeg_create_compress(&cinfo);
    dest->sink = sink;
    dest->pub.init_destination = DestInit;
    dest->pub.empty_output_buffer = DestEmpty;
    dest->pub.term_destination = DestTerm;
    cinfo.dest = &dest->pub;
    cinfo.image_width = JDIMENSION(picture.Width());
    cinfo.image_height = JDIMENSION(picture.Height());
    switch (picture.Kind()) {
    case PixelKind::Grey:
        cinfo.in_color_space = JCS_GRAYSCALE;
        cinfo.input_components = 1;
        break;
    case PixelKind::RGB:
        cinfo.in_color_space = JCS_EXT_BGR;
        cinfo.input_components = 3;
        break;
    // Both kinds are read as four bytes per pixel; BGRX makes libjpeg pass over the fourth, the
    // alpha.
    case PixelKind::GreyAlpha:
    case PixelKind::RGBA:
        cinfo.in_color_space = JCS_EXT_BGRX;
        cinfo.input_components = 4;
        break;
    }
    // The defaults depend on in_color_space and include a quality, so they come after the switch
    // and before the settings below.
    jpeg_set_defaults(&cinfo);
    // Stores one component instead of three; where blue, green and red are equal, their luminance
    // is the grey itself.
    if (picture.Kind() == PixelKind::GreyAlpha)
        jpeg_set_colorspace(&cinfo, JCS_GRAYSCALE);
    jpeg_set_quality(&cinfo, options.quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    // The profile's markers have to follow jpeg_start_compress and precede the first row.
    if (picture.hasIcc && !picture.icc.data.empty())
        jpeg_write_icc_profile(&cinfo, picture.icc.data.data(), unsigned(picture.icc.data.size()));
    while (cinfo.next_scanline < cinfo.image_height) {
        // Acts only at multiples of 64: a cancel set at row 70 ends the encode at row 128.
        if (options.cancel && options.cancel->load() && (cinfo.next_scanline % 64) == 0) {
            jpeg_destroy_compress(&cinfo);
            return 2;
        }
        JSAMPROW row = picture.Row(int32(cinfo.next_scanline));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return 0;
}

}  // namespace

bool LooksLikeJpeg(const unsigned char* bytes, size_t size)
{
    // The start-of-image marker FF D8, then the FF that begins the next marker.
    return size >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

Result<DecodedPicture> DecodeJpeg(FILE* file, const std::string& name, const DecodeLimits& limits)
{
    DecodeState st;
    const bool ok = DecodeInto(file, limits, &st);
    // Picture and converter get their owners here, before ok is looked at, so a failed decode
    // frees them too.
    std::unique_ptr<Picture> picture(st.picture);
    std::unique_ptr<CmykToRgb> cmyk(st.cmyk);
    // A CMYK file's profile describes the inks, not the RGB it becomes.
    if (st.icc && picture && ok && !cmyk) {
        picture->hasIcc = true;
        picture->icc.data.assign(st.icc, st.icc + st.iccSize);
    }
    std::free(st.icc);
    if (!ok) {
        if (st.tooLarge)
            return Fail(EX_DATAERR, name + ": picture is " + std::to_string(st.width) + " x " +
                                        std::to_string(st.height) + " (" +
                                        std::to_string(st.width * st.height) +
                                        " pixels), more than --max-pixels " +
                                        std::to_string(limits.maxPixels) + " allows");
        return Fail(st.exitCode, name + ": damaged or unsupported JPEG: " + st.message);
    }
    DecodedPicture result;
    if (cmyk)
        result.notes.push_back(cmyk->Note());
    result.picture = std::move(picture);
    return result;
}

Result<void> EncodeJpeg(const Picture& picture, ByteSink& sink, const JpegEncodeOptions& options)
{
    auto dest = std::make_unique<SinkDestination>();
    char message[JMSG_LENGTH_MAX + 64] = {};
    int rc = EncodeInto(picture, &sink, options, dest.get(), message);
    if (rc == 2)
        return Failure::Cancelled();
    if (rc == 1)
        return Fail(EX_SOFTWARE, sink.Name() + ": JPEG encoder failed: " + message);
    return Ok();
}

namespace {

Result<void> EncodeFromOptions(const Picture& picture, ByteSink& sink, const WriteOptions& options,
                               std::vector<std::string>* notes)
{
    if (notes && (picture.Kind() == PixelKind::RGBA || picture.Kind() == PixelKind::GreyAlpha))
        notes->push_back(sink.Name() + ": JPEG has no alpha channel; the alpha channel is left out");
    JpegEncodeOptions jpeg;
    jpeg.quality = options.quality;
    jpeg.cancel = options.cancel;
    return EncodeJpeg(picture, sink, jpeg);
}

constexpr CodecOption kOptions[] = {{WriteOption::Quality, 1, 100}};

}  // namespace

constinit const Codec kJpegCodec = {
    PictureFormat::Jpeg, "JPEG", "jpeg", "jpg jpeg", LooksLikeJpeg, DecodeJpeg, EncodeFromOptions, kOptions,
    JPEG_MAX_DIMENSION,
};
