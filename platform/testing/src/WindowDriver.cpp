// The window's test driver: reading the frame back, saving it as PNG, and
// injecting input. These are BWindow's own members, kept out of
// libplatform.so (and its link to libspng) in the platform_testing library.

#include <interface/Window.h>

#include <app/AppDefs.h>
#include <app/Message.h>
#include <interface/Bitmap.h>
#include <kernel/OS.h>
#include <testing/PNG.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace {

BMessage* MouseMessage(uint32 what, BPoint where, uint32 buttons, int32 clicks, uint32 modifiers = 0)
{
    auto* m = new BMessage(what);
    m->AddPoint("where", where);
    m->AddInt32("buttons", int32(buttons));
    m->AddInt32("modifiers", int32(modifiers));
    m->AddInt32("clicks", clicks);
    m->AddInt64("when", system_time());
    return m;
}

}  // namespace

// Holds the window's lock for the whole copy, so that drawing done under that lock cannot change
// the frame midway. Gives null when there is no drawn frame; otherwise the caller owns the bitmap
// and must check IsValid, as its pixels may not have been allocated.
BBitmap* BWindow::CopyFrame() const
{
    auto* self = const_cast<BWindow*>(this);
    self->Lock();
    BBitmap* copy = nullptr;
    if (const BBitmap* frame = self->DrawnFrame()) {
        copy = new BBitmap(frame->Bounds(), B_RGBA32);
        if (copy->IsValid()) {
            // Copied row by row, each side stepping by its own BytesPerRow, so the two bitmaps
            // need not share a row length.
            for (int32 y = 0; y < copy->Height(); y++)
                std::memcpy(static_cast<uint8*>(copy->Bits()) + ptrdiff_t(y) * copy->BytesPerRow(),
                            static_cast<const uint8*>(frame->Bits()) + ptrdiff_t(y) * frame->BytesPerRow(),
                            size_t(copy->Width()) * 4);
        }
    }
    self->Unlock();
    return copy;
}

status_t BWindow::SaveFrame(const char* path) const
{
    std::unique_ptr<BBitmap> frame(CopyFrame());
    // Having no frame yet gives the same status as a failed copy.
    if (!frame || !frame->IsValid())
        return B_NO_MEMORY;
    return save_png(frame.get(), path);
}

status_t BWindow::InjectMouseDown(BPoint where, uint32 buttons, int32 clicks, uint32 modifiers)
{
    // Remembered for InjectMouseMoved, which puts these buttons in its messages until
    // InjectMouseUp clears them.
    fInjectedButtons.store(buttons);
    return PostOwnedMessage(MouseMessage(B_MOUSE_DOWN, where, buttons, clicks, modifiers));
}

status_t BWindow::InjectMouseUp(BPoint where)
{
    fInjectedButtons.store(0);
    return PostOwnedMessage(MouseMessage(B_MOUSE_UP, where, 0, 1));
}

status_t BWindow::InjectMouseMoved(BPoint where)
{
    // A move between an injected down and up is a drag.
    return PostOwnedMessage(MouseMessage(B_MOUSE_MOVED, where, fInjectedButtons.load(), 0));
}

status_t BWindow::InjectClick(BPoint where)
{
    // The release is posted only when the press was, so a failed press is not followed by a stray
    // release.
    status_t status = InjectMouseDown(where);
    if (status != B_OK)
        return status;
    return InjectMouseUp(where);
}

status_t BWindow::InjectKeyDown(const char* bytes, uint32 modifiers, int32 key)
{
    if (!bytes || !*bytes)
        return B_BAD_VALUE;
    auto* m = new BMessage(B_KEY_DOWN);
    m->AddString("bytes", bytes);
    m->AddInt32("key", key);
    m->AddInt32("modifiers", int32(modifiers));
    m->AddInt64("when", system_time());
    return PostOwnedMessage(m);
}

// Posts one key-down per UTF-8 character, in order. It stops at the first failure; characters
// posted before it are not taken back.
status_t BWindow::InjectText(const char* text)
{
    if (!text)
        return B_BAD_VALUE;
    size_t length = std::strlen(text);
    for (size_t i = 0; i < length;) {
        auto c = uint8(text[i]);
        // The lead byte gives the character's length: in "aé" the bytes are 61 c3 a9, so "a" goes
        // alone and c3 takes 2 bytes.
        size_t n = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 1;
        // Keeps a character cut short by the end of the text from reading past it: a final lone e2
        // asks for 3 bytes and gets 1.
        n = std::min(n, length - i);
        status_t status = InjectKeyDown(std::string(text + i, n).c_str());
        if (status != B_OK)
            return status;
        i += n;
    }
    return B_OK;
}

status_t BWindow::InjectResize(int32 width, int32 height)
{
    auto* m = new BMessage(B_WINDOW_RESIZED);
    m->AddInt32("width", width);
    m->AddInt32("height", height);
    m->AddInt64("when", system_time());
    return PostOwnedMessage(m);
}

status_t BWindow::InjectWheel(BPoint where, float dx, float dy, uint32 modifiers)
{
    auto* m = new BMessage(B_MOUSE_WHEEL_CHANGED);
    m->AddFloat("be:wheel_delta_x", dx);
    m->AddFloat("be:wheel_delta_y", dy);
    m->AddPoint("where", where);
    m->AddInt32("modifiers", int32(modifiers));
    m->AddInt64("when", system_time());
    return PostOwnedMessage(m);
}

status_t BWindow::InjectDrop(const char* const* paths, int32 count)
{
    if (!paths || count <= 0)
        return B_BAD_VALUE;
    auto* m = new BMessage(B_SIMPLE_DATA);
    // Null and empty paths are skipped without leaving a gap: "/a", "", "/b" become "path" items 0
    // and 1. If all are skipped, the message is still posted, with no "path" at all.
    for (int32 i = 0; i < count; i++)
        if (paths[i] && *paths[i])
            m->AddString("path", paths[i]);
    m->AddInt64("when", system_time());
    return PostOwnedMessage(m);
}
