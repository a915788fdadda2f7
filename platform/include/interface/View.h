#pragma once
// BView: a rectangle of a window that draws itself and receives input.
//
// A view has a frame in its parent's coordinates and bounds in its own, which
// always start at (0, 0). Views form a tree; a view owns its children and
// deletes them when it is deleted (a child still attached is removed first).
// A window attaches the whole tree: every view becomes a handler of the
// window's looper, so invokers can target views, and its hooks run in the
// window's thread.
//
// Drawing goes through a Painter over a bitmap, clipped to the view (and its
// ancestors). Inside Draw() it lands in the window's frame and is clipped to
// the area being updated; outside Draw() it lands there at once (and is shown
// on the next presentation). A view that is neither in a window nor drawing
// into a bitmap of its own draws nothing. The view colour is filled before
// Draw() for every view, with or without B_WILL_DRAW, unless it is
// B_TRANSPARENT_COLOR or the view has B_FILLS_OWN_BACKGROUND (its Draw()
// covers all of it; a view of either kind whose colour is not transparent
// spares its parent the fill under it).
//
// Coordinates are the kit's pixels. A window on a screen of many pixels
// draws at a scale (ScreenScale(): screen pixels per kit pixel): the same
// figures, twice as large at 2, with text rendered at the larger size. What
// must be shown pixel for pixel (a picture) goes through DrawScreenBitmap, or
// is drawn in screen pixels (SetDrawInScreenPixels).
//
// Threads: a view in a window is used in the window's thread, or by a thread
// that holds the window's lock. A view outside any window belongs to whoever
// made it.

#include <app/Handler.h>
#include <interface/Font.h>
#include <interface/InterfaceDefs.h>
#include <interface/Point.h>
#include <interface/Rect.h>
#include <support/String.h>

#include <memory>
#include <vector>

class BBitmap;
class BMessage;
class BWindow;
class Painter;
class ViewHost;

// Extra flag of SetMouseEventMask: keep sending mouse events to this view
// until the buttons are released, wherever the pointer goes.
enum : uint32 {
    B_POINTER_EVENTS = 0x00000001,
    B_KEYBOARD_EVENTS = 0x00000002,
};

// Used by BView::DrawString to spread glyphs; recorded for callers that pass
// it, not applied.
struct escapement_delta {
    float nonspace;
    float space;
};

class B_EXPORT BView : public BHandler {
public:
    BView(BRect frame, const char* name, uint32 resizingMode, uint32 flags);
    ~BView() override;

