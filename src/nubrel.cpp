#include "nubrel.h"

#include "Config.h"
#include "GIMPGlue.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

extern "C" {
const char addonName[] = "Nubrel";
const char addonInfo[] =
    "Sort of like applying the image to a nubrel's surface.  Nubrel version 1.01.";
const char addonCategory[] = "Effects";
const int32 addonVersion = 101;
}

namespace {

// Relief offsets: entry [i][j] is a[i] + a[j] with a = (1, 0, -1, 0). Pass k
// uses row k; the column is the pixel's bitmap column mod 4.
constexpr int32 kReliefPattern[4][4] = {
    {2, 1, 0, 1},
    {1, 0, -1, 0},
    {0, -1, -2, -1},
    {1, 0, -1, 0},
};

// The grain of a pixel is noise * (s * kNoiseScale - kNoiseOffset), s the sum
// of four 15-bit draws; kNoiseScale is kNoiseOffset / 65534 (the mean of s),
// so the factor has mean 0 and a standard deviation very close to 1.
constexpr double kNoiseScale = 5.28596089837e-05;
constexpr double kNoiseOffset = 3.46410161514;

// Progress after each texture pass; only the last report may stop the run.
constexpr float kTextureProgress[4] = {0.0825f, 0.0825f, 0.165f, 0.25f};

// Longest line and widest pixel a run accepts; beyond them no buffer size is
// sensible (no bitmap the platform makes comes near).
constexpr double kMaxLinePixels = double(1 << 28);
constexpr float kMaxBytesPerPixel = 64.0f;

LineBufferAllocator gAllocator = nullptr;

// A line buffer owned by one phase; never less than one byte, so that an
// empty line is not mistaken for a failed allocation.
class LineBuffer {
public:
    explicit LineBuffer(size_t bytes)
    {
        const size_t size = std::max<size_t>(bytes, 1);
        data = static_cast<unsigned char*>(gAllocator ? gAllocator(size) : std::malloc(size));
    }
    LineBuffer(const LineBuffer&) = delete;
    LineBuffer& operator=(const LineBuffer&) = delete;
    ~LineBuffer() { std::free(data); }

    void Release()
    {
        std::free(data);
        data = nullptr;
    }

    unsigned char* data;
};

// Forwards every call to the run's accessor and remembers whether an access
// yielded no address, which get_col and set_col cannot tell their caller.
// The run's accessor sees exactly the calls it would see without it.
class WatchedAccessor : public BitmapAccessor {
public:
    explicit WatchedAccessor(BitmapAccessor* inner) : fInner(inner) {}

    bool IsValid() override { return fInner->IsValid(); }
    bool CreateBitmap(BRect bounds, color_space space) override
    {
        return fInner->CreateBitmap(bounds, space);
    }
    BRect Bounds() override { return fInner->Bounds(); }
    color_space ColorSpace() override { return fInner->ColorSpace(); }
    float BytesPerPixel() override { return fInner->BytesPerPixel(); }
    void* AccessBits(BRect area, int32* stride) override
    {
        void* bits = fInner->AccessBits(area, stride);
        if (!bits)
            fFailed = true;
        return bits;
    }
    void BitsNotChanged() override { fInner->BitsNotChanged(); }

