/*
 * A single line of editable UTF-8 text beside a label. The selection is a pair of byte offsets,
 * fAnchor that stays and fCaret that moves, and both are kept at the start of a character. Keys
 * are looked up in tables of bindings; they and the mouse work through Select, DeleteRange and
 * InsertText. The last two end in Modified, which scrolls, redraws and tells the target.
 * fFirstShown is the offset of the first character in sight: ScrollToCaret adjusts it, and Draw
 * and OffsetAt measure from it.
 */
#include <interface/TextControl.h>

#include <app/Clipboard.h>
#include <app/Message.h>
#include <interface/ViewHost.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

namespace {

// Pixels between the box's edge and the text, on either side.
constexpr float kTextInset = 4;

// In UTF-8 each byte of a character after its first has the form 10xxxxxx. The two bytes c3 a9 are
// one character, and a9 is its continuation.
bool IsContinuation(char c)
{
    return (uint8(c) & 0xc0) == 0x80;
}

bool IsWordByte(char c)
{
    auto u = uint8(c);
    // Bytes of non-ASCII characters all count as part of a word, so accented letters do not split
    // one.
    return u >= 0x80 || std::isalnum(u) || c == '_';
}



}  // namespace

BTextControl::BTextControl(BRect frame, const char* name, const char* label, const char* text, BMessage* message,
                           uint32 resizingMode, uint32 flags)
    : BControl(frame, name, label, message, resizingMode, flags)
{
    SetText(text);
}

BTextControl::~BTextControl() = default;

// Text and selection.

void BTextControl::SetText(const char* text)
{
    fText.SetTo(text ? text : "");
    if (fText.Length() > fMaxLength) {
        // Cuts at a character's start: with a limit of 2, the bytes 61 c3 a9 would be split before
        // a9, so the end moves back to 1 and one letter stays.
        int32 end = fMaxLength;
        while (end > 0 && IsContinuation(fText.String()[end]))
            end--;
        fText.Truncate(end);
    }
    // The caret goes to the end. Text set this way does not pass through Modified, so no
    // modification message is sent.
    fAnchor = fCaret = fText.Length();
    fFirstShown = 0;
    ScrollToCaret();
    Invalidate();
}

// Brings an offset into the text and back to the start of the character it falls in. The other
// methods rely on this to avoid splitting one.
int32 BTextControl::Clamp(int32 offset) const
{
    offset = std::clamp(offset, int32(0), fText.Length());
    while (offset > 0 && offset < fText.Length() && IsContinuation(fText.String()[offset]))
        offset--;
    return offset;
}

// Moves both ends of the selection; equal offsets mean a bare caret. It does not publish the
// selected text: callers do that with SelectionChanged once the gesture is complete.
void BTextControl::Select(int32 anchor, int32 caret)
{
    anchor = Clamp(anchor);
    caret = Clamp(caret);
    if (anchor == fAnchor && caret == fCaret)
        return;
    fAnchor = anchor;
    fCaret = caret;
    ScrollToCaret();
    Invalidate();
}

// Gives the ends in text order, whichever way the selection was made.
void BTextControl::GetSelection(int32* start, int32* end) const
{
    if (start)
        *start = std::min(fAnchor, fCaret);
    if (end)
        *end = std::max(fAnchor, fCaret);
}

BString BTextControl::SelectedText() const
{
    int32 start, end;
    GetSelection(&start, &end);
    return BString(fText.String() + start, end - start);
}

void BTextControl::SetMaxLength(int32 bytes)
{
    fMaxLength = std::max(int32(0), bytes);
    if (fText.Length() > fMaxLength)
        SetText(BString(fText).String());
}

void BTextControl::SetModificationMessage(BMessage* message)
{
    // The control owns the message from here on and frees the one before; null turns it off.
    fModificationMessage.reset(message);
}

void BTextControl::SetEscapeMessage(BMessage* message)
{
    fEscapeMessage.reset(message);
}

