#include "Config.h"

#include "TSlider.h"

#include <interface/CheckBox.h>
#include <interface/InterfaceDefs.h>
#include <libprefs.h>

#include <cstring>
#include <iterator>

Prefs DefaultPrefs = kBuiltInPrefs;

namespace {

// The store's integer settings, in the order both store functions take them.
struct StoredInt {
    const char* key;
    int32 Prefs::*field;
};
constexpr StoredInt kStoredInts[] = {
    {"depth", &Prefs::depth},
    {"noise", &Prefs::noise},
    {"max_shift", &Prefs::max_shift},
    {"repeats", &Prefs::repeats},
};

// A stored value as the store reports it; null when the key is missing or its
// value is shorter than `needed` bytes.
const void* StoredValue(PrefSet set, const char* key, int32 needed)
{
    const void* data = nullptr;
    int32 size = 0;
    type_code type = 0;
    if (PREFGetData(set, key, &data, &size, &type) != B_OK || !data || size < needed)
        return nullptr;
    return data;
}

} // namespace

status_t GetConfigMessage(BMessage* extension, BMessage* capabilities)
{
    capabilities->AddInt32("selection_rect", int32(B_RECT_TYPE));
    capabilities->AddInt32("progress_invoker", int32(B_POINTER_TYPE));
    capabilities->AddInt32("preview_invoker", int32(B_POINTER_TYPE));
    capabilities->AddInt32("cancel_queue", int32(B_POINTER_TYPE));

    extension->AddInt32("nubrel/depth", DefaultPrefs.depth);
    extension->AddInt32("nubrel/noise", DefaultPrefs.noise);
    extension->AddInt32("nubrel/max_shift", DefaultPrefs.max_shift);
    extension->AddInt32("nubrel/repeats", DefaultPrefs.repeats);
    extension->AddBool("nubrel/preview", DefaultPrefs.preview);
    return B_OK;
}

void PrefsFromMessage(Prefs* prefs, BMessage* message, BInvoker** progress)
{
    // Find* leaves the field alone when the key is missing or of another type.
    message->FindBool("nubrel/preview", &prefs->preview);
    message->FindInt32("nubrel/depth", &prefs->depth);
    message->FindInt32("nubrel/noise", &prefs->noise);
    message->FindInt32("nubrel/max_shift", &prefs->max_shift);
    message->FindInt32("nubrel/repeats", &prefs->repeats);
    if (progress) {
        void* pointer = nullptr;
        if (message->FindPointer("progress_invoker", &pointer) == B_OK)
            *progress = static_cast<BInvoker*>(pointer);
    }
}

status_t LoadPrefs(Prefs* prefs)
{
    PrefHandle handle = nullptr;
    const status_t init = PREFInit(kPrefsSignature, &handle);
    if (init != B_OK)
        return init;

    *prefs = DefaultPrefs;
    PrefSet set = nullptr;
    if (PREFLoadSet(handle, kPrefsSetName, true, &set) == B_OK) {
        for (const StoredInt& entry : kStoredInts) {
            if (const void* data = StoredValue(set, entry.key, sizeof(int32)))
                std::memcpy(&(prefs->*entry.field), data, sizeof(int32));
        }
        if (const void* data = StoredValue(set, "preview", 1))
            prefs->preview = *static_cast<const uint8*>(data) != 0;
        PREFDisposeSet(&set);
    }
    return PREFShutdown(handle);
}

status_t SavePrefs()
{
    PrefHandle handle = nullptr;
    const status_t init = PREFInit(kPrefsSignature, &handle);
    if (init != B_OK)
        return init;

    PrefSet set = nullptr;
    if (PREFLoadSet(handle, kPrefsSetName, true, &set) == B_OK) {
        for (const StoredInt& entry : kStoredInts)
            PREFSetData(set, entry.key, &(DefaultPrefs.*entry.field), sizeof(int32), B_INT32_TYPE);
        PREFSaveSet(set);
        PREFDisposeSet(&set);
    }
    return PREFShutdown(handle);
}

// The configuration view.

