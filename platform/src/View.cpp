/*
 * Keeps a tree of views, each with a frame in its parent's coordinates, and carries attachment,
 * layout, invalidation and drawing through it. A view reaches its window through fHost, which
 * AttachTree and DetachTree set and clear for a whole subtree; without it, focus calls and
 * invalidation do nothing. A frame change runs through SetFrame, which marks the old and new areas
 * and passes size changes to the children by way of ParentResized. Drawing calls build a fresh
 * painter from the view's state, clip it in PreparePainter, and tell the host about drawing done
 * outside an update.
 */
#include <interface/View.h>

#include <app/AppDefs.h>
#include <app/Message.h>
#include <interface/Bitmap.h>
#include <interface/Painter.h>
#include <interface/ViewHost.h>

#include <algorithm>
#include <cmath>
#include <cstring>

BView::BView(BRect frame, const char* name, uint32 resizingMode, uint32 flags)
    : BHandler(name),
      fFrame(frame),
      fResizingMode(resizingMode),
      fFlags(flags),
      fViewColor(make_color(255, 255, 255)),
      fHighColor(make_color(0, 0, 0)),
      fLowColor(make_color(255, 255, 255)),
      fFont(be_plain_font)
{
}

// The subclass part is gone by now, so the detach hooks that RemoveChild calls reach the empty
// base versions for this view, while its children still get their own. A subclass that needs its
// detach hooks must be removed before it is deleted. A top view has no parent and goes through
// DetachTree alone, without hooks.
BView::~BView()
{
    if (fParent)
        fParent->RemoveChild(this);
    else if (fHost)
        DetachTree();
    for (BView* child : fChildren) {
        // Cutting the link first keeps the child's destructor from calling RemoveChild, which
        // would erase from fChildren while this loop walks it.
        child->fParent = nullptr;
        child->SetNextHandler(nullptr);
        delete child;
    }
    fChildren.clear();
}

// Hooks.

void BView::MessageReceived(BMessage* message)
{
    // The wheel turns for whichever view around the pointer scrolls.
    if (message && message->what == B_MOUSE_WHEEL_CHANGED && fParent) {
        // Climbs from parent to parent until a class that handles the wheel itself takes it; at
        // the top view it falls through to BHandler.
        fParent->MessageReceived(message);
        return;
    }
    BHandler::MessageReceived(message);
}

void BView::AttachedToWindow() {}
void BView::AllAttached() {}
void BView::DetachedFromWindow() {}
void BView::AllDetached() {}
void BView::Draw(BRect) {}
void BView::DrawAfterChildren(BRect) {}
void BView::MouseDown(BPoint) {}
void BView::MouseUp(BPoint) {}
void BView::MouseMoved(BPoint, uint32, const BMessage*) {}

void BView::KeyDown(const char* bytes, int32 numBytes)
{
    if (!fHost || !bytes || numBytes < 1)
        return;
    if (bytes[0] != B_TAB) {
        fHost->KeyNotTaken(bytes, numBytes);
        return;
    }
    int32 modifiers = 0;
    if (BMessage* current = fHost->DispatchedMessage())
        current->FindInt32("modifiers", &modifiers);
    fHost->NavigateFocus((modifiers & B_SHIFT_KEY) == 0);
}

void BView::KeyUp(const char*, int32) {}
void BView::Pulse() {}
void BView::FrameMoved(BPoint) {}
void BView::FrameResized(float, float) {}
void BView::WindowActivated(bool) {}

bool BView::CancelTracking()
{
    return false;
}

// Focus.

void BView::MakeFocus(bool focus)
{
    if (!fHost)
        return;
    if (focus) {
        BView* old = fHost->FocusView();
        if (old == this)
            return;
        if (old)
            old->MakeFocus(false);
        fHost->SetFocusView(this);
    } else if (fHost->FocusView() == this) {
        fHost->SetFocusView(nullptr);
    }
}

bool BView::IsFocus() const
{
    return fHost && fHost->FocusView() == this;
}

void BView::SetToolTip(const char* text)
{
    fToolTip.SetTo(text ? text : "");
}

bool BView::AcceptsFocus() const
{
    return (fFlags & B_NAVIGABLE) != 0;
}

BWindow* BView::Window() const
{
    return fHost ? fHost->HostWindow() : nullptr;
}

// State.

void BView::SetViewColor(rgb_color color)
{
    if (fViewColor == color)
        return;
    fViewColor = color;
    Invalidate();
}

void BView::SetHighColor(rgb_color color)
{
    fHighColor = color;
}

void BView::SetLowColor(rgb_color color)
{
    fLowColor = color;
}