int32 BTextControl::NextChar(int32 offset) const
{
    if (offset >= fText.Length())
        return fText.Length();
    offset++;
    while (offset < fText.Length() && IsContinuation(fText.String()[offset]))
        offset++;
    return offset;
}

int32 BTextControl::PreviousChar(int32 offset) const
{
    if (offset <= 0)
        return 0;
    offset--;
    while (offset > 0 && IsContinuation(fText.String()[offset]))
        offset--;
    return offset;
}

// Skips what is not a word and then the word itself: in "foo  bar", offset 3 leads to 8.
// PreviousWordStart does the same backwards, so 5 leads to 0.
int32 BTextControl::NextWordEnd(int32 offset) const
{
    const char* s = fText.String();
    int32 n = fText.Length();
    while (offset < n && !IsWordByte(s[offset]))
        offset++;
    while (offset < n && IsWordByte(s[offset]))
        offset++;
    return Clamp(offset);
}

int32 BTextControl::PreviousWordStart(int32 offset) const
{
    const char* s = fText.String();
    while (offset > 0 && !IsWordByte(s[offset - 1]))
        offset--;
    while (offset > 0 && IsWordByte(s[offset - 1]))
        offset--;
    return Clamp(offset);
}

void BTextControl::MoveCaret(int32 offset, bool extend)
{
    offset = Clamp(offset);
    // Leaving the anchor where it is extends the selection; moving it along collapses it.
    Select(extend ? fAnchor : offset, offset);
}

void BTextControl::DeleteRange(int32 start, int32 end)
{
    start = Clamp(start);
    end = Clamp(end);
    // An empty range changes nothing and sends nothing, as when Backspace is pressed at the start
    // of the text.
    if (start >= end)
        return;
    fText.Remove(start, end - start);
    fAnchor = fCaret = start;
    Modified();
}

// Replaces the selection with the text and puts the caret after it. False means that nothing was
// changed.
bool BTextControl::InsertText(const char* text)
{
    if (!text)
        return false;
    // One line: line breaks (of a pasted text) become spaces, other control
    // characters go.
    BString clean;
    for (const char* p = text; *p; p++) {
        auto c = uint8(*p);
        if (c == '\n' || c == '\r' || c == '\t')
            clean += ' ';
        else if (c >= 0x20 && c != 0x7f)
            clean += char(c);
    }
    // One character that is not a digit refuses the whole text, so pasting "12a" does not leave 12
    // behind. A line break has become a space by now and refuses it as well.
    if (fDigitsOnly)
        for (int32 i = 0; i < clean.Length(); i++)
            if (clean.String()[i] < '0' || clean.String()[i] > '9')
                return false;
    int32 start, end;
    GetSelection(&start, &end);
    // The selected bytes are about to go, so they count as free: with a limit of 10, 8 bytes of
    // text and 3 of them selected, 5 fit.
    int32 room = fMaxLength - (fText.Length() - (end - start));
    int32 take = std::min(clean.Length(), std::max(int32(0), room));
    // Text that is too long is cut at a character's start, as in SetText.
    while (take > 0 && take < clean.Length() && IsContinuation(clean.String()[take]))
        take--;
    // Not even one character fits, and the selection is left alone. Empty text over a selection
    // passes both checks and deletes it.
    if (take == 0 && clean.Length() > 0)
        return false;
    if (take == 0 && start == end)
        return false;
    // Built aside from the part before the selection, the new bytes and the part after it, since
    // fText is still being read.
    BString result(fText.String(), start);
    result.Append(clean.String(), take);
    result.Append(fText.String() + end);
    fText = result;
    fAnchor = fCaret = start + take;
    Modified();
    return true;
}

void BTextControl::Cut()
{
    int32 start, end;
    GetSelection(&start, &end);
    if (start == end)
        return;
    Copy();
    DeleteRange(start, end);
}

