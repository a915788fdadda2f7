/*
 * Hosts the add-on's own config view and translates between its controls and the settings that
 * runs and the store use. The view is made first, then its controls are filled from the store. A
 * slider may stop short of a setting's full range, so fBeyond remembers each value that did not
 * fit together with where the slider stood, and ValueOf returns the remembered value until the
 * slider moves. Typed numbers are followed separately: KeyToFocus collects the keys, and
 * TypedPastTheEnd then judges the finished number.
 */
#include "AddOnPanel.h"

#include "EffectHost.h"
#include "PrefsStore.h"

#include <interface/Control.h>
#include <interface/Slider.h>
#include <interface/InterfaceDefs.h>
#include <interface/Window.h>

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace {

// The add-on's own check box, which the settings table does not hold.
constexpr const char* kPreviewTip =
    "Recompute the whole picture after every change; Apply commits exactly what is shown";

struct SliderEnds {
    int32 low;
    int32 high;
};

// Where the panel's slider for setting runs, as the settings table says;
// nothing when it has none.
std::optional<SliderEnds> EndsOf(const SettingSpec& setting)
{
    // A setting the table does not describe has a null info and so no known ends, even if its
    // control is a slider.
    if (setting.type != B_INT32_TYPE || !setting.info || setting.info->sliderTop <= 0)
        return std::nullopt;
    return SliderEnds{0, setting.info->sliderTop};
}

}  // namespace

AddOnPanel::AddOnPanel(const EffectHost& host, BHandler* previewTarget)
    : fHost(host),
      fSettings(host.GetSettings()),
      fInvoker(std::make_unique<BInvoker>(new BMessage(kPreviewMessage), previewTarget))
{
    // MakeView hands fInvoker to the add-on, so the invoker has to exist by now. fView stays null
    // when the add-on offers no config view, and the other methods check for that.
    MakeView();
    if (fView) {
        StartFromStore();
        AddToolTips();
    }
}

void AddOnPanel::AddToolTips()
{
    const BControl* previewBox = PreviewBox();
    for (const SettingSpec& setting : fSettings.Specs()) {
        BControl* control = ControlFor(setting);
        if (!control)
            continue;
        // The table's tip comes first, then the preview box's own text; a setting with neither
        // shows its bare name.
        std::string tip = setting.info ? setting.info->tip : control == previewBox ? kPreviewTip : setting.name;
        const std::optional<SliderEnds> ends = EndsOf(setting);
        if (ends && dynamic_cast<BSlider*>(control)) {
            tip += "; the slider: " + std::to_string(ends->low) + " to " + std::to_string(ends->high) +
                   " (click it and type a number), the store and nubrel apply: " + std::to_string(setting.min) +
                   " to " + std::to_string(setting.max);
        }
        control->SetToolTip(tip.c_str());
    }
}

AddOnPanel::~AddOnPanel()
{
    // The view has to leave its window, under the window's lock, before it is deleted; a view that
    // was never attached is deleted directly.
    if (fView) {
        if (BWindow* window = fView->Window()) {
            window->Lock();
            fView->RemoveSelf();
            window->Unlock();
        }
        delete fView;
    }
    // The add-on was given a bare pointer to the invoker, so the invoker goes only after the view
    // that may use it.
    fInvoker.reset();
}

void AddOnPanel::MakeView()
{
    const AddOn& addOn = fHost.GetAddOn();
    if (!addOn.HasConfigView()) {
        // The note takes the place of the panel: LastingNote shows it while there is no view.
        fNote = addOn.Path() + ": the add-on has no MakeConfig; its settings cannot be changed here";
        return;
    }
    BMessage extension;
    extension.AddPointer("preview_invoker", fInvoker.get());
    addOn.MakeConfig(&extension, &fView);
}