void BView::SetFont(const BFont* font, uint32 mask)
{
    if (font)
        fFont.SetTo(*font, mask);
}

void BView::GetFont(BFont* font) const
{
    if (font)
        *font = fFont;
}

void BView::SetFontSize(float size)
{
    fFont.SetSize(size);
}

void BView::GetFontHeight(font_height* height) const
{
    fFont.GetHeight(height);
}

void BView::SetFlags(uint32 flags)
{
    fFlags = flags;
}

void BView::SetResizingMode(uint32 mode)
{
    fResizingMode = mode;
}

void BView::Show()
{
    // Hiding is counted: after two calls of Hide it takes two of Show before the view appears. The
    // area is marked only on the step that reaches zero.
    fHideCount--;
    if (fHideCount == 0 && fParent)
        fParent->Invalidate(fFrame);
}

void BView::Hide()
{
    if (fHideCount == 0 && fParent)
        fParent->Invalidate(fFrame);
    fHideCount++;
    if (!fHost)
        return;
    // The focus may sit anywhere below this view, so the check climbs from the focus view to the
    // root rather than comparing it with this one.
    if (BView* focus = fHost->FocusView(); focus && !focus->IsVisibleInTree())
        focus->MakeFocus(false);
}

bool BView::IsHidden() const
{
    return fHideCount > 0;
}

bool BView::IsVisibleInTree() const
{
    for (const BView* v = this; v; v = v->fParent)
        if (v->fHideCount > 0)
            return false;
    return true;
}

// Geometry.

void BView::ResizeToPreferred()
{
    float width = fFrame.Width(), height = fFrame.Height();
    GetPreferredSize(&width, &height);
    ResizeTo(width, height);
}

void BView::GetPreferredSize(float* width, float* height)
{
    if (width)
        *width = fFrame.Width();
    if (height)
        *height = fFrame.Height();
}

BRect BView::Bounds() const
{
    return BRect(0, 0, fFrame.Width(), fFrame.Height());
}

void BView::ResizeTo(float width, float height)
{
    SetFrame(BRect(fFrame.left, fFrame.top, fFrame.left + width, fFrame.top + height));
}

void BView::ResizeBy(float dw, float dh)
{
    ResizeTo(fFrame.Width() + dw, fFrame.Height() + dh);
}

void BView::MoveTo(BPoint where)
{
    SetFrame(fFrame.OffsetToCopy(where.x, where.y));
}

void BView::MoveBy(float dx, float dy)
{
    SetFrame(fFrame.OffsetByCopy(dx, dy));
}

void BView::SetFrame(BRect frame)
{
    BRect old = fFrame;
    if (old == frame)
        return;
    if (fHost && fParent)
        fParent->Invalidate(old);
    fFrame = frame;
    float dw = frame.Width() - old.Width(), dh = frame.Height() - old.Height();
    if (dw != 0 || dh != 0) {
        // Children are laid out before FrameResized runs below, so the hook finds them in their
        // new places. This needs no host, so a detached tree keeps its layout in step too.
        for (BView* child : fChildren)
            child->ParentResized(dw, dh);
    }
    if (fHost) {
        if (fParent)
            fParent->Invalidate(frame);
        else
            Invalidate();
        if (fFlags & B_FRAME_EVENTS) {
            if (old.LeftTop() != frame.LeftTop())
                FrameMoved(frame.LeftTop());
            if (dw != 0 || dh != 0)
                FrameResized(frame.Width(), frame.Height());
        }
    }
}

// How an edge follows the parent: the share of the parent's change it moves by.
static float EdgeShare(uint32 rule)
{
    switch (rule) {
        case 3:  // bottom
        case 4:  // right
            return 1.0f;
        case 5:  // centre
            return 0.5f;
        default:  // top, left, none
            return 0.0f;
    }
}

// Each edge's rule takes four bits of the mode: top, left, bottom, right, from the highest down.
// If the parent grows 10 wider, rules 2 and 4 for left and right stretch the view by 10, 4 and 4
// move it by 10 at the same width, and 5 and 5 move it by 5.
void BView::ParentResized(float dw, float dh)
{
    uint32 mode = fResizingMode & 0xffff;
    BRect f = fFrame;
    f.left += dw * EdgeShare((mode >> 8) & 0xf);
    f.right += dw * EdgeShare(mode & 0xf);
    f.top += dh * EdgeShare((mode >> 12) & 0xf);
    f.bottom += dh * EdgeShare((mode >> 4) & 0xf);
    // A parent shrinking by 50 around a stretching view 30 wide would put the right edge 20 before
    // the left one; the view stops at width 0 instead.
    if (f.right < f.left)
        f.right = f.left;
    if (f.bottom < f.top)
        f.bottom = f.top;
    SetFrame(f);
}