void BTextControl::Copy() const
{
    int32 start, end;
    GetSelection(&start, &end);
    if (start != end)
        be_clipboard->SetText(SelectedText().String());
}

void BTextControl::Paste()
{
    BString text = be_clipboard->Text();
    if (text.Length() > 0)
        InsertText(text.String());
}

// Where each edit by InsertText or DeleteRange ends. The TextModified hook runs before the message
// goes out.
void BTextControl::Modified()
{
    ScrollToCaret();
    Invalidate();
    TextModified();
    if (fModificationMessage)
        BControl::Invoke(fModificationMessage.get());
}

void BTextControl::TextModified() {}

void BTextControl::SelectionChanged()
{
    int32 start, end;
    GetSelection(&start, &end);
    // An emptied selection leaves the last published text in place, still there for a middle click
    // to insert.
    if (start != end)
        be_selection->SetText(SelectedText().String());
}

status_t BTextControl::Invoke(BMessage* message)
{
    // Null stands for the control's own message. The current text goes into a copy, replacing any
    // "text" field it had, so the stored message stays as it was.
    BMessage copy(message ? *message : *Message());
    copy.RemoveName("text");
    copy.AddString("text", fText.String());
    return BControl::Invoke(&copy);
}

// KeyDown and the mouse hooks are not handed modifiers, buttons or click counts, so these are read
// from the message being dispatched. Outside a dispatch the fallback applies.
int32 BTextControl::EventInt32(const char* name, int32 fallback) const
{
    if (ViewHost* host = Host())
        if (BMessage* current = host->DispatchedMessage())
            return current->GetInt32(name, fallback);
    return fallback;
}

bool BTextControl::TabPressed(bool)
{
    // False leaves Tab to BControl.
    return false;
}

// Keys.

// What a binding needs of the key press: the modifiers held and the
// selection as it was before the key.
struct BTextControl::KeyPress {
    bool shift;
    bool ctrl;
    bool alt;
    int32 start;
    int32 end;
};

// One key the field binds and what it does; false leaves the key to
// BControl (and so to the window).
struct BTextControl::KeyBinding {
    uint8 key;
    bool (BTextControl::*action)(const KeyPress& press);
};

const BTextControl::KeyBinding* BTextControl::FindBinding(uint8 key, bool chord)
{
    // Ctrl with a letter (no Alt), compared without case.
    static constexpr KeyBinding kChords[] = {
        {'a', &BTextControl::KeySelectAll},
        {'c', &BTextControl::KeyCopy},
        {'x', &BTextControl::KeyCut},
        {'v', &BTextControl::KeyPaste},
    };
    // Key code bytes, whatever the modifiers.
    static constexpr KeyBinding kKeys[] = {
        {B_LEFT_ARROW, &BTextControl::KeyLeft},   {B_RIGHT_ARROW, &BTextControl::KeyRight},
        {B_HOME, &BTextControl::KeyHome},         {B_END, &BTextControl::KeyEnd},
        {B_BACKSPACE, &BTextControl::KeyBackspace}, {B_DELETE, &BTextControl::KeyDelete},
        {B_INSERT, &BTextControl::KeyInsert},     {B_ENTER, &BTextControl::KeyEnter},
        {B_ESCAPE, &BTextControl::KeyEscape},     {B_TAB, &BTextControl::KeyTab},
    };
    // Letters are matched as chords only; typed without Ctrl they must reach InsertText.
    if (chord) {
        for (const KeyBinding& binding : kChords)
            if (binding.key == key)
                return &binding;
        return nullptr;
    }
    for (const KeyBinding& binding : kKeys)
        if (binding.key == key)
            return &binding;
    return nullptr;
}

