/*
 * Drives a text field in a window through injected keys and mouse events and checks its text,
 * caret, selection, clipboards, messages and pixels. A test sets the starting state with Start(),
 * sends keys with Press() or presses the mouse at a point from Gap(), and reads the outcome
 * through Text() and Selection(). Input is handled in the window's thread, so the window's lock
 * guards the helpers that touch the field, and Frame() stands between the input and the reading.
 * Offsets are bytes, not characters.
 */
#include <app/Clipboard.h>
#include <interface/Button.h>
#include <interface/TextControl.h>
#include <interface/Window.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/InterfaceTestSupport.h"

namespace {

constexpr uint32 kEntered = B_FOURCC('e', 'n', 't', 'r');
constexpr uint32 kEscaped = B_FOURCC('e', 's', 'c', 'p');
constexpr uint32 kChanged = B_FOURCC('c', 'h', 'n', 'g');
constexpr uint32 kDefault = B_FOURCC('d', 'f', 'l', 't');

// The bytes of one key press, which may be several: a two-byte UTF-8 character, or "EY" typed at
// one stroke. They are passed on as a C string, so a zero byte would end them.
struct Key {
    std::string bytes;
    uint32 modifiers = 0;
};

Key K(uint8 code, uint32 modifiers = 0)
{
    return {std::string(1, char(code)), modifiers};
}

Key T(const char* text)
{
    return {text, 0};
}

struct TextFixture : ::testing::Test {
    TestWindow window{299, 59};
    BTextControl* field = new BTextControl(BRect(10, 10, 289, 34), "field", nullptr, "", new BMessage(kEntered));
    RecordingHandler target;

    void SetUp() override
    {
        window->AddChild(field);
        window->AddHandler(&target);
        field->SetTarget(&target, nullptr);
        window.Show();
        // Both clipboards are globals that outlive a test, so they are emptied here to keep one
        // test's text out of the next.
        be_clipboard->SetText("");
        be_selection->SetText("");
    }
    // The handler is destroyed before the window, being declared after it, so it has to leave the
    // window first.
    void TearDown() override { window->RemoveHandler(&target); }