// The tree.

void BView::AddChild(BView* child, BView* sibling)
{
    // A view in a window without a parent is the window's top view.
    if (!child || child == this || child->fParent || child->fHost)
        return;
    for (const BView* v = this; v; v = v->fParent)
        if (v == child)
            return;  // would make a cycle
    auto at = fChildren.end();
    if (sibling) {
        // A sibling that is not a child of this view cancels the whole call: nothing is added, and
        // the caller still holds the child.
        at = std::find(fChildren.begin(), fChildren.end(), sibling);
        if (at == fChildren.end())
            return;
    }
    fChildren.insert(at, child);
    child->fParent = this;
    child->SetNextHandler(this);
    if (fHost) {
        // The whole subtree gets its host before a hook runs, so a hook can already use Window()
        // and the views around it. AttachedToWindow then goes from parent to child, AllAttached
        // from child to parent.
        child->AttachTree(fHost);
        child->CallAttached();
        child->CallAllAttached();
        Invalidate(child->fFrame);
    }
}

// Takes the child out without deleting it, so the caller has to keep or delete it. Null or another
// view's child gives false.
bool BView::RemoveChild(BView* child)
{
    if (!child || child->fParent != this)
        return false;
    if (fHost) {
        // The area is marked and both rounds of hooks run while fHost is still set, so the hooks
        // can reach the window; DetachTree must come after them.
        Invalidate(child->fFrame);
        child->CallDetached();
        child->CallAllDetached();
        child->DetachTree();
    }
    fChildren.erase(std::find(fChildren.begin(), fChildren.end(), child));
    child->fParent = nullptr;
    child->SetNextHandler(nullptr);
    return true;
}

bool BView::RemoveSelf()
{
    return fParent ? fParent->RemoveChild(this) : false;
}

BView* BView::ChildAt(int32 index) const
{
    if (index < 0 || size_t(index) >= fChildren.size())
        return nullptr;
    return fChildren[size_t(index)];
}

BView* BView::NextSibling() const
{
    if (!fParent)
        return nullptr;
    auto& s = fParent->fChildren;
    auto it = std::find(s.begin(), s.end(), this);
    return (it == s.end() || it + 1 == s.end()) ? nullptr : *(it + 1);
}

BView* BView::PreviousSibling() const
{
    if (!fParent)
        return nullptr;
    auto& s = fParent->fChildren;
    auto it = std::find(s.begin(), s.end(), this);
    return (it == s.end() || it == s.begin()) ? nullptr : *(it - 1);
}

// Searches depth first, starting with this view itself: with duplicate names, the first one met in
// child order wins.
BView* BView::FindView(const char* name) const
{
    if (name && std::strcmp(Name(), name) == 0)
        return const_cast<BView*>(this);
    for (BView* child : fChildren)
        if (BView* found = child->FindView(name))
            return found;
    return nullptr;
}

void BView::AttachTree(ViewHost* host)
{
    fHost = host;
    host->ViewAttached(this);
    for (BView* child : fChildren)
        child->AttachTree(host);
}

// Works from the leaves up and clears fHost only after the host has been told, so during
// ViewDetached the view still has its host.
void BView::DetachTree()
{
    for (BView* child : fChildren)
        child->DetachTree();
    if (fHost)
        fHost->ViewDetached(this);
    fHost = nullptr;
}

void BView::CallAttached()
{
    AttachedToWindow();
    // A hook may add or remove children: ask for the count each time.
    for (int32 i = 0; i < CountChildren(); i++)
        ChildAt(i)->CallAttached();
}

void BView::CallAllAttached()
{
    for (int32 i = 0; i < CountChildren(); i++)
        ChildAt(i)->CallAllAttached();
    AllAttached();
}

void BView::CallDetached()
{
    DetachedFromWindow();
    for (int32 i = 0; i < CountChildren(); i++)
        ChildAt(i)->CallDetached();
}

void BView::CallAllDetached()
{
    for (int32 i = 0; i < CountChildren(); i++)
        ChildAt(i)->CallAllDetached();
    AllDetached();
}

// Coordinates.

BPoint BView::ConvertToParent(BPoint p) const
{
    return p + fFrame.LeftTop();
}

BPoint BView::ConvertFromParent(BPoint p) const
{
    return p - fFrame.LeftTop();
}

BRect BView::ConvertToParent(BRect r) const
{
    return r.OffsetByCopy(fFrame.left, fFrame.top);
}

