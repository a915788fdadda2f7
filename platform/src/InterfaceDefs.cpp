/*
 * Supplies a fixed palette for the parts of the interface and derives lighter or darker shades
 * from a colour.
 */
#include <interface/InterfaceDefs.h>

#include <algorithm>
#include <cmath>

rgb_color ui_color(color_which which)
{
    switch (which) {
        case B_PANEL_BACKGROUND_COLOR: return make_color(216, 216, 216);
        case B_MENU_BACKGROUND_COLOR: return make_color(216, 216, 216);
        case B_WINDOW_TAB_COLOR: return make_color(255, 203, 0);
        case B_KEYBOARD_NAVIGATION_COLOR: return make_color(0, 0, 229);
        case B_DESKTOP_COLOR: return make_color(51, 102, 152);
        case B_MENU_SELECTION_BACKGROUND_COLOR: return make_color(115, 120, 184);
        case B_MENU_ITEM_TEXT_COLOR: return make_color(0, 0, 0);
        case B_MENU_SELECTED_ITEM_TEXT_COLOR: return make_color(255, 255, 255);
        case B_PANEL_TEXT_COLOR: return make_color(0, 0, 0);
        case B_CONTROL_BACKGROUND_COLOR: return make_color(245, 245, 245);
        case B_CONTROL_TEXT_COLOR: return make_color(0, 0, 0);
        case B_CONTROL_BORDER_COLOR: return make_color(96, 96, 96);
        case B_CONTROL_HIGHLIGHT_COLOR: return make_color(115, 120, 184);
        case B_CONTROL_MARK_COLOR: return make_color(0, 0, 0);
        case B_CONTROL_FILL_COLOR: return make_color(102, 152, 203);
        case B_SHADOW_COLOR: return make_color(0, 0, 0);
    }
    // A value without a case above gets black.
    return make_color(0, 0, 0);
}

// A tint of 1.0 keeps the colour, 0 gives white and 2.0 black; alpha is kept. For a channel of
// 216, tint 0.5 gives 235.5, rounded to 236, and tint 1.1 gives 194.4, rounded to 194.
rgb_color tint_color(rgb_color color, float tint)
{
    auto channel = [tint](uint8 c) -> uint8 {
        float v;
        if (tint < 1.0f)
            v = 255.0f - (255.0f - float(c)) * tint;  // towards white
        else
            v = float(c) * (2.0f - tint);             // towards black
        // Tints outside 0 to 2 leave the byte range: 216 at 2.5 gives -108, clamped to 0.
        return uint8(std::clamp(std::lround(v), 0L, 255L));
    };
    return make_color(channel(color.red), channel(color.green), channel(color.blue), color.alpha);
}
