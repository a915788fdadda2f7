#pragma once
// BButton: a push button. Releasing the mouse inside it after pressing it
// there, or Space or Enter while it has the focus, invokes its model message.
// A window's default button (MakeDefault) also takes Enter when no view has
// the focus. The value is B_CONTROL_ON only while it is pressed.
//
// Owns its model message (BControl). Threads: as BView.

#include <interface/Control.h>

class B_EXPORT BButton : public BControl {
public:
    // Takes ownership of message (may be null).
    BButton(BRect frame, const char* name, const char* label, BMessage* message,
            uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
            uint32 flags = B_WILL_DRAW | B_NAVIGABLE);
    ~BButton() override;

    void Draw(BRect updateRect) override;
    void MouseDown(BPoint where) override;
    void MouseUp(BPoint where) override;
    void MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage) override;
    void KeyDown(const char* bytes, int32 numBytes) override;
    void GetPreferredSize(float* width, float* height) override;

    // Makes this the window's default button (or stops it being one).
    virtual void MakeDefault(bool flag);
    bool IsDefault() const;
};