    bool Failed() const { return fFailed; }

private:
    BitmapAccessor* fInner;
    bool fFailed = false;
};

bool IsNumber(float value)
{
    return !std::isnan(value);
}

bool IsNumberRect(const BRect& rect)
{
    return IsNumber(rect.left) && IsNumber(rect.top) && IsNumber(rect.right) && IsNumber(rect.bottom);
}

// First column (row) of the accessible rectangle: where the line buffers start.
int32 OriginX(const RunGeometry& geometry)
{
    return int32(geometry.bounds.left);
}

int32 OriginY(const RunGeometry& geometry)
{
    return int32(geometry.bounds.top);
}

size_t Bytes(int32 pixels, int32 bytesPerPixel)
{
    return pixels > 0 ? size_t(pixels) * size_t(bytesPerPixel) : 0;
}

// One line offset d in -maxShift..maxShift: one draw.
int32 DrawOffset(float span, int32 maxShift)
{
    const int32 shift = int32(double(span) * double(std::rand()) * 0x1p-31);
    return shift - maxShift;
}

// A work buffer holds the line at pixel max_shift; both margins repeat the
// far end of the line, so that reading at max_shift + i + d wraps around.
void FillMargins(unsigned char* work, int32 length, int32 maxShift, int32 b)
{
    const size_t margin = Bytes(maxShift, b);
    std::memcpy(work, work + Bytes(length, b), margin);
    std::memcpy(work + Bytes(maxShift + length, b), work + margin, margin);
}

float PhaseProgress(float base, double portion, int32 done, int32 span)
{
    if (span == 0)
        return base;
    return float(double(base) + (portion * double(done)) / double(span));
}

status_t ShiftRows(BitmapAccessor* accessor, const RunGeometry& geometry, int32 maxShift,
                   float span, float base, float share, BInvoker* progress)
{
    const int32 b = geometry.bytes_per_pixel;
    const int32 x0 = OriginX(geometry);
    const int32 length = geometry.right - geometry.left + 1;
    const size_t rowBytes = Bytes(geometry.width, b);
    const size_t outBytes = Bytes(length, b);
    const double portion = 0.15 * double(share);

    LineBuffer work(Bytes(geometry.width + 2 * maxShift, b));
    LineBuffer out(outBytes);
    if (!work.data || !out.data)
        return B_NO_MEMORY;

    for (int32 y = geometry.top; y <= geometry.bottom; ++y) {
        int32 stride = 0;
        const void* row = accessor->AccessBits(
            BRect(geometry.bounds.left, float(y), geometry.bounds.right, float(y)), &stride);
        if (!row)
            return B_ERROR;
        std::memcpy(work.data + Bytes(maxShift, b), row, rowBytes);
        FillMargins(work.data, geometry.width, maxShift, b);

        const int32 d = DrawOffset(span, maxShift);
        // Output pixel x - left is buffer pixel max_shift + (x - x0) + d.
        std::memcpy(out.data, work.data + Bytes(maxShift + geometry.left - x0 + d, b), outBytes);

        void* target = accessor->AccessBits(
            BRect(geometry.selection.left, float(y), geometry.selection.right, float(y)), &stride);
        if (!target)
            return B_ERROR;
        std::memcpy(target, out.data, outBytes);

        if (y % 10 == 0 &&
            !gimp_progress_update(progress, PhaseProgress(base, portion, y - geometry.top,
                                                          geometry.bottom - geometry.top)))
            return B_CANCELED;
    }
    return B_OK;
}

status_t ShiftColumns(BitmapAccessor* accessor, const RunGeometry& geometry, int32 maxShift,
                      float span, float base, float share, BInvoker* progress)
{
    const int32 b = geometry.bytes_per_pixel;
    const int32 y0 = OriginY(geometry);
    const int32 length = geometry.bottom - geometry.top + 1;
    const size_t outBytes = Bytes(length, b);
    const double portion = 0.85 * double(share);

    LineBuffer work(Bytes(geometry.height + 2 * maxShift, b));
    LineBuffer out(outBytes);
    if (!work.data || !out.data)
        return B_NO_MEMORY;

    WatchedAccessor watched(accessor);
    for (int32 x = geometry.left; x <= geometry.right; ++x) {
        get_col(&watched, work.data + Bytes(maxShift, b), x, y0, y0 + geometry.height - 1);
        if (watched.Failed())
            return B_ERROR;
        FillMargins(work.data, geometry.height, maxShift, b);

        const int32 d = DrawOffset(span, maxShift);
        std::memcpy(out.data, work.data + Bytes(maxShift + geometry.top - y0 + d, b), outBytes);

        set_col(&watched, out.data, x, geometry.top, geometry.bottom);
        if (watched.Failed())
            return B_ERROR;

        if (x % 10 == 0 &&
            !gimp_progress_update(progress, PhaseProgress(base, portion, x - geometry.left,
                                                          geometry.right - geometry.left)))
            return B_CANCELED;
    }
    return B_OK;
}

// Texture pass: the offset of a pixel (relief plus grain) is added to each
// colour byte and the sum clamped to 0..255. An offset beyond +-256 clamps
// every byte the same way as +-256 does, so offsets are kept in that range
// and the byte loops work in 16 bits whatever the settings.
constexpr int32 kTextureChunk = 256;

int16 ClampOffset(int64 offset)
{
    return int16(offset < -256 ? -256 : offset > 256 ? 256 : offset);
}

unsigned char ClampByte(int32 value)
{
    return static_cast<unsigned char>(value < 0 ? 0 : value > 255 ? 255 : value);
}

using TextureRowFunction = void (*)(const unsigned char* in, unsigned char* out,
                                    const int16* offsets, int32 count, int32 bytes, int32 colours);

// count pixels of `bytes` bytes, `colours` of them colour bytes, any further
// byte copied through.
void TextureRowAnyLayout(const unsigned char* in, unsigned char* out, const int16* offsets,
                         int32 count, int32 bytes, int32 colours)
{
    for (int32 i = 0; i < count; ++i) {
        const int32 offset = offsets[i];
        for (int32 ch = 0; ch < colours; ++ch)
            out[ch] = ClampByte(offset + in[ch]);
        for (int32 ch = colours; ch < bytes; ++ch)
            out[ch] = in[ch];
        in += bytes;
        out += bytes;
    }
}

// The same for the layouts of the allowed formats, known at compile time.
template <int32 Bytes, int32 Colours>
void TextureRow(const unsigned char* in, unsigned char* out, const int16* offsets, int32 count,
                int32, int32)
{
    for (int32 i = 0; i < count; ++i) {
        const int32 offset = offsets[i];
        for (int32 ch = 0; ch < Colours; ++ch)
            out[ch] = ClampByte(offset + in[ch]);
        for (int32 ch = Colours; ch < Bytes; ++ch)
            out[ch] = in[ch];
        in += Bytes;
        out += Bytes;
    }
}

#if defined(__SSE2__)
// Grey and 32-bit pixels with SSE2: bytes widened to 16 bits, offset added,
// then narrowed with unsigned saturation, which is the clamp to 0..255 (a sum
// lies in -256..511). The extra byte of a 32-bit pixel gets offset 0 and so
// passes unchanged. Pixels left over go through the plain loop.
void TextureRowGrey(const unsigned char* in, unsigned char* out, const int16* offsets, int32 count,
                    int32 bytes, int32 colours)
{
    const __m128i zero = _mm_setzero_si128();
    int32 i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i pixels = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + i)), zero);
        const __m128i sum = _mm_add_epi16(pixels, _mm_loadu_si128(reinterpret_cast<const __m128i*>(offsets + i)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(sum, zero));
    }
    TextureRow<1, 1>(in + i, out + i, offsets + i, count - i, bytes, colours);
}

