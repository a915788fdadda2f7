// The screen's downscale: each target pixel the rounded average of its source
// block, pixels with alpha over the checkerboard, only the asked-for part of
// the picture read, and the same bytes on any number of threads.

#include "ScreenScaler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

std::unique_ptr<Picture> Filled(int32 width, int32 height, PixelKind kind)
{
    auto picture = std::make_unique<Picture>(width, height, kind);
    for (int32 y = 0; y < height; ++y)
        for (size_t i = 0; i < picture->RowBytes(); ++i)
            picture->Row(y)[i] = uint8((i * 37 + size_t(y) * 101 + (i ^ size_t(y)) * 7) >> 1);
    return picture;
}

// The model: target pixel (x, y) averages source columns [c0, c1) and rows
// [r0, r1) of the part, edges at floor(i * size / targetSize), at least one.
std::vector<uint8> Model(const Picture& p, int32 left, int32 top, int32 width, int32 height, int32 dw, int32 dh)
{
    std::vector<uint8> out(size_t(dw) * dh * 4);
    const int bpp = p.BytesPerPixel();
    for (int32 y = 0; y < dh; ++y) {
        const int32 r0 = top + int32(int64(y) * height / dh);
        const int32 r1 = std::max(r0 + 1, top + int32(int64(y + 1) * height / dh));
        for (int32 x = 0; x < dw; ++x) {
            const int32 c0 = left + int32(int64(x) * width / dw);
            const int32 c1 = std::max(c0 + 1, left + int32(int64(x + 1) * width / dw));
            uint32 sum[4] = {0, 0, 0, 0};
            for (int32 r = r0; r < r1; ++r)
                for (int32 c = c0; c < c1; ++c) {
                    const uint8* q = p.Row(r) + size_t(c) * bpp;
                    for (int i = 0; i < 3; ++i)
                        sum[i] += bpp == 1 ? q[0] : q[i];
                    sum[3] += bpp == 4 ? q[3] : 255;
                }
            const uint32 n = uint32((r1 - r0) * (c1 - c0));
            uint32 v[4];
            for (int i = 0; i < 4; ++i)
                v[i] = (sum[i] + n / 2) / n;
            uint8* o = &out[(size_t(y) * dw + x) * 4];
            const uint32 back = ((x >> 3) + (y >> 3)) & 1 ? 0xff : 0xcc;
            for (int i = 0; i < 3; ++i)
                o[i] = uint8(v[3] == 255 ? v[i] : (v[i] * v[3] + back * (255 - v[3]) + 127) / 255);
            o[3] = 255;
        }
    }
    return out;
}

std::vector<uint8> Pixels(const BBitmap& bitmap)
{
    std::vector<uint8> out;
    const uint8* bits = static_cast<const uint8*>(bitmap.Bits());
    for (int32 y = 0; y < bitmap.Height(); ++y)
        out.insert(out.end(), bits + size_t(y) * bitmap.BytesPerRow(),
                   bits + size_t(y) * bitmap.BytesPerRow() + size_t(bitmap.Width()) * 4);
    return out;
}

TEST(ScreenScaler, AveragesTheAskedPartOnAnyThreadCount)
{
    struct Case {
        int32 w, h;
        int32 left, top, width, height;  // the part
        int32 dw, dh;                    // the target
    };
    const Case cases[] = {
        {1, 1, 0, 0, 1, 1, 1, 1},
        {40, 30, 0, 0, 40, 30, 40, 30},     // same size: a copy
        {40, 30, 0, 0, 40, 30, 13, 7},      // uneven blocks
        {97, 61, 5, 9, 60, 40, 60, 40},     // a part at 100 %
        {97, 61, 5, 9, 80, 50, 23, 17},     // a part scaled
        {700, 600, 0, 0, 700, 600, 233, 200},  // large enough for threads
        {700, 600, 100, 50, 600, 550, 600, 550},
        // Blocks of one or two pixels each way (scales from 1/2 up).
        {97, 61, 5, 9, 80, 50, 61, 37},
        {97, 61, 0, 0, 97, 61, 49, 31},
        {7, 5, 0, 0, 7, 5, 4, 3},
        {40, 30, 3, 2, 30, 20, 47, 33},     // enlarged: blocks repeat
        {700, 600, 10, 20, 690, 570, 500, 450},
    };
    for (PixelKind kind : {PixelKind::Grey, PixelKind::RGB, PixelKind::GreyAlpha, PixelKind::RGBA}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(PixelKindName(kind)) + " " + std::to_string(c.w) + "x" + std::to_string(c.h) +
                         " part " + std::to_string(c.left) + "," + std::to_string(c.top) + " " +
                         std::to_string(c.width) + "x" + std::to_string(c.height) + " to " +
                         std::to_string(c.dw) + "x" + std::to_string(c.dh));
            auto picture = Filled(c.w, c.h, kind);
            const std::vector<uint8> expected = Model(*picture, c.left, c.top, c.width, c.height, c.dw, c.dh);
            for (int threads : {1, 3, 8}) {
                SCOPED_TRACE(threads);
                BBitmap target(BRect(0, 0, float(c.dw - 1), float(c.dh - 1)), B_RGBA32);
                ScaleForScreen(*picture, c.left, c.top, c.width, c.height, &target, threads);
                EXPECT_EQ(Pixels(target), expected);
            }
        }
    }
}

