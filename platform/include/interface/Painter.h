#pragma once
// Painter: software drawing into a 32-bit BBitmap (B_RGBA32 or B_RGB32: bytes
// blue, green, red, alpha in memory). Every view draws through one, so any
// view can be drawn offscreen and checked pixel by pixel.
//
// Coordinates follow the kit's convention: integer coordinates are pixel
// centres and rectangles include both edges, so FillRect((0, 0, 9, 9)) covers
// 10 x 10 pixels. An origin is added to every coordinate, and nothing is
// written outside the clip rectangle (in bitmap pixels) or the bitmap.
//
// A scale (a whole number of bitmap pixels per drawing unit, 1 unless set)
// draws the same figures larger for a screen of more pixels: the unit pixel
// (x, y) covers the bitmap pixels [x * s, x * s + s - 1] each way, pens are s
// times as wide, lines, triangles and ellipses are drawn at the bitmap's own
// resolution, text at s times its font's size (sharp, not enlarged), and a
// bitmap's pixels become s x s blocks, unless DrawPixels copies them one to
// one. At scale 1 every figure lands exactly as without a scale.
//
// The painter borrows its bitmap; it keeps no other resources, so it is cheap
// to make one per drawing call. A painter over a bitmap of another format, or
// an invalid one, draws nothing. One thread at a time.

#include <interface/Bitmap.h>
#include <interface/Font.h>
#include <interface/InterfaceDefs.h>
#include <interface/Point.h>
#include <interface/Rect.h>

class B_EXPORT Painter {
public:
    explicit Painter(BBitmap* target);

    BBitmap* Target() const { return fTarget; }
    bool IsValid() const { return fBits != nullptr; }

    // Bitmap pixels per drawing unit, at least 1 (see the class comment).
    void SetScale(int32 scale) { fScale = scale < 1 ? 1 : scale; }
    int32 Scale() const { return fScale; }
    // The bitmap pixels a rectangle of drawing units covers at scale (no
    // origin added; fractional edges are rounded inwards, as a clip's are).
    static BRect ToPixels(BRect rect, int32 scale);
    // The drawing units a rectangle of bitmap pixels touches (rounded out).
    static BRect FromPixels(BRect pixels, int32 scale);

    // Added to every coordinate given to the drawing operations.
    void SetOrigin(BPoint origin) { fOrigin = origin; }
    BPoint Origin() const { return fOrigin; }
    // Clip rectangle in bitmap pixels (not moved by the origin); always kept
    // inside the bitmap. ClipTo narrows it.
    void SetClip(BRect clip);
    void ClipTo(BRect clip);
    BRect Clip() const;

    void SetHighColor(rgb_color color) { fHigh = color; }
    rgb_color HighColor() const { return fHigh; }
    void SetLowColor(rgb_color color) { fLow = color; }
    rgb_color LowColor() const { return fLow; }
    void SetDrawingMode(drawing_mode mode) { fMode = mode; }
    drawing_mode DrawingMode() const { return fMode; }
    // Width of stroked lines, at least 1.
    void SetPenSize(float size) { fPenSize = size < 1 ? 1 : size; }
    float PenSize() const { return fPenSize; }

    void FillRect(BRect rect, const pattern& p = B_SOLID_HIGH);
    void StrokeRect(BRect rect, const pattern& p = B_SOLID_HIGH);
    // Both end points are drawn.
    void StrokeLine(BPoint start, BPoint end, const pattern& p = B_SOLID_HIGH);
    // Pixels whose centres lie inside the triangle or on its edges.
    void FillTriangle(BPoint a, BPoint b, BPoint c, const pattern& p = B_SOLID_HIGH);
    void StrokeTriangle(BPoint a, BPoint b, BPoint c, const pattern& p = B_SOLID_HIGH);
    void FillEllipse(BRect rect, const pattern& p = B_SOLID_HIGH);
    void StrokeEllipse(BRect rect, const pattern& p = B_SOLID_HIGH);

    // Anti-aliased UTF-8 text in the high colour, blended by glyph coverage.
    // The baseline passes through where.y: the lowest row of a letter without
    // descender is that row. Returns the x where the next glyph would start.
    float DrawString(const BFont& font, const char* text, int32 length, BPoint where);

    // Copies source's pixels (32-bit formats), from sourceRect in the source
    // to destination (its top-left) in this painter's coordinates; with
    // B_OP_ALPHA they are blended by their alpha.
    void DrawBitmap(const BBitmap* source, BRect sourceRect, BPoint destination);
    // The same, one source pixel to one bitmap pixel at any scale: for what
    // must be shown pixel for pixel (a picture at 100 %). destination's unit
    // pixel gets the source's top-left pixel in its top-left bitmap pixel.
    void DrawPixels(const BBitmap* source, BRect sourceRect, BPoint destination);

    // The pixel at bitmap coordinates (x, y), or transparent black outside.
    rgb_color PixelAt(int32 x, int32 y) const;

private:
    // The first and last bitmap pixel of the unit pixel at v (origin added).
    int32 First(float v) const;
    int32 Last(float v) const;
    void CopyBitmap(const BBitmap* source, BRect sourceRect, int32 dx0, int32 dy0, int32 repeat);
    void Plot(int32 x, int32 y, const pattern& p);
    void Blend(int32 x, int32 y, rgb_color color, uint8 coverage);
    void Span(int32 x0, int32 x1, int32 y, const pattern& p);

    BBitmap* fTarget;
    uint8* fBits = nullptr;
    int32 fBytesPerRow = 0;
    int32 fWidth = 0;
    int32 fHeight = 0;
    BPoint fOrigin;
    int32 fClipLeft = 0;
    int32 fClipTop = 0;
    int32 fClipRight = -1;
    int32 fClipBottom = -1;
    rgb_color fHigh = {0, 0, 0, 255};
    rgb_color fLow = {255, 255, 255, 255};
    drawing_mode fMode = B_OP_COPY;
    float fPenSize = 1;
    int32 fScale = 1;
};
