#pragma once
// Config: the effect's settings record, its process-wide defaults, the
// capability query the host makes before a run, the overlay of settings from
// the host's extension message, and the settings store kept in the
// preferences library.
//
// Threads: DefaultPrefs is process-wide and unguarded. Only its one-byte
// preview flag changes at run time (the configuration view writes it on the
// window's thread); everything else here runs on the host's calling thread,
// one run at a time.

#include <app/Invoker.h>
#include <app/Message.h>
#include <interface/View.h>
#include <support/SupportDefs.h>

// The settings of a run. The field order is the record's layout.
struct Prefs {
    int32 depth;      // relief strength
    int32 noise;      // standard deviation of the grain, about
    int32 max_shift;  // largest sideways / vertical move of a line, in pixels
    int32 repeats;    // number of shift repetitions
    bool preview;     // the host's live preview is wanted
};

// Built-in settings, the values DefaultPrefs starts with.
constexpr Prefs kBuiltInPrefs = {20, 10, 1, 2, false};

// The current defaults: what GetConfigMessage reports and LoadPrefs starts
// from.
extern Prefs DefaultPrefs;

// Application signature and set name under which the settings are stored.
constexpr const char* kPrefsSignature = "x-vnd.pelvor.plugins";
constexpr const char* kPrefsSetName = "nubrel";

extern "C" {
// Declares in `capabilities` the host values a run wants ("selection_rect",
// "progress_invoker", "preview_invoker", "cancel_queue", each as the type code
// it expects) and writes DefaultPrefs into `extension` under the "nubrel/"
// keys. Both messages belong to the caller. Always B_OK.
B_EXPORT status_t GetConfigMessage(BMessage* extension, BMessage* capabilities);
}

// Overlays `prefs` with the "nubrel/" settings found in `message` with the
// right type, taken without range checks. When `progress` is not null it
// receives the "progress_invoker" pointer, or keeps its value when there is
// none; the invoker stays the host's.
void PrefsFromMessage(Prefs* prefs, BMessage* message, BInvoker** progress);

// Settings store. LoadPrefs sets *prefs from DefaultPrefs, then from the
// stored "nubrel" set; a stored value shorter than its field is skipped. When
// the library cannot start, *prefs stays as the caller left it. SavePrefs
// stores the four integers of DefaultPrefs (never "preview"). Both return the
// failing PREFInit's status, else PREFShutdown's; failures are silent.
// Not exported from the module.
status_t LoadPrefs(Prefs* prefs);
status_t SavePrefs();

class BCheckBox;
class TSlider;

// ConfigView: the effect's configuration panel, four typed-entry sliders
// (depth, noise, max_shift, repeats) and, when the host passed an extension
// message, a Preview check box. Made by MakeConfig; the host places it in a
// window of its own and reads the settings from the controls, found by their
// names "depth", "noise", "max_shift", "repeats" and "nubrel/preview".
//
// When a window attaches the view it becomes the target of its controls:
// the check box's 'PRVW' message then comes here, and the sliders start
// sending preview messages. The check box keeps DefaultPrefs.preview in step
// with itself.
//
// Ownership: the host owns the view and deletes it; the controls are its
// children and go with it. previewInvoker is the host's, only borrowed (null
// when the host gave none); the members below only point at the children.
// Their order is the class's layout.
//
// Threads: MakeConfig runs on the host's calling thread; afterwards the view
// belongs to the thread of the window that holds it.
class ConfigView : public BView {
public:
    // The arguments go unchanged to BView (the words as resizing mode and
    // flags).
    ConfigView(BRect frame, const char* name, uint32 resizingMode, uint32 flags);
    ~ConfigView() override;

    // Only 'PRVW' (the check box was toggled) is handled; everything else is
    // dropped.
    void MessageReceived(BMessage* message) override;
    // Targets the controls at the view; with preview on, asks the host for a
    // preview with its own message.
    void AttachedToWindow() override;

    TSlider* depthSlider = nullptr;
    TSlider* noiseSlider = nullptr;
    TSlider* maxShiftSlider = nullptr;
    TSlider* repeatsSlider = nullptr;
    BInvoker* previewInvoker = nullptr;
    BCheckBox* previewBox = nullptr;
};

// The what code of the check box's model message.
constexpr uint32 kPreviewToggled = 0x50525657;  // 'PRVW'

extern "C" {
// Builds the configuration view into *view (stored before any control is
// made). `extension` (may be null) gives the "preview_invoker" and asks for
// the Preview check box. The sliders start at DefaultPrefs; building sends no
// preview message. The caller owns the view. Always B_OK.
B_EXPORT status_t MakeConfig(BMessage* extension, BView** view);
}