BRect BView::ConvertFromParent(BRect r) const
{
    return r.OffsetByCopy(-fFrame.left, -fFrame.top);
}

// Adds up the frame corners to the root, the top view's own included. With this view at (10, 20)
// in a parent at (5, 5) under a top view at (0, 0), the point (1, 1) becomes (16, 26).
BPoint BView::ConvertToWindow(BPoint p) const
{
    for (const BView* v = this; v; v = v->fParent)
        p += v->fFrame.LeftTop();
    return p;
}

BPoint BView::ConvertFromWindow(BPoint p) const
{
    for (const BView* v = this; v; v = v->fParent)
        p -= v->fFrame.LeftTop();
    return p;
}

BRect BView::ConvertToWindow(BRect r) const
{
    BPoint o = ConvertToWindow(BPoint(0, 0));
    return r.OffsetByCopy(o.x, o.y);
}

BRect BView::ConvertFromWindow(BRect r) const
{
    BPoint o = ConvertToWindow(BPoint(0, 0));
    return r.OffsetByCopy(-o.x, -o.y);
}

// Cuts the bounds by each ancestor's in turn, so a view partly outside its parent gives only the
// part inside. Hidden views and siblings lying on top are not considered; Invalidate and
// PreparePainter test IsVisibleInTree themselves.
BRect BView::VisibleInWindow() const
{
    BRect r = ConvertToWindow(Bounds());
    for (const BView* v = fParent; v; v = v->fParent)
        r = r & v->ConvertToWindow(v->Bounds());
    return r;
}

// Drawing.

void BView::Invalidate(BRect rect)
{
    // Nothing is marked while the view or an ancestor is hidden; the Show that ends the hiding
    // marks the whole frame, so the change still gets painted.
    if (!fHost || !IsVisibleInTree())
        return;
    fHost->InvalidateRect(ConvertToWindow(rect) & VisibleInWindow());
}

void BView::Invalidate()
{
    Invalidate(Bounds());
}

BBitmap* BView::DrawTarget() const
{
    if (fTargetBitmap)
        return fTargetBitmap;
    return fHost ? fHost->DrawTarget() : nullptr;
}

// Hands out the bitmap to a caller that writes pixels itself. Both results are in pixels: at scale
// 2 a corner of (10, 20) gives (20, 40). On null, neither can be relied on.
BBitmap* BView::ScreenFrame(BPoint* origin, BRect* writable) const
{
    BBitmap* target = DrawTarget();
    if (!target)
        return nullptr;
    Painter painter(target);
    if (!PreparePainter(&painter))
        return nullptr;
    const float scale = float(ScreenScale());
    const BPoint corner = fTargetBitmap ? BPoint(0, 0) : ConvertToWindow(BPoint(0, 0));
    *origin = BPoint(corner.x * scale, corner.y * scale);
    *writable = painter.Clip();
    Drawn(painter);
    return target;
}

// The area is in window coordinates, since PreparePainter clips with it on top of VisibleInWindow.
// Until EndUpdate, Drawn reports nothing.
void BView::BeginUpdate(BRect area)
{
    fInUpdate = true;
    fUpdateRect = area;
}

void BView::EndUpdate()
{
    fInUpdate = false;
}

int32 BView::ScreenScale() const
{
    if (fTargetBitmap)
        return fTargetScale;
    return fHost ? fHost->ScreenScale() : 1;
}

bool BView::PreparePainter(Painter* painter) const
{
    if (!painter->IsValid())
        return false;
    const int32 scale = ScreenScale();
    BPoint origin(0, 0);
    if (fTargetBitmap) {
        // Drawing into a bitmap ignores hiding and ancestors: the clip is the view's full bounds,
        // with its corner at (0, 0).
        painter->SetClip(Painter::ToPixels(Bounds(), scale));
    } else {
        if (!IsVisibleInTree())
            return false;
        origin = ConvertToWindow(BPoint(0, 0));
        painter->SetClip(Painter::ToPixels(VisibleInWindow(), scale));
        if (fInUpdate)
            painter->ClipTo(Painter::ToPixels(fUpdateRect, scale));
    }
    // Coordinates count as pixels in this mode, so the painter stops scaling and the origin is
    // scaled instead: (15, 5) at scale 2 becomes (30, 10).
    if (fScreenPixels) {
        painter->SetScale(1);
        painter->SetOrigin(BPoint(origin.x * float(scale), origin.y * float(scale)));
    } else {
        painter->SetScale(scale);
        painter->SetOrigin(origin);
    }
    painter->SetHighColor(fHighColor);
    painter->SetLowColor(fLowColor);
    painter->SetDrawingMode(fDrawingMode);
    painter->SetPenSize(fPenSize);
    return painter->Clip().IsValid();
}