    void Start(const char* text, int32 anchor, int32 caret)
    {
        // Text, selection and focus change under one lock, so the window's thread never sees half
        // of the new state. The caret may lie before the anchor, which makes a backward selection.
        window->Lock();
        field->SetText(text);
        field->Select(anchor, caret);
        field->MakeFocus(true);
        window->Unlock();
    }
    void Press(const std::vector<Key>& keys)
    {
        for (const Key& key : keys)
            window->InjectKeyDown(key.bytes.c_str(), key.modifiers);
        // The keys are queued in order and one Frame() at the end waits for them all.
        window.Frame();
    }
    // Window coordinates of the gap before offset.
    BPoint Gap(int32 offset)
    {
        window->Lock();
        BRect box = field->TextRect();
        // The text begins 4 pixels inside the box. Scrolling is not taken into account, so this
        // holds just for text that fits the field.
        float x = box.left + 4 + field->StringWidth(field->Text(), offset);
        BPoint p = field->ConvertToWindow(BPoint(x, box.top + box.Height() / 2));
        window->Unlock();
        return p;
    }
    std::string Text()
    {
        window->Lock();
        std::string text = field->Text();
        window->Unlock();
        return text;
    }
    void Selection(int32* start, int32* end, int32* caret)
    {
        window->Lock();
        // The start and end come in ascending order, so the caret is read separately to tell in
        // which direction the selection was made.
        field->GetSelection(start, end);
        *caret = field->CaretOffset();
        window->Unlock();
    }
};

struct EditCase {
    const char* name;
    const char* text;
    // The selection before the keys; the last three fields give the one expected after them. In a
    // backward selection caretAfter equals start, as when two Shift+Left from 5 give 3, 5 and 3.
    int32 anchor, caret;
    std::vector<Key> keys;
    const char* expected;
    int32 start, end, caretAfter;
};

TEST_F(TextFixture, KeysEditTextCaretAndSelection)
{
    const uint32 S = B_SHIFT_KEY, C = B_CONTROL_KEY, A = B_COMMAND_KEY;
    // Ctrl+Left stops at the start of a word and Ctrl+Right at its end: in "/tmp/a b.png" two
    // steps right go from 0 to 4, after "tmp", and then to 6, after "a". The accented letter takes
    // two bytes, so Backspace behind it moves the caret from 3 to 1.
    const std::vector<EditCase> cases = {
        {"left", "hello", 5, 5, {K(B_LEFT_ARROW)}, "hello", 4, 4, 4},
        {"right at end stays", "hello", 5, 5, {K(B_RIGHT_ARROW)}, "hello", 5, 5, 5},
        {"home then type", "hello", 5, 5, {K(B_HOME), T("X")}, "Xhello", 1, 1, 1},
        {"end", "hello", 0, 0, {K(B_END)}, "hello", 5, 5, 5},
        {"ctrl left by word", "hello world", 11, 11, {K(B_LEFT_ARROW, C)}, "hello world", 6, 6, 6},
        {"ctrl left twice", "hello world", 11, 11, {K(B_LEFT_ARROW, C), K(B_LEFT_ARROW, C)}, "hello world", 0, 0, 0},
        {"ctrl right over path parts", "/tmp/a b.png", 0, 0, {K(B_RIGHT_ARROW, C), K(B_RIGHT_ARROW, C)},
         "/tmp/a b.png", 6, 6, 6},
        {"shift left selects", "hello", 5, 5, {K(B_LEFT_ARROW, S), K(B_LEFT_ARROW, S)}, "hello", 3, 5, 3},
        {"backspace removes selection", "hello", 5, 5, {K(B_LEFT_ARROW, S), K(B_LEFT_ARROW, S), K(B_BACKSPACE)},
         "hel", 3, 3, 3},
        {"shift home", "hello", 3, 3, {K(B_HOME, S)}, "hello", 0, 3, 0},
        {"shift ctrl right", "ab cd", 0, 0, {K(B_RIGHT_ARROW, S | C)}, "ab cd", 0, 2, 2},
        {"left collapses selection to its start", "hello", 1, 4, {K(B_LEFT_ARROW)}, "hello", 1, 1, 1},
        {"right collapses selection to its end", "hello", 4, 1, {K(B_RIGHT_ARROW)}, "hello", 4, 4, 4},
        {"ctrl a then type replaces all", "hello", 2, 2, {K('a', C), T("x")}, "x", 1, 1, 1},
        {"ctrl chords ignore case", "hello", 2, 2, {K('A', C | S), T("x")}, "x", 1, 1, 1},
        {"ctrl alt a is no chord of the field", "hello", 2, 2, {K('a', C | A)}, "hello", 2, 2, 2},
        {"typing replaces selection", "hello", 1, 4, {T("EY")}, "hEYo", 3, 3, 3},
        {"delete next", "hello", 0, 0, {K(B_DELETE)}, "ello", 0, 0, 0},
        {"delete at end does nothing", "hello", 5, 5, {K(B_DELETE)}, "hello", 5, 5, 5},
        {"backspace at start does nothing", "hello", 0, 0, {K(B_BACKSPACE)}, "hello", 0, 0, 0},
        {"delete removes selection", "hello", 0, 2, {K(B_DELETE)}, "llo", 0, 0, 0},
        {"ctrl backspace removes a word", "foo bar", 7, 7, {K(B_BACKSPACE, C)}, "foo ", 4, 4, 4},
        {"ctrl delete removes a word", "foo bar", 0, 0, {K(B_DELETE, C)}, " bar", 0, 0, 0},
        {"shift ctrl delete removes a word, not cuts", "foo bar", 0, 0, {K(B_DELETE, S | C)}, " bar", 0, 0, 0},
        {"backspace takes a whole UTF-8 character", "a\xc3\xa9", 3, 3, {K(B_BACKSPACE)}, "a", 1, 1, 1},
        {"left steps over a UTF-8 character", "a\xc3\xa9z", 4, 4, {K(B_LEFT_ARROW), K(B_LEFT_ARROW)},
         "a\xc3\xa9z", 1, 1, 1},
        {"other ctrl chords type nothing", "ab", 2, 2, {K('o', C), K('s', C)}, "ab", 2, 2, 2},
        {"control bytes type nothing", "ab", 2, 2, {K(B_UP_ARROW), K(B_PAGE_DOWN)}, "ab", 2, 2, 2},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Start() resets text, selection and focus, so no case depends on the one before it.
        Start(c.text, c.anchor, c.caret);
        Press(c.keys);
        int32 start, end, caret;
        Selection(&start, &end, &caret);
        EXPECT_EQ(Text(), c.expected);
        EXPECT_EQ(start, c.start);
        EXPECT_EQ(end, c.end);
        EXPECT_EQ(caret, c.caretAfter);
    }
}

TEST_F(TextFixture, LimitsFilterTypedAndPastedText)
{
    window->Lock();
    field->SetDigitsOnly(true);
    field->SetMaxLength(4);
    window->Unlock();
    Start("12", 2, 2);
    // Typed keys are filtered one by one: the letter and the minus are dropped, and the 3 between
    // them gets in.
    Press({T("a"), T("3"), T("-")});
    EXPECT_EQ(Text(), "123");
    be_clipboard->SetText("4x");
    Press({K('v', B_CONTROL_KEY)});
    EXPECT_EQ(Text(), "123") << "a paste with a non-digit is refused whole";
    // Three of the four bytes are taken, so of "456" just the 4 fits.
    be_clipboard->SetText("456");
    Press({K('v', B_CONTROL_KEY)});
    EXPECT_EQ(Text(), "1234") << "cut to the room left";
    Press({T("9")});
    EXPECT_EQ(Text(), "1234");

    window->Lock();
    field->SetDigitsOnly(false);
    // The limit counts bytes. With "ab" in place, the first accented letter brings the length to 4
    // and the second would bring it to 6, so the fifth byte stays free.
    field->SetMaxLength(5);
    window->Unlock();
    Start("ab", 2, 2);
    be_clipboard->SetText("\xc3\xa9\xc3\xa9");  // two 2-byte characters, room for three bytes
    Press({K('v', B_CONTROL_KEY)});
    EXPECT_EQ(Text(), "ab\xc3\xa9") << "never half a character";
}

TEST_F(TextFixture, ClipboardCopyCutPaste)
{
    Start("/home/me/pic.png", 6, 8);
    Press({K('c', B_CONTROL_KEY)});
    EXPECT_EQ(be_clipboard->Text(), BString("me"));
    // End drops the selection first; without it the paste would replace "me" by itself and the
    // text would look unchanged.
    Press({K(B_END), K('v', B_CONTROL_KEY)});
    EXPECT_EQ(Text(), "/home/me/pic.pngme");

    Start("/home/me/pic.png", 0, 5);
    Press({K('x', B_CONTROL_KEY)});
    EXPECT_EQ(Text(), "/me/pic.png");
    EXPECT_EQ(be_clipboard->Text(), BString("/home"));

    // Shift+Delete cuts, Ctrl+Insert copies, Shift+Insert pastes.
    Start("abc", 0, 1);
    Press({K(B_DELETE, B_SHIFT_KEY)});
    EXPECT_EQ(Text(), "bc");
    // This pastes the "a" that Shift+Delete has just put on the clipboard.
    Press({K(B_END), K(B_INSERT, B_SHIFT_KEY)});
    EXPECT_EQ(Text(), "bca");
    Start("bca", 1, 3);
    Press({K(B_INSERT, B_CONTROL_KEY)});
    EXPECT_EQ(be_clipboard->Text(), BString("ca"));
    EXPECT_EQ(Text(), "bca");

    // Copy with nothing selected leaves the clipboard alone; a pasted line
    // break becomes a space.
    be_clipboard->SetText("x\ny");
    Start("q", 1, 1);
    // Had the empty copy replaced the clipboard, the paste would not bring back the x and y.
    Press({K('c', B_CONTROL_KEY), K('v', B_CONTROL_KEY)});
    EXPECT_EQ(Text(), "qx y");
}

TEST_F(TextFixture, EnterEscapeAndModificationMessages)
{
    window->Lock();
    field->SetModificationMessage(new BMessage(kChanged));
    field->SetEscapeMessage(new BMessage(kEscaped));
    window->Unlock();
    Start("pic", 3, 3);
    // Five keys make four messages. Start() sets the text with the modification message already in
    // place, so the count also shows that SetText() sends none.
    Press({T("s"), K(B_BACKSPACE), K(B_LEFT_ARROW), K(B_ENTER), K(B_ESCAPE)});
    ASSERT_EQ(target.Count(), 4u);
    EXPECT_EQ(target.At(0).what, kChanged);
    EXPECT_EQ(target.At(1).what, kChanged) << "Left changes nothing and sends nothing";
    EXPECT_EQ(target.At(2).what, kEntered);
    EXPECT_STREQ(target.At(2).GetString("text", ""), "pic");
    EXPECT_EQ(target.At(3).what, kEscaped);
    // The text is added to the message that is sent, while the field's model message stays empty
    // for the next Enter.
    EXPECT_EQ(field->Message()->CountNames(), 0);
}

TEST_F(TextFixture, EnterWithoutModelMessageReachesTheDefaultButton)
{
    RecordingHandler buttonTarget;
    auto* button = new BButton(BRect(10, 38, 80, 56), "ok", "OK", new BMessage(kDefault));
    window->Lock();
    // Without a message of its own the field has no use for Enter, and the key goes on to the
    // window's default button.
    field->SetMessage(nullptr);
    window->AddChild(button);
    window->AddHandler(&buttonTarget);
    button->SetTarget(&buttonTarget, nullptr);
    button->MakeDefault(true);
    window->Unlock();
    Start("x", 1, 1);
    Press({K(B_ENTER)});
    EXPECT_EQ(buttonTarget.Count(), 1u);
    window->Lock();
    // This handler is a local variable and must leave the window before the function ends.
    window->RemoveHandler(&buttonTarget);
    window->Unlock();
}

TEST_F(TextFixture, MousePlacesCaretSelectsWordsAndDrags)
{
    Start("one two three", 0, 0);
    // Offset 5 lies between the t and the w of "two", which fills offsets 4 to 7.
    window->InjectClick(Gap(5));
    window.Frame();
    int32 start, end, caret;
    Selection(&start, &end, &caret);
    EXPECT_EQ(caret, 5);
    EXPECT_EQ(start, end);

    // Shift+click extends from the caret.
    window->InjectMouseDown(Gap(9), B_PRIMARY_MOUSE_BUTTON, 1, B_SHIFT_KEY);
    window->InjectMouseUp(Gap(9));
    window.Frame();
    Selection(&start, &end, &caret);
    EXPECT_EQ(start, 5);
    EXPECT_EQ(end, 9);

    // Double click: the word; the selection reaches the primary selection.
    BPoint inTwo = Gap(5);
    // Three pixels to the right of the gap the pointer is on a letter inside the word rather than
    // on the boundary. The click count is passed in, so no timing is involved.
    inTwo.x += 3;
    window->InjectMouseDown(inTwo, B_PRIMARY_MOUSE_BUTTON, 2);
    window->InjectMouseUp(inTwo);
    window.Frame();
    Selection(&start, &end, &caret);
    EXPECT_EQ(start, 4);
    EXPECT_EQ(end, 7);
    EXPECT_EQ(be_selection->Text(), BString("two"));

    // Triple click: everything.
    window->InjectMouseDown(inTwo, B_PRIMARY_MOUSE_BUTTON, 3);
    window->InjectMouseUp(inTwo);
    window.Frame();
    Selection(&start, &end, &caret);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 13);