void TextureRow32(const unsigned char* in, unsigned char* out, const int16* offsets, int32 count,
                  int32 bytes, int32 colours)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i colourLanes = _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1);
    int32 i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * i));
        // o0 o0 o1 o1 o2 o2 o3 o3, then each offset over its pixel's lanes.
        __m128i pairs = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(offsets + i));
        pairs = _mm_unpacklo_epi16(pairs, pairs);
        const __m128i first = _mm_and_si128(_mm_unpacklo_epi32(pairs, pairs), colourLanes);
        const __m128i second = _mm_and_si128(_mm_unpackhi_epi32(pairs, pairs), colourLanes);
        const __m128i low = _mm_add_epi16(_mm_unpacklo_epi8(pixels, zero), first);
        const __m128i high = _mm_add_epi16(_mm_unpackhi_epi8(pixels, zero), second);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i), _mm_packus_epi16(low, high));
    }
    TextureRow<4, 3>(in + 4 * i, out + 4 * i, offsets + i, count - i, bytes, colours);
}
#endif

TextureRowFunction TextureRowFor(const RunGeometry& geometry)
{
#if defined(__SSE2__)
    if (geometry.bytes_per_pixel == 1 && geometry.channels == 1)
        return TextureRowGrey;
    if (geometry.bytes_per_pixel == 4 && geometry.channels == 3)
        return TextureRow32;
#endif
    const int32 b = geometry.bytes_per_pixel;
    const int32 colours = geometry.channels;
    if (b == 1 && colours == 1)
        return TextureRow<1, 1>;
    if (b == 2 && colours == 1)
        return TextureRow<2, 1>;
    if (b == 3 && colours == 3)
        return TextureRow<3, 3>;
    if (b == 4 && colours == 3)
        return TextureRow<4, 3>;
    return TextureRowAnyLayout;
}

