#pragma once
// AddOnPanel: the add-on's own settings panel in the window (made by the
// add-on's MakeConfig, given a preview invoker that targets the window), and
// everything the window reads out of it or writes into it: the values the
// next run would use, the Preview box, Reset, and saving the values into the
// store that `nubrel apply` reads too.
//
// It starts from what a run would use: the stored settings over the add-on's
// defaults. An add-on without MakeConfig gives no panel; Note() then says
// why, and every query answers with the defaults.
//
// Ownership: borrows the add-on (which must outlive it: the view's code
// lives in the module) and owns the preview invoker and the panel view; the
// window only lends the view a place in its tree. The destructor takes the
// view out of the window (locking it) and deletes it, before the invoker it
// points at.
//
// Threads: the window's thread, or with the window locked; the constructor
// before the window runs.

#include "EffectRun.h"
#include "Settings.h"

#include <app/Invoker.h>
#include <interface/View.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

class AddOn;
class BControl;
class BHandler;

class AddOnPanel {
public:
    // What the preview invoker sends; "preview" (bool) when the box changed.
    static constexpr uint32 kPreviewMessage = B_FOURCC('g', 'p', 'v', 'w');

    AddOnPanel(const AddOn& addOn, const Settings& settings, BHandler* previewTarget);
    ~AddOnPanel();
    AddOnPanel(const AddOnPanel&) = delete;
    AddOnPanel& operator=(const AddOnPanel&) = delete;

    // null when the add-on gives no panel.
    BView* View() const { return fView; }
    // Worth the status line at start (empty when all is well); an error when
    // there is no panel at all.
    const std::string& Note() const { return fNote; }

    // The extension keys and values the next run would use (int32 settings).
    std::vector<std::pair<std::string, int32>> Values() const;
    // The run those values make, every setting sent (the panel's check
    // boxes too); the seed is the caller's to set.
    RunSpec Spec() const;
    bool PreviewOn() const;

    // Back to the add-on's built-in values; each change sends its own
    // preview message.
    void Reset();
    // Writes the panel's values to the store: the status line's text on
    // success ("Saved settings depth 20, ... to PATH").
    Result<std::string> SaveToStore() const;

private:
    BControl* ControlFor(const SettingSpec& setting) const;
    void MakeView(const AddOn& addOn);
    void StartFromStore();

    Settings fSettings;
    std::unique_ptr<BInvoker> fInvoker;
    BView* fView = nullptr;
    std::string fNote;
};
