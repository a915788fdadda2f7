#pragma once
// BTextControl: a one-line text field with an optional label on its left,
// edited as in any desktop field.
//
// Keys: characters replace the selection; Left/Right move by character and
// with Ctrl by word, Home/End to the ends, each extending the selection with
// Shift; Backspace/Delete remove the selection or one character (with Ctrl,
// one word); Ctrl+A selects all; Ctrl+C/Ctrl+X/Ctrl+V (and Ctrl+Insert,
// Shift+Delete, Shift+Insert) copy, cut and paste through be_clipboard.
// Mouse: a click places the caret (Shift+click extends the selection), a drag
// selects, a double click selects a word, a triple click everything; the
// middle button pastes be_selection, which receives whatever is selected.
//
// Enter invokes the model message (when it has a what; the copy sent carries
// "text", string) and Escape sends the escape message (when set); without
// them the key goes on to the window (a default button, a shortcut). Tab moves
// the focus unless TabPressed() takes it. Every change the user makes sends
// the modification message (when set). SetText and Select from code send
// nothing.
//
// A field may take only the digits 0 to 9, and at most MaxLength() bytes;
// pasted text beyond the room is cut at a character's end, pasted text with
// other characters is refused whole in a digits-only field. Offsets are byte
// offsets into the UTF-8 text, always at a character's start.
//
// Owns its text and its messages (the model message through BControl).
// Threads: as BView.

#include <interface/Control.h>
#include <support/String.h>

#include <memory>

class B_EXPORT BTextControl : public BControl {
public:
    // Takes ownership of message (may be null).
    BTextControl(BRect frame, const char* name, const char* label, const char* text, BMessage* message,
                 uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP, uint32 flags = B_WILL_DRAW | B_NAVIGABLE);
    ~BTextControl() override;

    void Draw(BRect updateRect) override;
    void KeyDown(const char* bytes, int32 numBytes) override;
    void MouseDown(BPoint where) override;
    void MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage) override;
    void MouseUp(BPoint where) override;
    void MakeFocus(bool focus = true) override;
    void FrameResized(float newWidth, float newHeight) override;
    void GetPreferredSize(float* width, float* height) override;
    status_t Invoke(BMessage* message = nullptr) override;

    // Replaces the text (cut to MaxLength, not filtered); caret at the end.
    virtual void SetText(const char* text);
    const char* Text() const { return fText.String(); }
    int32 TextLength() const { return fText.Length(); }

    // The selection runs from the anchor to the caret; start == end is a
    // caret alone. Offsets are clamped and moved back to a character's start.
    void Select(int32 anchor, int32 caret);
    void SelectAll() { Select(0, TextLength()); }
    void GetSelection(int32* start, int32* end) const;
    int32 CaretOffset() const { return fCaret; }
    BString SelectedText() const;

    // Editing commands, as the keys do them (modification message included).
    void Cut();
    void Copy() const;
    void Paste();
    // Replaces the selection with text, within the field's limits; false when
    // nothing of it could go in.
    bool InsertText(const char* text);

    void SetDigitsOnly(bool digitsOnly) { fDigitsOnly = digitsOnly; }
    bool IsDigitsOnly() const { return fDigitsOnly; }
    void SetMaxLength(int32 bytes);
    int32 MaxLength() const { return fMaxLength; }

    // Both take ownership (null: none).
    void SetModificationMessage(BMessage* message);
    BMessage* ModificationMessage() const { return fModificationMessage.get(); }
    void SetEscapeMessage(BMessage* message);
    BMessage* EscapeMessage() const { return fEscapeMessage.get(); }

    // Where the entry box starts: after the label (0 without one).
    void SetDivider(float x);
    float Divider() const;
    // The entry box, in the view's coordinates.
    BRect TextRect() const;
    // The offset whose gap lies nearest to x (view coordinates).
    int32 OffsetAt(float x) const;

protected:
    // Tab (backward: with Shift) while the field has the focus; return true
    // to keep it (the default does not: the focus moves on).
    virtual bool TabPressed(bool backward);
    // After every change of the text by the user.
    virtual void TextModified();

private:
    // A field of the input event being handled.
    int32 EventInt32(const char* name, int32 fallback) const;
    int32 NextChar(int32 offset) const;
    int32 PreviousChar(int32 offset) const;
    int32 NextWordEnd(int32 offset) const;
    int32 PreviousWordStart(int32 offset) const;
    int32 Clamp(int32 offset) const;
    // Moves the caret; with extend the anchor stays.
    void MoveCaret(int32 offset, bool extend);
    void DeleteRange(int32 start, int32 end);
    void Modified();
    void ScrollToCaret();
    void SelectionChanged();
    float TextLeft() const;
    float Baseline() const;

    // The key bindings (KeyDown looks a key up in a table of them); each
    // action returns false to leave the key to the window.
    struct KeyPress;
    struct KeyBinding;
    // chord: Ctrl with a letter (key in lower case), else a key code byte.
    static const KeyBinding* FindBinding(uint8 key, bool chord);
    bool KeySelectAll(const KeyPress& press);
    bool KeyCopy(const KeyPress& press);
    bool KeyCut(const KeyPress& press);
    bool KeyPaste(const KeyPress& press);
    bool KeyLeft(const KeyPress& press);
    bool KeyRight(const KeyPress& press);
    bool KeyHome(const KeyPress& press);
    bool KeyEnd(const KeyPress& press);
    bool KeyBackspace(const KeyPress& press);
    bool KeyDelete(const KeyPress& press);
    bool KeyInsert(const KeyPress& press);
    bool KeyEnter(const KeyPress& press);
    bool KeyEscape(const KeyPress& press);
    bool KeyTab(const KeyPress& press);

    BString fText;
    int32 fAnchor = 0;
    int32 fCaret = 0;
    // The first character shown: the field scrolls by whole characters.
    int32 fFirstShown = 0;
    bool fDigitsOnly = false;
    int32 fMaxLength = 4096;
    float fDivider = -1;  // < 0: from the label's width
    bool fSelecting = false;
    // Granularity of a drag: 1 character, 2 word, 3 all.
    int32 fDragUnit = 1;
    int32 fDragOrigin = 0;
    int32 fDragOriginEnd = 0;
    std::unique_ptr<BMessage> fModificationMessage;
    std::unique_ptr<BMessage> fEscapeMessage;
};