bool AllowedFormat(color_space space)
{
    switch (uint32(space)) {
    case B_GRAY8:
    case B_RGB24:
    case B_RGB32:
    case B_RGB24_BIG:
    case B_RGBA32:
        return true;
    default:
        return false;
    }
}

} // namespace

void SetLineBufferAllocator(LineBufferAllocator allocator)
{
    gAllocator = allocator;
}

bool DeriveRunGeometry(BRect bounds, BRect selection, float bytesPerPixel, RunGeometry* geometry)
{
    RunGeometry& g = *geometry;
    g.bounds = bounds;
    g.selection = BRect();
    g.left = 0;
    g.top = 0;
    g.right = -1;
    g.bottom = -1;
    g.width = 0;
    g.height = 0;
    g.bytes_per_pixel = 0;
    g.has_extra = false;
    g.channels = 0;

    if (!(bytesPerPixel >= 0.0f && bytesPerPixel <= kMaxBytesPerPixel))
        return false;
    g.bytes_per_pixel = int32(bytesPerPixel);
    g.has_extra = g.bytes_per_pixel == 2 || g.bytes_per_pixel == 4;
    g.channels = g.has_extra ? g.bytes_per_pixel - 1 : g.bytes_per_pixel;

    if (!IsNumberRect(bounds) || !bounds.IsValid())
        return true;
    const double width = double(std::ceil(bounds.right - bounds.left)) + 1.0;
    const double height = double(std::ceil(bounds.bottom - bounds.top)) + 1.0;
    const auto near = [](float edge) { return std::fabs(edge) <= kMaxLinePixels; };
    if (!(width <= kMaxLinePixels && height <= kMaxLinePixels) || !near(bounds.left) ||
        !near(bounds.top) || !near(bounds.right) || !near(bounds.bottom))
        return false;
    g.width = int32(width);
    g.height = int32(height);

    // Clipping by hand: the edges must be tested for NaN, which min and max
    // let through or drop depending on the argument order.
    if (!IsNumberRect(selection))
        return true;
    const BRect clipped(std::max(selection.left, bounds.left), std::max(selection.top, bounds.top),
                        std::min(selection.right, bounds.right),
                        std::min(selection.bottom, bounds.bottom));
    if (!clipped.IsValid())
        return true;
    g.selection = clipped;
    g.left = int32(clipped.left);
    g.top = int32(clipped.top);
    g.right = int32(clipped.right);
    g.bottom = int32(clipped.bottom);
    return true;
}

status_t ApplyTexturePass(BitmapAccessor* accessor, const RunGeometry& geometry, int32 k,
                          int32 depth, int32 noise, unsigned char* source, unsigned char* result)
{
    if (k < 0 || k > 3)
        return B_ERROR;
    const int32 b = geometry.bytes_per_pixel;
    const int32 x0 = OriginX(geometry);
    const size_t rowBytes = Bytes(geometry.width, b);
    const size_t spanBytes = Bytes(geometry.right - geometry.left + 1, b);
    TextureRowFunction texture = TextureRowFor(geometry);
    // Relief offsets in 64 bits: the settings come from the host unchecked.
    int64 relief[4];
    for (int32 j = 0; j < 4; ++j)
        relief[j] = int64(depth) * kReliefPattern[k][j];
    const double grain = double(noise);

    for (int32 y = geometry.top + k; y <= geometry.bottom; y += 4) {
        int32 stride = 0;
        const void* row = accessor->AccessBits(
            BRect(geometry.bounds.left, float(y), geometry.bounds.right, float(y)), &stride);
        if (!row) {
            accessor->BitsNotChanged();
            return B_ERROR;
        }
        std::memcpy(source, row, rowBytes);
        accessor->BitsNotChanged();

        // A chunk of pixels at a time: first all their draws, then their
        // grain, then their bytes, so that neither the floating point nor the
        // byte loop waits behind the calls of rand().
        int32 sums[kTextureChunk];
        int16 offsets[kTextureChunk];
        for (int32 first = geometry.left; first <= geometry.right; first += kTextureChunk) {
            const int32 count = std::min(kTextureChunk, geometry.right - first + 1);
            for (int32 i = 0; i < count; ++i) {
                int32 s = std::rand() & 0x7fff;
                s += std::rand() & 0x7fff;
                s += std::rand() & 0x7fff;
                s += std::rand() & 0x7fff;
                sums[i] = s;
            }
            for (int32 i = 0; i < count; ++i) {
                const int64 n = int64(grain * (double(sums[i]) * kNoiseScale - kNoiseOffset));
                // x & 3 is x mod 4, also below 0.
                offsets[i] = ClampOffset(relief[(first + i) & 3] + n);
            }
            const size_t at = Bytes(first - x0, b);
            texture(source + at, result + at, offsets, count, b, geometry.channels);
        }

        void* target = accessor->AccessBits(
            BRect(geometry.selection.left, float(y), geometry.selection.right, float(y)), &stride);
        if (!target)
            return B_ERROR;
        std::memcpy(target, result + Bytes(geometry.left - x0, b), spanBytes);
    }
    return B_OK;
}