// Tries the Ctrl chords, then the key code bytes, then inserts printable text, and passes on to
// BControl whatever is left.
void BTextControl::KeyDown(const char* bytes, int32 numBytes)
{
    if (!IsEnabled() || !bytes || numBytes < 1) {
        BControl::KeyDown(bytes, numBytes);
        return;
    }
    const uint32 modifiers = uint32(EventInt32("modifiers", 0));
    KeyPress press{};
    press.shift = modifiers & B_SHIFT_KEY;
    press.ctrl = modifiers & B_CONTROL_KEY;
    press.alt = modifiers & B_COMMAND_KEY;
    // Taken before any binding runs, because the bindings decide by the selection as it was.
    GetSelection(&press.start, &press.end);
    const auto first = uint8(bytes[0]);

    if (press.ctrl && !press.alt && numBytes == 1)
        if (const KeyBinding* chord = FindBinding(uint8(std::tolower(first)), true)) {
            (this->*chord->action)(press);
            return;
        }
    if (const KeyBinding* binding = FindBinding(first, false)) {
        // A binding that declines falls through to BControl and is not inserted as text, since the
        // insertion belongs to the else branch.
        if ((this->*binding->action)(press))
            return;
    } else if (first >= 0x20 && first != 0x7f && !press.ctrl && !press.alt) {
        // All the bytes at once: a character outside ASCII comes as several bytes in one key
        // press.
        InsertText(BString(bytes, numBytes).String());
        return;
    }
    BControl::KeyDown(bytes, numBytes);
}

bool BTextControl::KeySelectAll(const KeyPress&)
{
    SelectAll();
    SelectionChanged();
    return true;
}

bool BTextControl::KeyCopy(const KeyPress&)
{
    Copy();
    return true;
}

bool BTextControl::KeyCut(const KeyPress&)
{
    Cut();
    return true;
}

bool BTextControl::KeyPaste(const KeyPress&)
{
    Paste();
    return true;
}

bool BTextControl::KeyLeft(const KeyPress& press)
{
    // Without Shift, a selection collapses to its near end instead of moving one further: with
    // 2..5 selected, Left goes to 2 and Right to 5.
    if (press.start != press.end && !press.shift)
        MoveCaret(press.ctrl ? PreviousWordStart(press.start) : press.start, false);
    else
        MoveCaret(press.ctrl ? PreviousWordStart(fCaret) : PreviousChar(fCaret), press.shift);
    // Only Shift can have left a selection worth publishing.
    if (press.shift)
        SelectionChanged();
    return true;
}

bool BTextControl::KeyRight(const KeyPress& press)
{
    if (press.start != press.end && !press.shift)
        MoveCaret(press.ctrl ? NextWordEnd(press.end) : press.end, false);
    else
        MoveCaret(press.ctrl ? NextWordEnd(fCaret) : NextChar(fCaret), press.shift);
    if (press.shift)
        SelectionChanged();
    return true;
}

bool BTextControl::KeyHome(const KeyPress& press)
{
    MoveCaret(0, press.shift);
    if (press.shift)
        SelectionChanged();
    return true;
}

bool BTextControl::KeyEnd(const KeyPress& press)
{
    MoveCaret(fText.Length(), press.shift);
    if (press.shift)
        SelectionChanged();
    return true;
}

bool BTextControl::KeyBackspace(const KeyPress& press)
{
    // A selection is deleted as a whole; otherwise one character goes, or with Ctrl everything
    // back to the start of the word.
    if (press.start != press.end)
        DeleteRange(press.start, press.end);
    else
        DeleteRange(press.ctrl ? PreviousWordStart(fCaret) : PreviousChar(fCaret), fCaret);
    return true;
}

bool BTextControl::KeyDelete(const KeyPress& press)
{
    // Shift+Delete cuts, and is tested first because it also applies when text is selected.
    if (press.shift && !press.ctrl)
        Cut();
    else if (press.start != press.end)
        DeleteRange(press.start, press.end);
    else
        DeleteRange(fCaret, press.ctrl ? NextWordEnd(fCaret) : NextChar(fCaret));
    return true;
}

