#include "AddOnPanel.h"

#include "AddOn.h"
#include "PrefsStore.h"

#include <interface/Control.h>
#include <interface/Window.h>

AddOnPanel::AddOnPanel(const AddOn& addOn, const Settings& settings, BHandler* previewTarget)
    : fSettings(settings), fInvoker(std::make_unique<BInvoker>(new BMessage(kPreviewMessage), previewTarget))
{
    MakeView(addOn);
    if (fView)
        StartFromStore();
}

AddOnPanel::~AddOnPanel()
{
    if (fView) {
        if (BWindow* window = fView->Window()) {
            window->Lock();
            fView->RemoveSelf();
            window->Unlock();
        }
        delete fView;
    }
    fInvoker.reset();
}

void AddOnPanel::MakeView(const AddOn& addOn)
{
    if (!addOn.HasConfigView()) {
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
    if (auto opened = PrefsStore::Open(fSettings.SetName()))
        store = std::move(*opened);
    for (const ResolvedSetting& r : fSettings.Resolve({}, store.get())) {
        if (r.spec->type != B_INT32_TYPE)
            continue;
        if (auto* control = dynamic_cast<BControl*>(fView->FindView(r.spec->name.c_str()))) {
            control->SetValue(r.value);
            if (control->Value() != r.value)
                fNote = "stored " + r.spec->name + " " + std::to_string(r.value) + " is beyond the slider; it starts at " +
                        std::to_string(control->Value());
        }
    }
}

BControl* AddOnPanel::ControlFor(const SettingSpec& setting) const
{
    if (!fView)
        return nullptr;
    BView* found = fView->FindView(setting.name.c_str());
    if (!found)
        found = fView->FindView(setting.key.c_str());
    return dynamic_cast<BControl*>(found);
}

std::vector<std::pair<std::string, int32>> AddOnPanel::Values() const
{
    std::vector<std::pair<std::string, int32>> values;
    for (const SettingSpec& setting : fSettings.Specs()) {
        if (setting.type != B_INT32_TYPE)
            continue;
        BControl* control = ControlFor(setting);
        values.emplace_back(setting.key, control ? control->Value() : setting.defaultValue);
    }
    return values;
}

RunSpec AddOnPanel::Spec() const
{
    // Every int32 setting (a control missing: its default) and the check
    // boxes the panel has.
    std::vector<ResolvedSetting> resolved;
    for (const SettingSpec& setting : fSettings.Specs()) {
        BControl* control = ControlFor(setting);
        if (setting.type == B_INT32_TYPE)
            resolved.push_back({&setting, control ? control->Value() : setting.defaultValue, std::nullopt,
                                control ? "option" : "default"});
        else if (setting.type == B_BOOL_TYPE && control)
            resolved.push_back({&setting, control->Value() != 0, std::nullopt, "option"});
    }
    return MakeRunSpec(resolved, 0, SendSettings::All);
}

bool AddOnPanel::PreviewOn() const
{
    for (const SettingSpec& setting : fSettings.Specs())
        if (setting.type == B_BOOL_TYPE && setting.name == "preview")
            if (BControl* control = ControlFor(setting))
                return control->Value() != 0;
    return false;
}

void AddOnPanel::Reset()
{
    for (const SettingSpec& setting : fSettings.Specs())
        if (setting.type == B_INT32_TYPE)
            if (BControl* control = ControlFor(setting))
                control->SetValue(setting.defaultValue);
}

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
        if (Result<void> set = (*store)->SetInt32(setting.name, control->Value()); !set)
            return set.failure();
        saved += (saved.empty() ? "" : ", ") + setting.name + " " + std::to_string(control->Value());
    }
    if (Result<void> done = (*store)->Save(); !done)
        return done.failure();
    return "Saved settings " + saved + " to " + (*store)->Path();
}
