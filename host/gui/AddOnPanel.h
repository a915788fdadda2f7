#pragma once
// AddOnPanel: the add-on's own settings panel in the window (made by the
// add-on's MakeConfig, given a preview invoker that targets the window), and
// everything the window reads out of it or writes into it: the values the
// next run would use, the Preview box, Reset, and saving the values into the
// store that `nubrel apply` reads too.
//
// It starts from what a run would use: the stored settings over the add-on's
// defaults. The settings table (SettingTable) gives each control its tip and
// says where each slider ends. A stored value past a slider's end cannot be
// shown: the slider
// shows its end, runs keep using the stored value until the user changes
// that setting (or resets), Save settings keeps it, and Note() says so. An
// add-on without MakeConfig gives no panel; Note() then says why, and every
// query answers with the defaults.
//
// Ownership: borrows the effect host (which must outlive it: the view's code
// lives in the add-on's module) and owns the preview invoker and the panel view; the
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

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class BControl;
class BHandler;
class EffectHost;

class AddOnPanel {
public:
    // What the preview invoker sends; "preview" (bool) when the box changed.
    static constexpr uint32 kPreviewMessage = B_FOURCC('g', 'p', 'v', 'w');

    AddOnPanel(const EffectHost& host, BHandler* previewTarget);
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
    // The same by the settings' names ("depth"), as a preset holds them.
    std::vector<std::pair<std::string, int32>> NamedValues() const;
    // Puts values (by setting name; others stay) in the sliders, each change
    // sending its preview message. A value past its slider's end is used by
    // runs as a stored one is, until that setting changes; the lasting note
    // says it came from origin ("preset \"burlap\"").
    void SetValues(const std::vector<std::pair<std::string, int32>>& values, const std::string& origin);
    // The run those values make, every setting sent (the panel's check
    // boxes too); the seed is the caller's to set.
    RunSpec Spec() const;
    bool PreviewOn() const;
    // Sets the Preview box from code (no preview message).
    void SetPreview(bool on);
    // After a control changed: a setting the user moved drops its stored
    // value past the slider's end.
    void ControlsChanged();
    // Each key down the window hands to focus (before it does): what is
    // typed into one of the panel's sliders, so that a number past the
    // slider's end is not clamped without a word.
    void KeyToFocus(BView* focus, const char* bytes);
    // After that key was handled: the status line's text when the typed
    // number was past the slider's end (empty otherwise). storedDropped:
    // the entry ended the use of a stored value past the slider's end, so
    // the settings of a run changed though the slider may not have moved.
    std::string TypedPastTheEnd(bool* storedDropped);
    // What stays worth reading on the status line: why the stored settings
    // could not be read, the stored values past the sliders' ends while they
    // are in use, the last number typed past a slider's end (until the next
    // entry or Reset), or why there is no panel.
    std::string LastingNote() const;

    // Back to the add-on's built-in values; each change sends its own
    // preview message.
    void Reset();
    // Writes the panel's values to the store: the status line's text on
    // success ("Saved settings depth 20, ... to PATH").
    Result<std::string> SaveToStore() const;

private:
    struct Beyond {
        int32 stored;  // what runs use and Save settings keeps
        int32 shown;   // the slider's end, where it stands
        std::string from;  // empty: the store; else what set it (a preset)
    };

    BControl* ControlFor(const SettingSpec& setting) const;
    BControl* PreviewBox() const;
    // What a run uses for setting: the control's value, or the stored one
    // past its end.
    int32 ValueOf(const SettingSpec& setting, const BControl* control) const;
    void MakeView();
    void AddToolTips();
    // The stored values past the sliders' ends still in use, for the status line.
    std::string BeyondNote() const;
    void StartFromStore();

    const EffectHost& fHost;
    const Settings& fSettings;
    std::unique_ptr<BInvoker> fInvoker;
    BView* fView = nullptr;
    std::string fNote;
    std::map<std::string, Beyond> fBeyond;  // by setting name
    const SettingSpec* fTypedSetting = nullptr;  // the slider being typed into
    std::string fTyped;
    bool fTypedDone = false;  // Enter, Space or Tab ended the entry
    std::string fClampNote;
    std::string fStoreNote;
};
