#pragma once
// Constants and small types shared by the interface kit: key codes, modifier
// and mouse button bits, view flags and resizing modes, system colours,
// patterns and drawing modes.

#include <interface/GraphicsDefs.h>
#include <support/SupportDefs.h>

// The first byte of a key's bytes for the keys that have no printable text.
enum : uint8 {
    B_HOME = 0x01,
    B_END = 0x04,
    B_INSERT = 0x05,
    B_BACKSPACE = 0x08,
    B_TAB = 0x09,
    B_ENTER = 0x0a,
    B_RETURN = 0x0a,
    B_PAGE_UP = 0x0b,
    B_PAGE_DOWN = 0x0c,
    B_FUNCTION_KEY = 0x10,
    B_ESCAPE = 0x1b,
    B_LEFT_ARROW = 0x1c,
    B_RIGHT_ARROW = 0x1d,
    B_UP_ARROW = 0x1e,
    B_DOWN_ARROW = 0x1f,
    B_SPACE = 0x20,
    B_DELETE = 0x7f,
};

// The "key" field of a B_FUNCTION_KEY press: which function key.
enum : int32 {
    B_F1_KEY = 0x02,
    B_F2_KEY = 0x03,
    B_F3_KEY = 0x04,
    B_F4_KEY = 0x05,
    B_F5_KEY = 0x06,
    B_F6_KEY = 0x07,
    B_F7_KEY = 0x08,
    B_F8_KEY = 0x09,
    B_F9_KEY = 0x0a,
    B_F10_KEY = 0x0b,
    B_F11_KEY = 0x0c,
    B_F12_KEY = 0x0d,
};

// Which way a scroll bar (or another control with a direction) runs.
enum orientation : uint32 {
    B_HORIZONTAL = 0,
    B_VERTICAL = 1,
};

// Modifier keys, as carried in the "modifiers" field of input messages.
enum : uint32 {
    B_SHIFT_KEY = 0x0001,
    B_COMMAND_KEY = 0x0002,
    B_CONTROL_KEY = 0x0004,
    B_CAPS_LOCK = 0x0008,
    B_OPTION_KEY = 0x0040,
};

// Mouse buttons, as carried in the "buttons" field of mouse messages.
enum : uint32 {
    B_PRIMARY_MOUSE_BUTTON = 0x01,
    B_SECONDARY_MOUSE_BUTTON = 0x02,
    B_TERTIARY_MOUSE_BUTTON = 0x04,
};

// The transit argument of BView::MouseMoved.
enum : uint32 {
    B_ENTERED_VIEW = 0,
    B_INSIDE_VIEW = 1,
    B_EXITED_VIEW = 2,
    B_OUTSIDE_VIEW = 3,
};

// View flags (the flags word of a view's constructor).
enum : uint32 {
    B_FULL_UPDATE_ON_RESIZE = 0x80000000,
    B_WILL_DRAW = 0x20000000,        // Draw() is called; the view colour is filled either way
    B_PULSE_NEEDED = 0x10000000,     // Pulse() is called at the window's pulse rate
    B_NAVIGABLE_JUMP = 0x08000000,
    B_FRAME_EVENTS = 0x04000000,     // FrameMoved() and FrameResized() are called
    B_NAVIGABLE = 0x02000000,        // Tab can give the view the keyboard focus
    B_FILLS_OWN_BACKGROUND = 0x00800000,  // Draw() covers the view: its colour is not filled first
};

// Resizing modes: how a view's edges follow its parent's when the parent
// changes size. The word holds four rules (top, left, bottom, right, one
// nibble each from the top of the low 16 bits); the bits above them are
// ignored. B_FOLLOW_NONE behaves as B_FOLLOW_LEFT | B_FOLLOW_TOP.
enum : uint32 {
    B_FOLLOW_NONE = 0,
    B_FOLLOW_LEFT = 0x0202,
    B_FOLLOW_RIGHT = 0x0404,
    B_FOLLOW_LEFT_RIGHT = 0x0204,
    B_FOLLOW_H_CENTER = 0x0505,
    B_FOLLOW_TOP = 0x1010,
    B_FOLLOW_BOTTOM = 0x3030,
    B_FOLLOW_TOP_BOTTOM = 0x1030,
    B_FOLLOW_V_CENTER = 0x5050,
    B_FOLLOW_ALL = 0x1234,
    B_FOLLOW_ALL_SIDES = 0x1234,
};

// System colours for ui_color.
enum color_which : int32 {
    B_PANEL_BACKGROUND_COLOR = 1,
    B_MENU_BACKGROUND_COLOR = 2,
    B_WINDOW_TAB_COLOR = 3,
    B_KEYBOARD_NAVIGATION_COLOR = 4,
    B_DESKTOP_COLOR = 5,
    B_MENU_SELECTION_BACKGROUND_COLOR = 6,
    B_MENU_ITEM_TEXT_COLOR = 7,
    B_MENU_SELECTED_ITEM_TEXT_COLOR = 8,
    B_PANEL_TEXT_COLOR = 10,
    B_CONTROL_BACKGROUND_COLOR = 11,
    B_CONTROL_TEXT_COLOR = 12,
    B_CONTROL_BORDER_COLOR = 13,
    B_CONTROL_HIGHLIGHT_COLOR = 14,
    B_CONTROL_MARK_COLOR = 15,
    B_CONTROL_FILL_COLOR = 16,       // the filled part of a slider's bar
    B_SHADOW_COLOR = 17,
};

// The colour of a system colour code; opaque black for an unknown code.
// Any thread.
B_EXPORT rgb_color ui_color(color_which which);

// Lighter (tint < 1) or darker (tint > 1) shades of a colour.
constexpr float B_LIGHTEN_MAX_TINT = 0.0f;
constexpr float B_LIGHTEN_2_TINT = 0.385f;
constexpr float B_LIGHTEN_1_TINT = 0.590f;
constexpr float B_NO_TINT = 1.0f;
constexpr float B_DARKEN_1_TINT = 1.147f;
constexpr float B_DARKEN_2_TINT = 1.295f;
constexpr float B_DARKEN_3_TINT = 1.407f;
constexpr float B_DARKEN_4_TINT = 1.555f;
constexpr float B_DARKEN_MAX_TINT = 2.0f;
B_EXPORT rgb_color tint_color(rgb_color color, float tint);

// A view colour that means "do not fill the background".
constexpr rgb_color B_TRANSPARENT_COLOR = {0x77, 0x74, 0x77, 0x00};

// An 8 x 8 bit pattern: a set bit paints the high colour, a clear one the low.
// Row y of the pattern is data[y & 7]; bit 7 is the leftmost pixel.
struct pattern {
    uint8 data[8];
};
constexpr pattern B_SOLID_HIGH = {{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}};
constexpr pattern B_SOLID_LOW = {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}};
constexpr pattern B_MIXED_COLORS = {{0xaa, 0x55, 0xaa, 0x55, 0xaa, 0x55, 0xaa, 0x55}};

// How drawn pixels combine with the ones already there.
enum drawing_mode : uint32 {
    B_OP_COPY = 0,    // replace
    B_OP_OVER = 1,    // replace, but low-colour pattern pixels are left alone
    B_OP_ALPHA = 8,   // blend by the source colour's alpha
};
