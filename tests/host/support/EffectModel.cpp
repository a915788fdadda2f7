/*
 * Computes the expected picture in place, reading chance only from rand(). Four interleaved row
 * passes add relief and grain, then each repeat shifts rows and after them columns. The order and
 * number of draws are part of the result, so moving one changes every later value.
 */
#include "support/EffectModel.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Row is the pass, column is x % 4; depth 20 gives offsets from -40 to 40.
const int kRelief[4][4] = {{2, 1, 0, 1}, {1, 0, -1, 0}, {0, -1, -2, -1}, {1, 0, -1, 0}};

int Wrap(int i, int n)
{
    // C++ remainders keep the sign: Wrap(-1, 5) goes from -1 to 4.
    int m = i % n;
    return m < 0 ? m + n : m;
}

int DrawShift(int maxShift)
{
    const double span = double(float(2 * maxShift + 1));
    return int(span * double(std::rand()) * (1.0 / 2147483648.0)) - maxShift;
}

}  // namespace

void ApplyModel(Picture& picture, const ModelSettings& s, const ModelRect& sel)
{
    const int bpp = picture.BytesPerPixel();
    const bool extra = bpp == 4;
    const int channels = extra ? 3 : bpp;
    const int w = picture.Width(), h = picture.Height();
    auto px = [&](int x, int y) { return picture.Row(y) + size_t(x) * size_t(bpp); };

    for (int k = 0; k < 4; ++k) {
        for (int y = sel.top + k; y <= sel.bottom; y += 4) {
            std::vector<uint8_t> source(px(0, y), px(0, y) + size_t(w) * size_t(bpp));
            for (int x = sel.left; x <= sel.right; ++x) {
                int sum = 0;
                for (int i = 0; i < 4; ++i)
                    sum += std::rand() & 0x7fff;
                // The sum runs from 0 to 131068, so noise 10 gives -34 to 34, centred on 0. All
                // channels share it.
                const int n = int(double(s.noise) * (double(sum) * 5.28596089837e-05 - 3.46410161514));
                uint8_t* out = px(x, y);
                for (int ch = 0; ch < channels; ++ch) {
                    int v = s.depth * kRelief[k][x % 4] + int(source[size_t(x * bpp + ch)]) + n;
                    out[ch] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
                }
            }
        }
    }
    for (int r = 0; r < s.repeats; ++r) {
        for (int y = sel.top; y <= sel.bottom; ++y) {
            // Shifting reads from a copy, as earlier pixels are already overwritten. It wraps at
            // the picture's edge, not the selection's.
            std::vector<uint8_t> line(px(0, y), px(0, y) + size_t(w) * size_t(bpp));
            const int d = DrawShift(s.maxShift);
            for (int x = sel.left; x <= sel.right; ++x)
                std::memcpy(px(x, y), &line[size_t(Wrap(x + d, w) * bpp)], size_t(bpp));
        }
        for (int x = sel.left; x <= sel.right; ++x) {
            std::vector<uint8_t> column(size_t(h) * size_t(bpp));
            for (int y = 0; y < h; ++y)
                std::memcpy(&column[size_t(y * bpp)], px(x, y), size_t(bpp));
            const int d = DrawShift(s.maxShift);
            for (int y = sel.top; y <= sel.bottom; ++y)
                std::memcpy(px(x, y), &column[size_t(Wrap(y + d, h) * bpp)], size_t(bpp));
        }
    }
}