    // A drag from the right to the left selects backwards.
    window->InjectMouseDown(Gap(7));
    window->InjectMouseMoved(Gap(3));
    window->InjectMouseMoved(Gap(1));
    window->InjectMouseUp(Gap(1));
    window.Frame();
    Selection(&start, &end, &caret);
    EXPECT_EQ(start, 1);
    EXPECT_EQ(end, 7);
    EXPECT_EQ(caret, 1);

    // The middle button pastes the primary selection where it is pressed.
    be_selection->SetText("X");
    window->InjectMouseDown(Gap(3), B_TERTIARY_MOUSE_BUTTON);
    window->InjectMouseUp(Gap(3));
    window.Frame();
    EXPECT_EQ(Text(), "oneX two three");
}

TEST_F(TextFixture, LongTextScrollsToKeepTheCaretInSight)
{
    std::string longText;
    // This makes 390 bytes, far wider than the field.
    for (int i = 0; i < 40; i++)
        longText += "segment" + std::to_string(i) + "/";
    Start(longText.c_str(), 0, 0);
    Press({K(B_END)});
    window->Lock();
    BRect box = field->TextRect();
    // OffsetAt() turns an x in the field into a text offset, so asking near both edges tells which
    // part of the text is in sight.
    int32 atRight = field->OffsetAt(box.right - 5);
    int32 atLeft = field->OffsetAt(box.left + 5);
    window->Unlock();
    EXPECT_EQ(atRight, int32(longText.size())) << "the end is in sight";
    EXPECT_GT(atLeft, 0) << "the start scrolled out";
    Press({K(B_HOME)});
    window->Lock();
    EXPECT_EQ(field->OffsetAt(box.left + 5), 0);
    window->Unlock();
}

TEST_F(TextFixture, DrawsSelectionAndCaretOnlyWithFocus)
{
    auto count = [&](rgb_color colour) {
        auto frame = window.Frame();
        window->Lock();
        // The inset keeps the edge of the box out of the count. The frame is fetched before the
        // lock is taken, so the window's thread is free to draw it.
        BRect box = field->ConvertToWindow(field->TextRect()).InsetByCopy(2, 2);
        window->Unlock();
        int n = 0;
        for (int32 y = int32(box.top); y <= int32(box.bottom); y++)
            for (int32 x = int32(box.left); x <= int32(box.right); x++)
                n += PixelOf(frame.get(), x, y) == colour;
        return n;
    };
    const rgb_color highlight = ui_color(B_CONTROL_HIGHLIGHT_COLOR);
    Start("selected words", 0, 8);
    EXPECT_GT(count(highlight), 50);
    window->Lock();
    field->MakeFocus(false);
    window->Unlock();
    EXPECT_EQ(count(highlight), 0) << "an unfocused field shows its selection in grey";
    window->Lock();
    field->MakeFocus(true);
    field->Select(3, 3);
    window->Unlock();
    EXPECT_GT(count(make_color(0, 0, 0)), 4) << "a caret";
}

}  // namespace
