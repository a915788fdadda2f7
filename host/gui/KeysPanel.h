#pragma once
// KeysPanel: the keyboard shortcuts, laid over the window's content below
// the menu bar: every key of the action table (GuiAction::ShortcutRows), in
// two columns by group, and a Close button. F1 or the Help menu shows it;
// F1 again, Escape or Close hides it. It only shows; the keys stay the
// window's.
//
// Owns nothing but its button (a child); the window owns the panel while it
// shows (as its child) and deletes it when it hides. Threads: the window's.

#include <interface/View.h>

#include <string>
#include <utility>
#include <vector>

class KeysPanel : public BView {
public:
    // closeMessage: what the Close button posts to the window.
    KeysPanel(BRect frame, uint32 closeMessage);

    void AttachedToWindow() override;
    void Draw(BRect updateRect) override;

    // The rows as listed ("keys", "what"); an empty row between groups.
    const std::vector<std::pair<std::string, std::string>>& Rows() const { return fRows; }

private:
    std::vector<std::pair<std::string, std::string>> fRows;
};
