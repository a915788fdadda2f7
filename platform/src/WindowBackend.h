#pragma once
// WindowBackend: where a window's frame goes. The window calls it from its
// own thread (or with its lock held); a backend never calls back into the
// window except by posting messages to it.

#include <interface/Bitmap.h>
#include <interface/Rect.h>

class WindowBackend {
public:
    virtual ~WindowBackend() = default;
    virtual bool IsOffscreen() const = 0;
    // Frames are in the kit's pixels; the backend shows each as scale
    // screen pixels (SetScale, before Show; 1 unless set).
    virtual void SetScale(int32 scale) {}
    // frame: screen position and size of the content.
    virtual void Show(const char* title, BRect frame) = 0;
    virtual void Hide() = 0;
    virtual void SetTitle(const char* title) = 0;
    // The window changed its own size or place.
    virtual void SetFrame(BRect frame) = 0;
    // The frame (in screen pixels) was drawn; dirty is the part that
    // changed, in kit pixels.
    virtual void Present(const BBitmap* frame, BRect dirty) = 0;
    // The user may not make the content smaller than this (kit pixels).
    virtual void SetMinimumSize(int32 width, int32 height) {}
};