bool BTextControl::KeyInsert(const KeyPress& press)
{
    // Shift+Insert pastes and Ctrl+Insert copies. Insert alone does nothing but is still taken, so
    // it does not reach BControl.
    if (press.shift)
        Paste();
    else if (press.ctrl)
        Copy();
    return true;
}

bool BTextControl::KeyEnter(const KeyPress&)
{
    // With no message to send, Enter is left to BControl.
    if (Message()->what == 0)
        return false;
    Invoke();
    return true;
}

bool BTextControl::KeyEscape(const KeyPress&)
{
    if (!fEscapeMessage)
        return false;
    BControl::Invoke(fEscapeMessage.get());
    return true;
}

bool BTextControl::KeyTab(const KeyPress& press)
{
    return TabPressed(press.shift);
}

// Mouse.

void BTextControl::MouseDown(BPoint where)
{
    if (!IsEnabled())
        return;
    MakeFocus(true);
    const uint32 buttons = uint32(EventInt32("buttons", B_PRIMARY_MOUSE_BUTTON));
    const int32 clicks = EventInt32("clicks", 1);
    const bool shift = uint32(EventInt32("modifiers", 0)) & B_SHIFT_KEY;
    const int32 at = OffsetAt(where.x);
    if (buttons & B_TERTIARY_MOUSE_BUTTON) {
        // A middle click inserts the published selection where it lands. The caret is moved there
        // first, so the text does not replace what is selected in this field.
        BString text = be_selection->Text();
        if (text.Length() > 0) {
            Select(at, at);
            InsertText(text.String());
        }
        return;
    }
    if (!(buttons & B_PRIMARY_MOUSE_BUTTON))
        return;
    // What a drag selects by: 1 for characters, 2 for words, 3 for the whole text.
    fDragUnit = clicks >= 3 ? 3 : clicks == 2 ? 2 : 1;
    if (fDragUnit == 3) {
        fDragOrigin = 0;
        fDragOriginEnd = fText.Length();
    } else if (fDragUnit == 2) {
        // The word (or the run of other characters) around the click.
        const char* s = fText.String();
        // A click past the last character is judged by the byte before it. In "foo, bar" a double
        // click at 1 takes 0..3, and one at 3 takes the comma and the space, 3..5.
        bool word = at < fText.Length() ? IsWordByte(s[at]) : (at > 0 && IsWordByte(s[at - 1]));
        int32 a = at, b = at;
        while (a > 0 && IsWordByte(s[a - 1]) == word)
            a--;
        while (b < fText.Length() && IsWordByte(s[b]) == word)
            b++;
        fDragOrigin = Clamp(a);
        fDragOriginEnd = Clamp(b);
    } else if (shift) {
        // Shift keeps the old anchor, so the click extends the selection already there.
        fDragOrigin = fDragOriginEnd = fAnchor;
    } else {
        fDragOrigin = fDragOriginEnd = at;
    }
    Select(fDragOrigin, fDragUnit == 1 ? at : fDragOriginEnd);
    fSelecting = true;
    SetMouseEventMask(B_POINTER_EVENTS);
}

void BTextControl::MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage)
{
    if (!fSelecting) {
        BControl::MouseMoved(where, transit, dragMessage);
        return;
    }
    int32 at = OffsetAt(where.x);
    // Everything is selected already.
    if (fDragUnit == 3)
        return;
    // Going left, the anchor switches to the first word's end so that this word stays selected.
    // The step by one character keeps a pointer at a word's edge on that word: in "foo bar baz",
    // dragging from "foo" to offset 7 ends at 7, where NextWordEnd(7) would run on to 11.
    if (fDragUnit == 2) {
        // Whole words: the selection grows from the word first clicked.
        if (at < fDragOrigin)
            Select(fDragOriginEnd, PreviousWordStart(NextChar(at)));
        else if (at > fDragOriginEnd)
            Select(fDragOrigin, NextWordEnd(PreviousChar(at)));
        else
            Select(fDragOrigin, fDragOriginEnd);
        return;
    }
    Select(fDragOrigin, at);
}