    // Hooks, all in the window's thread. The defaults do nothing, except
    // where said.
    void MessageReceived(BMessage* message) override;
    // After the view (and its whole subtree) joined a window: parents first.
    virtual void AttachedToWindow();
    // After every view of the subtree had AttachedToWindow: children first.
    virtual void AllAttached();
    virtual void DetachedFromWindow();
    virtual void AllDetached();
    // updateRect: the part to redraw, in the view's coordinates.
    virtual void Draw(BRect updateRect);
    virtual void DrawAfterChildren(BRect updateRect);
    // where: in the view's coordinates. The mouse message being handled is
    // Window()->CurrentMessage() ("buttons", "modifiers", "clicks", "when").
    virtual void MouseDown(BPoint where);
    virtual void MouseUp(BPoint where);
    virtual void MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage);
    // bytes: UTF-8 text of one key (a key code of InterfaceDefs.h for keys
    // without text). The default moves the keyboard focus on B_TAB (backwards
    // with shift) and hands any other key back to the window (default button,
    // shortcuts, see BWindow): an override calls it for the keys it leaves.
    virtual void KeyDown(const char* bytes, int32 numBytes);
    virtual void KeyUp(const char* bytes, int32 numBytes);
    // At the window's pulse rate, for views with B_PULSE_NEEDED.
    virtual void Pulse();
    // With B_FRAME_EVENTS: after the frame moved (new left-top, parent's
    // coordinates) or changed size (new width and height).
    virtual void FrameMoved(BPoint newPosition);
    virtual void FrameResized(float newWidth, float newHeight);
    virtual void WindowActivated(bool active);
    // Escape while this view holds the mouse with a button down (a drag
    // under way): put back what the drag changed and follow the mouse no
    // more until the buttons are released, which then does nothing. True
    // when there was a drag to cancel; the default has none.
    virtual bool CancelTracking();

    // Takes (or gives up) the window's keyboard focus. Overrides call this.
    virtual void MakeFocus(bool focus = true);
    bool IsFocus() const;
    // Whether keyboard navigation (Tab) may give this view the focus. The
    // default: B_NAVIGABLE is set. Controls also ask to be enabled.
    virtual bool AcceptsFocus() const;

    // Text the window shows near the pointer when it rests on the view (or
    // on a child without a tooltip of its own); empty: none.
    void SetToolTip(const char* text);
    const char* ToolTipText() const { return fToolTip.String(); }

    virtual void SetViewColor(rgb_color color);
    void SetViewColor(uint8 r, uint8 g, uint8 b, uint8 a = 255) { SetViewColor(make_color(r, g, b, a)); }
    rgb_color ViewColor() const { return fViewColor; }
    virtual void SetHighColor(rgb_color color);
    void SetHighColor(uint8 r, uint8 g, uint8 b, uint8 a = 255) { SetHighColor(make_color(r, g, b, a)); }
    rgb_color HighColor() const { return fHighColor; }
    virtual void SetLowColor(rgb_color color);
    void SetLowColor(uint8 r, uint8 g, uint8 b, uint8 a = 255) { SetLowColor(make_color(r, g, b, a)); }
    rgb_color LowColor() const { return fLowColor; }

    // Copies the parts of font named by mask (B_FONT_ALL: all of it).
    virtual void SetFont(const BFont* font, uint32 mask = B_FONT_ALL);
    void GetFont(BFont* font) const;
    void SetFontSize(float size);
    void GetFontHeight(font_height* height) const;

    virtual void SetFlags(uint32 flags);
    uint32 Flags() const { return fFlags; }
    virtual void SetResizingMode(uint32 mode);
    uint32 ResizingMode() const { return fResizingMode; }

    virtual void Show();
    virtual void Hide();
    bool IsHidden() const;

    // Sizes the view to GetPreferredSize, keeping its left-top corner.
    virtual void ResizeToPreferred();
    // The size the view would like; the default is its current size.
    virtual void GetPreferredSize(float* width, float* height);

    // Frame in the parent's coordinates (the window's for a top view).
    BRect Frame() const { return fFrame; }
    // (0, 0, width, height).
    BRect Bounds() const;
    // Both keep the left-top corner; the bounds keep their origin at (0, 0).
    void ResizeTo(float width, float height);
    void ResizeBy(float dw, float dh);
    void MoveTo(BPoint where);
    void MoveTo(float x, float y) { MoveTo(BPoint(x, y)); }
    void MoveBy(float dx, float dy);

    // The tree. AddChild takes ownership of child and puts it before sibling
    // (null: after the existing children); a child that has a parent, or a
    // sibling that is not a child of this view, is refused. RemoveChild gives
    // ownership back to the caller.
    void AddChild(BView* child, BView* sibling = nullptr);
    bool RemoveChild(BView* child);
    bool RemoveSelf();
    int32 CountChildren() const { return int32(fChildren.size()); }
    BView* ChildAt(int32 index) const;
    BView* NextSibling() const;
    BView* PreviousSibling() const;
    BView* Parent() const { return fParent; }
    BWindow* Window() const;
    // This view or the first view below it with that name.
    BView* FindView(const char* name) const;

    BPoint ConvertToParent(BPoint point) const;
    BPoint ConvertFromParent(BPoint point) const;
    BRect ConvertToParent(BRect rect) const;
    BRect ConvertFromParent(BRect rect) const;
    // To and from the coordinates of the window's frame.
    BPoint ConvertToWindow(BPoint point) const;
    BPoint ConvertFromWindow(BPoint point) const;
    BRect ConvertToWindow(BRect rect) const;
    BRect ConvertFromWindow(BRect rect) const;

    // Asks the window to redraw that part of the view (all of it without an
    // argument) soon, in its thread. Does nothing outside a window.
    void Invalidate(BRect rect);
    void Invalidate();

    // Screen pixels per kit pixel where the view draws: its window's scale
    // (or its own bitmap's, see SetDrawTarget); 1 elsewhere.
    int32 ScreenScale() const;
    // While on, the drawing calls take screen pixels: coordinates are the
    // view's own times ScreenScale(), pen sizes and font sizes are screen
    // pixels. For marks that must line up with a picture shown pixel for
    // pixel. Off by default.
    void SetDrawInScreenPixels(bool on) { fScreenPixels = on; }
    bool DrawsInScreenPixels() const { return fScreenPixels; }

    // Pen and mode for the drawing calls.
    void SetDrawingMode(drawing_mode mode) { fDrawingMode = mode; }
    drawing_mode DrawingMode() const { return fDrawingMode; }
    void SetPenSize(float size) { fPenSize = size < 1 ? 1 : size; }
    float PenSize() const { return fPenSize; }
    void MovePenTo(BPoint where) { fPen = where; }
    void MovePenTo(float x, float y) { fPen = BPoint(x, y); }
    void MovePenBy(float dx, float dy) { fPen.x += dx; fPen.y += dy; }
    BPoint PenLocation() const { return fPen; }

    // Drawing, in the view's coordinates (see the class comment).
    void FillRect(BRect rect, const pattern& p = B_SOLID_HIGH);
    void StrokeRect(BRect rect, const pattern& p = B_SOLID_HIGH);
    void StrokeLine(BPoint start, BPoint end, const pattern& p = B_SOLID_HIGH);
    // From the pen to end; the pen moves to end.
    void StrokeLine(BPoint end, const pattern& p = B_SOLID_HIGH);
    void FillTriangle(BPoint a, BPoint b, BPoint c, const pattern& p = B_SOLID_HIGH);
    void StrokeTriangle(BPoint a, BPoint b, BPoint c, const pattern& p = B_SOLID_HIGH);
    void FillEllipse(BRect rect, const pattern& p = B_SOLID_HIGH);
    void StrokeEllipse(BRect rect, const pattern& p = B_SOLID_HIGH);
    // Text in the high colour and the view's font, with the baseline through
    // where (at the pen without a point); the pen moves to the text's end.
    void DrawString(const char* text, BPoint where, const escapement_delta* delta = nullptr);
    void DrawString(const char* text, int32 length, BPoint where, const escapement_delta* delta = nullptr);
    void DrawString(const char* text, const escapement_delta* delta = nullptr);
    void DrawBitmap(const BBitmap* bitmap, BPoint where);
    void DrawBitmap(const BBitmap* bitmap, BRect sourceRect, BPoint where);
    // A bitmap whose pixels are the screen's: one bitmap pixel to one screen
    // pixel at any scale, its top-left at where (view coordinates).
    void DrawScreenBitmap(const BBitmap* bitmap, BPoint where);
    // Width of text in the view's font.
    float StringWidth(const char* text) const;
    float StringWidth(const char* text, int32 length) const;

    // The pointer in the view's coordinates and the buttons held, as the
    // window last saw them.
    void GetMouse(BPoint* where, uint32* buttons, bool checkMessageQueue = true) const;
    // With B_POINTER_EVENTS, mouse events keep coming to this view until the
    // buttons are released. (A view that gets a MouseDown has this already.)
    void SetMouseEventMask(uint32 mask, uint32 options = 0);