void AddOnPanel::StartFromStore()
{
    // The controls have no target yet, so this sends no preview.
    std::unique_ptr<PrefsStore> store;
    // A store that cannot be opened is not fatal: store stays null for Resolve below, and the
    // reason is kept for LastingNote.
    if (auto opened = PrefsStore::Open(fSettings.SetName()))
        store = std::move(*opened);
    else
        fStoreNote = opened.failure().message +
                     "; the sliders start at the add-on's defaults (nubrel prefs show says more and repairs it)";
    for (const ResolvedSetting& r : fSettings.Resolve({}, store.get())) {
        if (r.spec->type != B_INT32_TYPE)
            continue;
        if (auto* control = dynamic_cast<BControl*>(fView->FindView(r.spec->name.c_str()))) {
            control->SetValue(r.value);
            const std::optional<SliderEnds> ends = EndsOf(*r.spec);
            // With a slider from 0 to 255 and a stored 300, the slider stands at 255 and the entry
            // holds 300 as stored and 255 as shown. The empty origin marks the value as coming
            // from the store.
            if (ends && (r.value < ends->low || r.value > ends->high))
                fBeyond[r.spec->name] = Beyond{r.value, control->Value(), ""};
        }
    }
}

std::string AddOnPanel::BeyondNote() const
{
    // Made afresh each time: a setting the user changed is no longer in it.
    std::string stored, given, from;
    // An empty origin sorts an entry into the stored list, any other into the given one. The note
    // names a single origin, that of the last given entry.
    for (const auto& [name, beyond] : fBeyond) {
        std::string& list = beyond.from.empty() ? stored : given;
        list += (list.empty() ? "" : ", ") + name + " " + std::to_string(beyond.stored) + " (the slider shows " +
                std::to_string(beyond.shown) + ")";
        if (!beyond.from.empty())
            from = beyond.from;
    }
    std::string note;
    if (!stored.empty())
        note = "Stored settings past the sliders' ends: " + stored +
               "; runs use the stored values until you change them, and Save settings keeps them";
    if (!given.empty())
        note += (note.empty() ? "" : "; ") + from + " sets values past the sliders' ends: " + given +
                "; runs use them until you change them";
    return note;
}

// Gives the value a run should use, which is not always the one on screen. With 300 remembered and
// 255 shown, a slider still at 255 gives 300; once it is moved to 200 the result is 200. A missing
// control gives the setting's default.
int32 AddOnPanel::ValueOf(const SettingSpec& setting, const BControl* control) const
{
    if (!control)
        return setting.defaultValue;
    auto it = fBeyond.find(setting.name);
    if (it != fBeyond.end() && control->Value() == it->second.shown)
        return it->second.stored;
    return control->Value();
}

std::string AddOnPanel::LastingNote() const
{
    std::string note = fStoreNote;
    auto add = [&note](const std::string& more) {
        if (!more.empty())
            note += (note.empty() ? "" : "; ") + more;
    };
    // Without a view there are no sliders to speak of, so the reason for its absence is told
    // instead.
    add(fView ? BeyondNote() : fNote);
    add(fClampNote);
    return note;
}

// Forgets each remembered value whose slider has moved or is gone. Otherwise moving a slider away
// and back to the same place would bring the old value into force again.
void AddOnPanel::ControlsChanged()
{
    for (auto it = fBeyond.begin(); it != fBeyond.end();) {
        const BControl* control = fView ? dynamic_cast<BControl*>(fView->FindView(it->first.c_str())) : nullptr;
        if (!control || control->Value() != it->second.shown)
            it = fBeyond.erase(it);
        else
            ++it;
    }
}

// Looks for a view by the setting's name, then by its key. Null means no view, no match or a match
// that is not a BControl, so callers have to check.
BControl* AddOnPanel::ControlFor(const SettingSpec& setting) const
{
    if (!fView)
        return nullptr;
    BView* found = fView->FindView(setting.name.c_str());
    if (!found)
        found = fView->FindView(setting.key.c_str());
    return dynamic_cast<BControl*>(found);
}