namespace {

struct SliderSetup {
    TSlider* ConfigView::*member;
    const char* name;
    const char* label;
    int32 minValue;
    int32 maxValue;
    const char* minLabel;
    const char* maxLabel;
    int32 Prefs::*initial;
};

// In the order the sliders are built, added and given their values.
constexpr SliderSetup kSliders[] = {
    {&ConfigView::depthSlider, "depth", "Depth", 0, 50, "0", "50", &Prefs::depth},
    {&ConfigView::noiseSlider, "noise", "Noise", 0, 50, "0", "50", &Prefs::noise},
    {&ConfigView::maxShiftSlider, "max_shift", "Maximum Shift", 0, 5, "0", "5", &Prefs::max_shift},
    {&ConfigView::repeatsSlider, "repeats", "Repeats", 0, 5, "0", "5", &Prefs::repeats},
};

constexpr uint32 kControlResizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP;
constexpr uint32 kSliderFlags = B_WILL_DRAW | B_PULSE_NEEDED | B_FRAME_EVENTS | B_NAVIGABLE;
constexpr uint32 kCheckBoxFlags = B_WILL_DRAW | B_NAVIGABLE;

} // namespace

ConfigView::ConfigView(BRect frame, const char* name, uint32 resizingMode, uint32 flags)
    : BView(frame, name, resizingMode, flags)
{
}

ConfigView::~ConfigView() = default;

void ConfigView::AttachedToWindow()
{
    // The count is asked for at every step, in case a target's reaction
    // changes the children.
    for (int32 i = 0; i < CountChildren(); i++) {
        if (BInvoker* invoker = dynamic_cast<BInvoker*>(ChildAt(i)))
            invoker->SetTarget(this, nullptr);
    }
    if (previewInvoker && DefaultPrefs.preview)
        previewInvoker->Invoke();
}

void ConfigView::MessageReceived(BMessage* message)
{
    if (message->what != kPreviewToggled || !previewBox)
        return;
    DefaultPrefs.preview = previewBox->Value() != 0;
    if (previewInvoker) {
        BMessage copy(*previewInvoker->Message());
        copy.AddBool("preview", DefaultPrefs.preview);
        previewInvoker->Invoke(&copy);
    }
}

status_t MakeConfig(BMessage* extension, BView** view)
{
    BRect r(0, 0, 200, 50);
    // The caller's pointer gets the view before any control exists.
    // Resizing mode 0x20000000 sets no edge rule (those are the low 16 bits):
    // the view keeps its place and size. The flags word is 0.
    ConfigView* config = new ConfigView(r, "nubrel configuration", 0x20000000, 0);
    *view = config;
    config->SetViewColor(ui_color(B_PANEL_BACKGROUND_COLOR));

    for (size_t i = 0; i < std::size(kSliders); i++) {
        const SliderSetup& setup = kSliders[i];
        TSlider* slider = new TSlider(r, setup.name, setup.label, nullptr, setup.minValue, setup.maxValue,
                                      B_TRIANGLE_THUMB, kControlResizingMode, kSliderFlags);
        config->*setup.member = slider;
        slider->SetHashMarks(B_HASH_MARKS_BOTTOM);
        slider->SetHashMarkCount(6);
        slider->SetLimitLabels(setup.minLabel, setup.maxLabel);
        slider->ResizeToPreferred();
        config->AddChild(slider, nullptr);
        // A fixed pitch of 50, whatever the sliders' preferred heights.
        if (i + 1 < std::size(kSliders))
            r.OffsetBy(0, r.bottom - r.top);
    }

    const BRect last = config->repeatsSlider->Frame();
    config->ResizeTo(last.right, last.bottom);

    if (extension) {
        void* pointer = nullptr;
        extension->FindPointer("preview_invoker", &pointer);
        config->previewInvoker = static_cast<BInvoker*>(pointer);
        for (const SliderSetup& setup : kSliders)
            (config->*setup.member)->previewInvoker = config->previewInvoker;

        config->ResizeBy(0, 25);
        BRect box = config->Bounds();
        box.top = box.bottom - 20;
        config->previewBox = new BCheckBox(box, "nubrel/preview", "Preview", new BMessage(kPreviewToggled),
                                           kControlResizingMode, kCheckBoxFlags);
        config->AddChild(config->previewBox, nullptr);
        config->previewBox->SetValue(DefaultPrefs.preview ? B_CONTROL_ON : B_CONTROL_OFF);
    }

    // No control has a target yet, so these send no preview message.
    for (const SliderSetup& setup : kSliders)
        (config->*setup.member)->SetValue(DefaultPrefs.*setup.initial);
    return B_OK;
}