protected:
    // The window as this view may reach it; null outside a window.
    ViewHost* Host() const { return fHost; }
    // For a view that writes screen pixels straight into what it draws on
    // (a picture shown pixel for pixel, with no bitmap of its own to copy
    // from): that bitmap (B_RGBA32, screen pixels), where the view's (0, 0)
    // lands in it, and the part of it the view may write now (its visible
    // part, within the update under way), as the drawing calls would clip.
    // Null when nothing of the view can be drawn. What is written there is
    // presented as the drawing calls' is.
    BBitmap* ScreenFrame(BPoint* origin, BRect* writable) const;
    // Makes the drawing calls of a view outside any window land in bitmap
    // (borrowed; null: draw nothing), with the view's bounds on the bitmap's
    // origin, scale bitmap pixels to a kit pixel.
    void SetDrawTarget(BBitmap* bitmap, int32 scale = 1)
    {
        fTargetBitmap = bitmap;
        fTargetScale = scale < 1 ? 1 : scale;
    }

private:
    // The window attaches its top view, its canvas draws the tree and its
    // mouse router asks what part of a view can be seen; nothing else of a
    // view's insides.
    friend class BWindow;
    friend class MouseRouter;
    friend class WindowCanvas;

    void AttachTree(ViewHost* host);
    void DetachTree();
    void CallAttached();
    void CallAllAttached();
    void CallDetached();
    void CallAllDetached();
    void ParentResized(float dw, float dh);
    void SetFrame(BRect frame);
    // Where drawing calls go (the window's frame or the view's own bitmap),
    // or null when there is nowhere to draw.
    BBitmap* DrawTarget() const;
    // Sets up painter for a drawing call; false when nothing can be seen.
    bool PreparePainter(Painter* painter) const;
    // The part of the view that can be seen, in window coordinates.
    BRect VisibleInWindow() const;
    // Whether the view and all its ancestors are shown.
    bool IsVisibleInTree() const;
    // The window draws the view: drawing is clipped to area (window
    // coordinates) until EndUpdate.
    void BeginUpdate(BRect area);
    void EndUpdate();
    // After a drawing call outside an update: the window must present it.
    void Drawn(const Painter& painter) const;

    BRect fFrame;
    uint32 fResizingMode;
    uint32 fFlags;
    BView* fParent = nullptr;
    ViewHost* fHost = nullptr;
    std::vector<BView*> fChildren;
    rgb_color fViewColor;
    rgb_color fHighColor;
    rgb_color fLowColor;
    BFont fFont;
    drawing_mode fDrawingMode = B_OP_COPY;
    float fPenSize = 1;
    BPoint fPen;
    int32 fHideCount = 0;
    uint32 fEventMask = 0;
    // Set while the window draws this view: the update area, in window
    // coordinates, that drawing is clipped to.
    bool fInUpdate = false;
    BRect fUpdateRect;
    // A bitmap this view draws into instead of a window (SetDrawTarget);
    // borrowed.
    BBitmap* fTargetBitmap = nullptr;
    int32 fTargetScale = 1;
    bool fScreenPixels = false;
    BString fToolTip;
};
