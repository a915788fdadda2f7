#pragma once
// TextField: a one-line text entry for the window's file path and seed.
// Typed characters go to the end of the text, Backspace takes the last one
// away, Enter invokes the model message (Tab moves the focus on, as in every
// view). A field made with digitsOnly takes only the digits 0 to 9 and at
// most maxLength of them. A click gives it the keyboard focus.
//
// Owns its model message (BControl). Threads: as BView.

#include <interface/Control.h>
#include <support/String.h>

class TextField : public BControl {
public:
    // Takes ownership of message (may be null).
    TextField(BRect frame, const char* name, const char* label, BMessage* message, uint32 resizingMode,
              bool digitsOnly = false, int32 maxLength = 4096);

    void Draw(BRect updateRect) override;
    void KeyDown(const char* bytes, int32 numBytes) override;
    void MouseDown(BPoint where) override;

    void SetText(const char* text);
    const char* Text() const { return fText.String(); }

private:
    float EntryLeft() const;

    BString fText;
    bool fDigitsOnly;
    int32 fMaxLength;
};