void BTextControl::MouseUp(BPoint where)
{
    if (!fSelecting) {
        BControl::MouseUp(where);
        return;
    }
    fSelecting = false;
    // Published once, when the drag is over, and not at each move.
    SelectionChanged();
}

void BTextControl::MakeFocus(bool focus)
{
    bool was = IsFocus();
    BControl::MakeFocus(focus);
    // A drag does not outlive the focus; otherwise later moves would go on selecting.
    if (was && !IsFocus())
        fSelecting = false;
}

void BTextControl::FrameResized(float newWidth, float newHeight)
{
    ScrollToCaret();
    BControl::FrameResized(newWidth, newHeight);
}

// Geometry and drawing.

void BTextControl::SetDivider(float x)
{
    fDivider = x;
    ScrollToCaret();
    Invalidate();
}

// A negative fDivider means automatic: the label's width and a gap of 6, or 0 without a label.
float BTextControl::Divider() const
{
    if (fDivider >= 0)
        return fDivider;
    return Label()[0] ? std::ceil(StringWidth(Label())) + 6 : 0;
}

BRect BTextControl::TextRect() const
{
    BRect b = Bounds();
    // A divider beyond the right edge leaves an empty box and not a reversed one.
    return BRect(std::min(Divider(), b.right), b.top, b.right, b.bottom);
}

float BTextControl::TextLeft() const
{
    return TextRect().left + kTextInset;
}

float BTextControl::Baseline() const
{
    font_height fh;
    GetFontHeight(&fh);
    // Centres ascent and descent in the height: 20 high with an ascent of 10 and a descent of 3
    // gives 13.
    return std::floor((Bounds().Height() + fh.ascent - fh.descent) / 2);
}

void BTextControl::ScrollToCaret()
{
    // The text may have become shorter since, so the offset is made valid again; it never lies
    // beyond the caret.
    fFirstShown = std::min(Clamp(fFirstShown), fCaret);
    const float room = TextRect().Width() - 2 * kTextInset;
    if (room <= 0)
        return;
    // Keep a few characters before the caret in sight when scrolling back.
    if (fCaret == fFirstShown && fCaret > 0) {
        int32 back = fCaret;
        // Goes back by up to four characters, as long as together they take no more than a third
        // of the room.
        for (int i = 0; i < 4 && back > 0; i++) {
            int32 prev = PreviousChar(back);
            if (StringWidth(fText.String() + prev, fCaret - prev) > room / 3)
                break;
            back = prev;
        }
        fFirstShown = back;
    }
    // Drops characters on the left until the stretch up to the caret fits.
    while (fFirstShown < fCaret && StringWidth(fText.String() + fFirstShown, fCaret - fFirstShown) > room)
        fFirstShown = NextChar(fFirstShown);
}

int32 BTextControl::OffsetAt(float x) const
{
    const char* s = fText.String();
    const float left = TextLeft();
    if (x < left)
        return fFirstShown > 0 && x < TextRect().left ? PreviousChar(fFirstShown) : fFirstShown;
    int32 offset = fFirstShown;
    float position = left;
    while (offset < fText.Length()) {
        int32 next = NextChar(offset);
        float width = StringWidth(s + offset, next - offset);
        // The nearer edge wins: on a character 8 pixels wide, 3 pixels in gives the offset before
        // it and 5 the one after.
        if (x < position + width / 2)
            return offset;
        position += width;
        offset = next;
    }
    return fText.Length();
}

