#pragma once
// BCheckBox: a box with a label that the user turns on and off, with the
// mouse (press and release inside) or the space key while it has the focus.
// Each toggle sets the value (B_CONTROL_ON / B_CONTROL_OFF), redraws and
// invokes the model message. SetValue from code does not invoke.
//
// Owns its model message (BControl). Threads: as BView.

#include <interface/Control.h>

class B_EXPORT BCheckBox : public BControl {
public:
    // Takes ownership of message (may be null).
    BCheckBox(BRect frame, const char* name, const char* label, BMessage* message,
              uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
              uint32 flags = B_WILL_DRAW | B_NAVIGABLE);
    ~BCheckBox() override;

    void Draw(BRect updateRect) override;
    void MouseDown(BPoint where) override;
    void MouseUp(BPoint where) override;
    void MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage) override;
    void KeyDown(const char* bytes, int32 numBytes) override;
    void GetPreferredSize(float* width, float* height) override;

    void SetValue(int32 value) override;

    // The box's square, in the view's coordinates.
    BRect BoxFrame() const;

private:
    void Toggle();

    bool fPressed = false;  // the mouse is down inside, while tracking
};
