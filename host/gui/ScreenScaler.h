#pragma once
// ScaleForScreen: the picture as the window's screen shows it. Fills target
// (B_RGBA32: blue, green, red, 255) with the part of the picture whose
// top-left pixel is (sourceLeft, sourceTop) and which spans sourceWidth x
// sourceHeight pixels, scaled to the target's size: each target pixel is the
// rounded average of the source pixels that fall on it (a box filter), and a
// pixel with alpha is shown over a grey checkerboard of 8-pixel squares. Only
// that part of the picture is read, so a view asks only for what it shows.
//
// The rows of the target are shared out over threads (as many as the process
// may use, when the picture part is large enough to gain from them), which
// are kept waiting between calls for one caller at a time (another caller
// meanwhile starts threads of its own); the pixels are the same for any
// count.
//
// Ownership: borrows both; the target must not be the picture's own bitmap.
// Threads: any thread; the picture must not change during the call.

#include "Picture.h"

#include <interface/Bitmap.h>

#include <memory>
#include <vector>

void ScaleForScreen(const Picture& picture, int32 sourceLeft, int32 sourceTop, int32 sourceWidth,
                    int32 sourceHeight, BBitmap* target);

// The same with at most `threads` threads (1: the calling thread only).
void ScaleForScreen(const Picture& picture, int32 sourceLeft, int32 sourceTop, int32 sourceWidth,
                    int32 sourceHeight, BBitmap* target, int threads);

// Which source pixels each target pixel of a screen scale averages. Target
// column left + i shows source columns [columnBegin[i], columnEnd[i]) and
// target row top + j source rows [rowBegin[j], rowEnd[j]); every block is at
// least one pixel and inside the picture. A pixel with alpha lies over the
// checkerboard at (x - checkerX, y - checkerY) for target pixel (x, y).
struct ScreenBlocks {
    std::vector<int32> columnBegin, columnEnd;
    std::vector<int32> rowBegin, rowEnd;
    int32 left = 0, top = 0;
    int32 checkerX = 0, checkerY = 0;
};

// Fills the target pixels that blocks names (and no others) as
// ScaleForScreen does, with at most `threads` threads.
void ScaleBlocksForScreen(const Picture& picture, const ScreenBlocks& blocks, BBitmap* target, int threads);

// The picture at half the size, RGBA (an odd last row or column averaged
// with itself), with at most `threads` threads; the same for any count.
// times (at least 1) halves that many times over in one pass, with the bytes of
// halving one level at a time but no picture stored between. No memory for
// the result: an invalid picture.
std::unique_ptr<Picture> HalveForScreen(const Picture& picture, int threads, int times = 1);