status_t ApplyRepetitions(BitmapAccessor* accessor, const RunGeometry& geometry, int32 max_shift,
                          int32 repeats, BInvoker* progress)
{
    gimp_progress_init("Applying repetitions");
    if (repeats <= 0)
        return B_OK;
    // Beyond the bitmap's width or height the margins would outgrow the line.
    const int32 limit = std::max(0, std::min(geometry.width, geometry.height));
    const int32 maxShift = std::clamp(max_shift, 0, limit);
    const float span = float(2 * maxShift + 1);
    const float share = float(0.75 / double(repeats));

    for (int32 r = 0; r < repeats; ++r) {
        float base = float((double(r) * 0.75) / double(repeats) + 0.25);
        status_t status = ShiftRows(accessor, geometry, maxShift, span, base, share, progress);
        if (status != B_OK)
            return status;
        base = float(double(base) + 0.15 * double(share));
        status = ShiftColumns(accessor, geometry, maxShift, span, base, share, progress);
        if (status != B_OK)
            return status;
    }
    return B_OK;
}

status_t Manipulate(BitmapAccessor* accessor, BMessage* extension, bool checkOnly)
{
    if (!AllowedFormat(accessor->ColorSpace()))
        return B_NOT_ALLOWED;
    if (checkOnly)
        return B_OK;

    Prefs prefs = kBuiltInPrefs;
    LoadPrefs(&prefs);
    BInvoker* progress = nullptr;
    if (extension)
        PrefsFromMessage(&prefs, extension, &progress);

    gimp_init_glue(accessor, nullptr, extension);

    const float bytesPerPixel = accessor->BytesPerPixel();
    const BRect bounds = accessor->Bounds();
    BRect selection = bounds;
    if (extension)
        extension->FindRect("selection_rect", &selection);
    RunGeometry geometry;
    const bool sized = DeriveRunGeometry(bounds, selection, bytesPerPixel, &geometry);

    gimp_progress_init("Generating nubrel");
    if (!sized)
        return B_NO_MEMORY;

    LineBuffer source(Bytes(geometry.width + 4, geometry.bytes_per_pixel));
    LineBuffer result(Bytes(geometry.width + 4, geometry.bytes_per_pixel));
    if (!source.data || !result.data)
        return B_NO_MEMORY;

    for (int32 k = 0; k < 4; ++k) {
        const status_t status = ApplyTexturePass(accessor, geometry, k, prefs.depth, prefs.noise,
                                                 source.data, result.data);
        if (status != B_OK)
            return status;
        if (k < 3)
            gimp_progress_update(progress, kTextureProgress[k]);
    }
    source.Release();
    result.Release();
    // Cancellation latches, so a cancel that the first three reports met ends
    // the run here too.
    if (!gimp_progress_update(progress, kTextureProgress[3]))
        return B_CANCELED;

    return ApplyRepetitions(accessor, geometry, prefs.max_shift, prefs.repeats, progress);
}