// The pairs carry each setting's key, where NamedValues gives its name. Both go through ValueOf,
// so a value past a slider's end comes out whole.
std::vector<std::pair<std::string, int32>> AddOnPanel::Values() const
{
    std::vector<std::pair<std::string, int32>> values;
    for (const SettingSpec& setting : fSettings.Specs()) {
        if (setting.type != B_INT32_TYPE)
            continue;
        BControl* control = ControlFor(setting);
        values.emplace_back(setting.key, ValueOf(setting, control));
    }
    return values;
}

std::vector<std::pair<std::string, int32>> AddOnPanel::NamedValues() const
{
    std::vector<std::pair<std::string, int32>> values;
    for (const SettingSpec& setting : fSettings.Specs())
        if (setting.type == B_INT32_TYPE)
            values.emplace_back(setting.name, ValueOf(setting, ControlFor(setting)));
    return values;
}

void AddOnPanel::SetValues(const std::vector<std::pair<std::string, int32>>& values, const std::string& origin)
{
    // A value given replaces a stored one past the slider's end, even where
    // the slider stands already.
    std::map<std::string, Beyond> beyond;
    for (const auto& [name, value] : values) {
        const SettingSpec* setting = fSettings.ByName(name);
        BControl* control = setting && setting->type == B_INT32_TYPE ? ControlFor(*setting) : nullptr;
        // Unknown names, settings that are not int32 and settings without a control are passed
        // over without an error.
        if (!control)
            continue;
        fBeyond.erase(name);
        control->SetValue(value);
        // Reading the control back shows whether the value fitted. If not, it is remembered with
        // its origin, so that runs still use it and BeyondNote can say where it came from.
        if (control->Value() != value)
            beyond[name] = Beyond{value, control->Value(), origin};
    }
    fClampNote.clear();
    for (auto& [name, entry] : beyond)
        fBeyond[name] = entry;
}

RunSpec AddOnPanel::Spec() const
{
    // Every int32 setting (a control missing: its default) and the check
    // boxes the panel has; a check box it lacks is left to the add-on.
    std::vector<std::pair<std::string, int32>> held;
    for (const SettingSpec& setting : fSettings.Specs()) {
        if (BControl* control = ControlFor(setting))
            held.emplace_back(setting.name, setting.type == B_BOOL_TYPE ? control->Value() != 0
                                                                        : ValueOf(setting, control));
    }
    RunSpec spec = fHost.MakeHeldSpec(held, 0);
    // MakeHeldSpec may list check boxes that were not in held; those without a control here are
    // taken out, so that no value is forced on the add-on.
    std::erase_if(spec.settings, [this](const RunSetting& setting) {
        const SettingSpec* known = fSettings.ByName(setting.name);
        return setting.type == B_BOOL_TYPE && !(known && ControlFor(*known));
    });
    return spec;
}

// The box is known by the setting name "preview" and the bool type. A panel without one gives
// null, which PreviewOn reads as off and SetPreview ignores.
BControl* AddOnPanel::PreviewBox() const
{
    for (const SettingSpec& setting : fSettings.Specs())
        if (setting.type == B_BOOL_TYPE && setting.name == "preview")
            return ControlFor(setting);
    return nullptr;
}

bool AddOnPanel::PreviewOn() const
{
    const BControl* box = PreviewBox();
    return box && box->Value() != 0;
}

void AddOnPanel::SetPreview(bool on)
{
    if (BControl* box = PreviewBox())
        box->SetValue(on ? 1 : 0);
}

void AddOnPanel::Reset()
{
    // The remembered values have to go first: if a default put a slider just where an old entry
    // says it stood, ValueOf would still return the old value. The check boxes are left as they
    // are.
    fBeyond.clear();
    fClampNote.clear();
    for (const SettingSpec& setting : fSettings.Specs())
        if (setting.type == B_INT32_TYPE)
            if (BControl* control = ControlFor(setting))
                control->SetValue(setting.defaultValue);
}