void BTextControl::Draw(BRect)
{
    const BRect box = TextRect();
    const float baseline = Baseline();
    const bool enabled = IsEnabled();
    if (Label()[0] && box.left > 0) {
        SetHighColor(enabled ? ui_color(B_PANEL_TEXT_COLOR) : tint_color(ui_color(B_PANEL_BACKGROUND_COLOR), B_DARKEN_3_TINT));
        DrawString(Label(), BPoint(0, baseline));
    }
    SetHighColor(enabled ? make_color(255, 255, 255) : ui_color(B_PANEL_BACKGROUND_COLOR));
    FillRect(box.InsetByCopy(1, 1));
    SetHighColor(IsFocus() ? ui_color(B_KEYBOARD_NAVIGATION_COLOR) : ui_color(B_CONTROL_BORDER_COLOR));
    StrokeRect(box);

    // Whole characters that fit in the box, from the first shown.
    const char* s = fText.String();
    const float left = TextLeft();
    const float right = box.right - kTextInset + 1;
    int32 last = fFirstShown;
    while (last < fText.Length()) {
        int32 next = NextChar(last);
        if (left + StringWidth(s + fFirstShown, next - fFirstShown) > right)
            break;
        last = next;
    }
    // Offsets out of sight are drawn at the nearer end of the visible text, so a selection that
    // continues past the box stops at its edge.
    auto xOf = [&](int32 offset) {
        offset = std::clamp(offset, fFirstShown, last);
        return left + StringWidth(s + fFirstShown, offset - fFirstShown);
    };
    int32 start, end;
    GetSelection(&start, &end);
    font_height fh;
    GetFontHeight(&fh);
    // Held 2 pixels inside the box, so that neither highlight nor caret touches the border in a
    // low field.
    const float top = std::max(box.top + 2, baseline - std::ceil(fh.ascent));
    const float bottom = std::min(box.bottom - 2, baseline + std::ceil(fh.descent));
    if (start != end && end > fFirstShown && start < last) {
        rgb_color mark = IsFocus() ? ui_color(B_CONTROL_HIGHLIGHT_COLOR) : tint_color(ui_color(B_PANEL_BACKGROUND_COLOR), B_DARKEN_1_TINT);
        SetHighColor(mark);
        FillRect(BRect(std::floor(xOf(start)), top, std::ceil(xOf(end)) - 1, bottom));
    }
    if (last > fFirstShown) {
        // Selected characters in white over the highlight, the rest in the
        // text colour.
        rgb_color text = enabled ? ui_color(B_CONTROL_TEXT_COLOR) : tint_color(ui_color(B_PANEL_BACKGROUND_COLOR), B_DARKEN_3_TINT);
        const bool lit = IsFocus() && start != end;
        // Splits the visible text before, in and after the selection: shown from 2 to 9 with 4..6
        // selected gives 2..4, 4..6 and 6..9. A selection out of sight leaves empty pieces, which
        // the loop skips.
        int32 cuts[4] = {fFirstShown, std::clamp(start, fFirstShown, last), std::clamp(end, fFirstShown, last), last};
        for (int i = 0; i < 3; i++) {
            if (cuts[i + 1] <= cuts[i])
                continue;
            SetHighColor(lit && i == 1 ? ui_color(B_MENU_SELECTED_ITEM_TEXT_COLOR) : text);
            DrawString(s + cuts[i], cuts[i + 1] - cuts[i], BPoint(xOf(cuts[i]), baseline));
        }
    }
    // The caret shows only with the focus, without a selection and while its offset is in view.
    if (IsFocus() && start == end && fCaret >= fFirstShown && fCaret <= last) {
        const float x = std::floor(xOf(fCaret));
        SetHighColor(ui_color(B_CONTROL_TEXT_COLOR));
        StrokeLine(BPoint(x, top), BPoint(x, bottom));
    }
}

void BTextControl::GetPreferredSize(float* width, float* height)
{
    font_height fh;
    GetFontHeight(&fh);
    if (width)
        *width = std::ceil(Divider() + std::max(StringWidth(fText.String()) + 2 * kTextInset + 2, 80.0f));
    if (height)
        *height = std::ceil(fh.ascent + fh.descent + fh.leading + 8);
}
