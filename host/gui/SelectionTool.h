#pragma once
// SelectionTool: the rectangle of the picture the effect is limited to, as
// the user draws it with the mouse and adjusts it by its handles (the four
// corners and the middles of the four edges) or moves it by dragging inside.
// Edges are inclusive picture pixels, always inside the picture, as the run's
// "selection_rect" takes them.
//
// Points are in picture coordinates (floats; pixel (x, y) spans x..x+1).
// A plain value; no threads of its own.

#include "EffectRun.h"

#include <interface/Point.h>
#include <interface/Rect.h>

#include <optional>

class SelectionTool {
public:
    enum Part : uint32 {
        kNone = 0,
        kLeft = 1,
        kTop = 2,
        kRight = 4,
        kBottom = 8,
        kInside = 16,
    };

    void SetPictureSize(int32 width, int32 height);
    const std::optional<Selection>& Rect() const { return fRect; }
    // Clipped to the picture; an empty intersection clears it.
    void Set(const Selection& rect);
    void Clear();

    // Which part of the selection is at picture point p, within tolerance
    // picture pixels of an edge (kNone outside it).
    uint32 PartAt(BPoint p, float tolerance) const;

    // A drag: part kNone draws a new rectangle from p; another part moves
    // those edges (kInside: the whole rectangle). Update follows the
    // pointer; End finishes (a click without a drag leaves no selection).
    void Begin(BPoint p, uint32 part);
    void Update(BPoint p);
    void End();
    bool Dragging() const { return fDragging; }

private:
    static int64_t Pixel(float v, int32 size);

    int32 fWidth = 0;
    int32 fHeight = 0;
    std::optional<Selection> fRect;
    bool fDragging = false;
    uint32 fPart = kNone;
    BPoint fFrom;
    Selection fStart;  // the rectangle when the drag began
};