// Callers on several threads at once (one on the kept helper threads, the
// others on threads of their own), each many times: every one gets the
// pixels it gets alone.
TEST(ScreenScaler, CallersAtOnceEachGetTheirOwnPixels)
{
    // Large enough for four bands.
    auto picture = Filled(1200, 900, PixelKind::RGB);
    const std::vector<uint8> expected = Model(*picture, 0, 0, 1200, 900, 300, 225);
    std::vector<int> wrong(4, 0);
    std::vector<std::thread> callers;
    for (size_t i = 0; i < wrong.size(); ++i)
        callers.emplace_back([&, i] {
            BBitmap target(BRect(0, 0, 299, 224), B_RGBA32);
            for (int round = 0; round < 25; ++round) {
                std::memset(target.Bits(), 0, size_t(target.BitsLength64()));
                ScaleForScreen(*picture, 0, 0, 1200, 900, &target, 4);
                wrong[i] += Pixels(target) != expected;
            }
        });
    for (std::thread& caller : callers)
        caller.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

// Half-transparent white over the checkerboard: 0xcc and 0xff squares of 8.
TEST(ScreenScaler, AlphaShowsOverTheCheckerboard)
{
    Picture picture(32, 16, PixelKind::RGBA);
    for (int32 y = 0; y < 16; ++y)
        for (int32 x = 0; x < 32; ++x) {
            uint8* p = picture.Row(y) + x * 4;
            p[0] = p[1] = p[2] = 255;
            p[3] = 0;
        }
    BBitmap target(BRect(0, 0, 31, 15), B_RGBA32);
    ScaleForScreen(picture, 0, 0, 32, 16, &target, 2);
    const std::vector<uint8> shown = Pixels(target);
    EXPECT_EQ(shown[0], 0xcc);                     // (0, 0)
    EXPECT_EQ(shown[8 * 4], 0xff);                 // (8, 0)
    EXPECT_EQ(shown[(8 * 32 + 8) * 4], 0xcc);      // (8, 8)
    EXPECT_EQ(shown[3], 255);
}

// Nothing outside the part is read: bytes outside it may be anything.
TEST(ScreenScaler, ReadsOnlyThePart)
{
    auto picture = Filled(50, 40, PixelKind::RGB);
    BBitmap before(BRect(0, 0, 19, 9), B_RGBA32);
    ScaleForScreen(*picture, 10, 10, 20, 10, &before, 1);
    for (int32 y = 0; y < 40; ++y)
        for (int32 x = 0; x < 50; ++x)
            if (x < 10 || x >= 30 || y < 10 || y >= 20)
                std::fill_n(picture->Row(y) + x * 3, 3, uint8(0x5a));
    BBitmap after(BRect(0, 0, 19, 9), B_RGBA32);
    ScaleForScreen(*picture, 10, 10, 20, 10, &after, 4);
    EXPECT_EQ(Pixels(after), Pixels(before));
}

}  // namespace

// Halving: each pixel the rounded 2 x 2 average (an odd last row or column
// with itself), RGBA for every kind; several halvings in one pass give the
// bytes of halving one level at a time, on any thread count.
TEST(ScreenScaler, HalvingAveragesTwoByTwoAndSeveralAtOnceEqualOneAtATime)
{
    struct Size {
        int32 w, h;
    };
    for (PixelKind kind : {PixelKind::Grey, PixelKind::RGB, PixelKind::GreyAlpha, PixelKind::RGBA}) {
        for (const Size size : {Size{1, 1}, Size{1, 9}, Size{9, 1}, Size{37, 22}, Size{1201, 901}}) {
            SCOPED_TRACE(std::string(PixelKindName(kind)) + " " + std::to_string(size.w) + "x" +
                         std::to_string(size.h));
            auto picture = Filled(size.w, size.h, kind);
            auto half = HalveForScreen(*picture, 1);
            ASSERT_EQ(half->Width(), std::max(1, (size.w + 1) / 2));
            ASSERT_EQ(half->Height(), std::max(1, (size.h + 1) / 2));
            ASSERT_EQ(half->Kind(), PixelKind::RGBA);
            const int bpp = picture->BytesPerPixel();
            int mismatches = 0;
            for (int32 y = 0; y < half->Height(); ++y)
                for (int32 x = 0; x < half->Width(); ++x)
                    for (int c = 0; c < 4; ++c) {
                        uint32 sum = 0;
                        for (int32 r : {2 * y, std::min(2 * y + 1, size.h - 1)})
                            for (int32 q : {2 * x, std::min(2 * x + 1, size.w - 1)}) {
                                const uint8* p = picture->Row(r) + size_t(q) * bpp;
                                sum += c == 3 ? (bpp == 4 ? p[3] : 255) : bpp == 1 ? p[0] : p[c];
                            }
                        mismatches += half->Row(y)[x * 4 + c] != (sum + 2) / 4;
                    }
            EXPECT_EQ(mismatches, 0);
            std::unique_ptr<Picture> stepwise = std::move(half);
            for (int times = 2; times <= 4; ++times) {
                stepwise = HalveForScreen(*stepwise, 1);
                for (int threads : {1, 3}) {
                    auto fused = HalveForScreen(*picture, threads, times);
                    ASSERT_EQ(fused->Width(), stepwise->Width());
                    ASSERT_EQ(fused->Height(), stepwise->Height());
                    for (int32 y = 0; y < fused->Height(); ++y)
                        mismatches += std::memcmp(fused->Row(y), stepwise->Row(y), fused->RowBytes()) != 0;
                }
            }
            EXPECT_EQ(mismatches, 0);
        }
    }
}