void BView::Drawn(const Painter& painter) const
{
    // What gets reported is the painter's clip, turned back from pixels, and not the outline of
    // the shape drawn.
    if (!fTargetBitmap && !fInUpdate && fHost)
        fHost->DrawnOutsideUpdate(Painter::FromPixels(painter.Clip(), ScreenScale()));
}

// Each drawing call makes its painter, draws and reports what it touched.
#define BVIEW_PAINT(call)                       \
    do {                                        \
        BBitmap* target = DrawTarget();         \
        if (!target)                            \
            return;                             \
        Painter painter(target);                \
        if (!PreparePainter(&painter))          \
            return;                             \
        painter.call;                           \
        Drawn(painter);                         \
    } while (0)

void BView::FillRect(BRect rect, const pattern& p)
{
    BVIEW_PAINT(FillRect(rect, p));
}

void BView::StrokeRect(BRect rect, const pattern& p)
{
    BVIEW_PAINT(StrokeRect(rect, p));
}

void BView::StrokeLine(BPoint start, BPoint end, const pattern& p)
{
    // Set ahead of BVIEW_PAINT, whose return statements leave this method when there is nothing to
    // draw on; the pen moves even then.
    fPen = end;
    BVIEW_PAINT(StrokeLine(start, end, p));
}

void BView::StrokeLine(BPoint end, const pattern& p)
{
    // The start is passed by value, so it stays the old pen position although the call sets fPen
    // first.
    StrokeLine(fPen, end, p);
}

void BView::FillTriangle(BPoint a, BPoint b, BPoint c, const pattern& p)
{
    BVIEW_PAINT(FillTriangle(a, b, c, p));
}

void BView::StrokeTriangle(BPoint a, BPoint b, BPoint c, const pattern& p)
{
    BVIEW_PAINT(StrokeTriangle(a, b, c, p));
}

void BView::FillEllipse(BRect rect, const pattern& p)
{
    BVIEW_PAINT(FillEllipse(rect, p));
}

void BView::StrokeEllipse(BRect rect, const pattern& p)
{
    BVIEW_PAINT(StrokeEllipse(rect, p));
}

void BView::DrawString(const char* text, BPoint where, const escapement_delta* delta)
{
    DrawString(text, text ? int32(std::strlen(text)) : 0, where, delta);
}

void BView::DrawString(const char* text, int32 length, BPoint where, const escapement_delta*)
{
    if (!text || length <= 0)
        return;
    // The pen goes to the end of the text on its baseline, so the DrawString without a point
    // carries on from there.
    fPen = BPoint(where.x + fFont.StringWidth(text, length), where.y);
    BVIEW_PAINT(DrawString(fFont, text, length, where));
}

void BView::DrawScreenBitmap(const BBitmap* bitmap, BPoint where)
{
    if (bitmap)
        BVIEW_PAINT(DrawPixels(bitmap, bitmap->Bounds(), where));
}

void BView::DrawString(const char* text, const escapement_delta* delta)
{
    DrawString(text, fPen, delta);
}

void BView::DrawBitmap(const BBitmap* bitmap, BPoint where)
{
    if (bitmap)
        DrawBitmap(bitmap, bitmap->Bounds(), where);
}

void BView::DrawBitmap(const BBitmap* bitmap, BRect sourceRect, BPoint where)
{
    BVIEW_PAINT(DrawBitmap(bitmap, sourceRect, where));
}

#undef BVIEW_PAINT

float BView::StringWidth(const char* text) const
{
    return fFont.StringWidth(text);
}

float BView::StringWidth(const char* text, int32 length) const
{
    return fFont.StringWidth(text, length);
}

// Mouse.

void BView::GetMouse(BPoint* where, uint32* buttons, bool) const
{
    // Without a host the pointer is given as (0, 0) with no buttons, so the caller's variables are
    // set either way.
    if (!fHost) {
        if (where)
            *where = BPoint(0, 0);
        if (buttons)
            *buttons = 0;
        return;
    }
    if (where)
        *where = ConvertFromWindow(fHost->MousePosition());
    if (buttons)
        *buttons = fHost->MouseButtons();
}

void BView::SetMouseEventMask(uint32 mask, uint32)
{
    fEventMask = mask;
    // Capture is asked for only at the moment of the call: on a view without a host, this just
    // stores the mask.
    if (fHost && (mask & B_POINTER_EVENTS))
        fHost->CaptureMouse(this);
}
