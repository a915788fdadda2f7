#pragma once
// FileChooser: the kit's file panel shown over the window's content for
// Open and Save As. Open lists the pictures the host reads (by the endings
// of its formats) and folders; Save As adds a name field, and below it the
// format that the name's extension chooses and the JPEG quality. While the
// panel is up the window's other views are hidden (the menu bar stays), so
// that clicks and Tab stay inside the panel.
//
// The panel's answers (B_REFS_RECEIVED, B_SAVE_REQUESTED, B_CANCEL) go to the
// window, which calls Close() after handling them.
//
// The panel belongs to the window's view tree while shown; this object
// adds and removes it. Threads: the window's.

#include <support/SupportDefs.h>

#include <string>
#include <vector>

class BButton;
class BFilePanel;
class BTextControl;
class BView;
class BWindow;
class TextLabel;

class FileChooser {
public:
    // top: where the panel's top edge goes (below the menu bar).
    FileChooser(BWindow* window, float top);
    ~FileChooser();
    FileChooser(const FileChooser&) = delete;
    FileChooser& operator=(const FileChooser&) = delete;

    void ShowOpen(const std::string& folder);
    void ShowSave(const std::string& folder, const std::string& name, int quality);
    void Close();
    bool IsOpen() const { return fPanel != nullptr; }
    BFilePanel* Panel() const { return fPanel; }

    // The quality typed in the save panel: 1..100, else nothing (its text
    // is then what was typed).
    bool Quality(int* quality, std::string* typed) const;
    // Whether the host reads a file by that name (by its ending, as it
    // writes them).
    static bool Readable(const char* name);
    // Which ending chooses which format, for the save panel.
    static std::string FormatHint();

private:
    void Show(BFilePanel* panel, const std::string& folder);
    BView* MakeSaveExtras(int quality);

    BWindow* fWindow;
    float fTop;
    BFilePanel* fPanel = nullptr;
    BTextControl* fQuality = nullptr;
    TextLabel* fFormat = nullptr;
    std::vector<BView*> fHidden;  // the views hidden while the panel is up
    BButton* fDefault = nullptr;  // the window's default button, given back on Close
};