// Writes the int32 settings that have a control and leaves the rest of the store alone. Save is
// reached only when each value was accepted; the first failure is returned instead.
Result<std::string> AddOnPanel::SaveToStore() const
{
    Result<std::unique_ptr<PrefsStore>> store = PrefsStore::Open(fSettings.SetName());
    if (!store)
        return store.failure();
    std::string saved;
    for (const SettingSpec& setting : fSettings.Specs()) {
        if (setting.type != B_INT32_TYPE)
            continue;
        BControl* control = ControlFor(setting);
        if (!control)
            continue;
        // A stored value past the slider's end stays as it is, not clamped.
        const int32 value = ValueOf(setting, control);
        if (Result<void> set = (*store)->SetInt32(setting.name, value); !set)
            return set.failure();
        saved += (saved.empty() ? "" : ", ") + setting.name + " " + std::to_string(value);
    }
    if (Result<void> done = (*store)->Save(); !done)
        return done.failure();
    return "Saved settings " + saved + " to " + (*store)->Path();
}

// Follows what is typed while a setting's control has the focus. The keys 3, 0, 0 and Enter leave
// "300" in fTyped with fTypedDone set, ready for TypedPastTheEnd.
void AddOnPanel::KeyToFocus(BView* focus, const char* bytes)
{
    const SettingSpec* setting = nullptr;
    for (const SettingSpec& spec : fSettings.Specs())
        if (spec.type == B_INT32_TYPE && focus && ControlFor(spec) == focus)
            setting = &spec;
    // Digits belong to one setting, so a change of focus drops what was typed for the last one.
    if (!setting || setting != fTypedSetting) {
        fTypedSetting = setting;
        fTyped.clear();
        fTypedDone = false;
    }
    if (!setting)
        return;
    const char c = bytes[0];
    if (c == '-' || c == '.' || (c >= '0' && c <= '9')) {
        // The first character of a new number takes away the note about the previous one.
        if (fTyped.empty())
            fClampNote.clear();
        fTyped += c;
    }
    else if (c == char(B_BACKSPACE) && !fTyped.empty())
        fTyped.pop_back();
    else if (c == char(B_ENTER) || c == char(B_SPACE) || c == char(B_TAB))
        fTypedDone = true;
    else
        fTyped.clear();
}

std::string AddOnPanel::TypedPastTheEnd(bool* storedDropped)
{
    *storedDropped = false;
    // Until an ending key has come, the typed text is left alone so that more digits can follow.
    if (!fTypedDone || !fTypedSetting)
        return "";
    const SettingSpec& setting = *fTypedSetting;
    // Copied and cleared before the checks, so a finished entry is judged once, whatever the
    // outcome.
    const std::string typed = fTyped;
    fTyped.clear();
    fTypedDone = false;
    auto* slider = dynamic_cast<BSlider*>(ControlFor(setting));
    char* end = nullptr;
    const double value = std::strtod(typed.c_str(), &end);
    // Text that is not wholly a number, such as "1-2", changes nothing and keeps any remembered
    // value.
    if (!slider || typed.empty() || *end != '\0')
        return "";
    // A number typed is a change of the setting, even when the slider
    // already stood where it puts it (at its end, over a larger stored
    // value): from now on runs use what the slider shows.
    *storedDropped = fBeyond.erase(setting.name) > 0;
    const std::optional<SliderEnds> ends = EndsOf(setting);
    if (!ends || (value >= ends->low && value <= ends->high))
        return "";
    // Typing 300 on a slider that ends at 255 leads here. The note quotes the slider's present
    // value, so the slider must have taken the number before this call.
    fClampNote = setting.name + " " + typed + " is past the slider's end: it is set to " +
                 std::to_string(slider->Value()) + ". The store and nubrel apply take " + std::to_string(setting.min) +
                 " to " + std::to_string(setting.max) + " (nubrel prefs set " + setting.name + "=" + typed +
                 ", then open a new window)";
    return fClampNote;
}
