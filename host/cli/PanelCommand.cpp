#include "PanelCommand.h"

#include "CancelSignals.h"
#include "DisplayCheck.h"
#include "EffectHost.h"
#include "Messages.h"

#include <app/Application.h>
#include <app/Invoker.h>
#include <app/Looper.h>
#include <interface/Control.h>
#include <interface/InterfaceDefs.h>
#include <interface/Font.h>
#include <interface/View.h>
#include <interface/Window.h>

#include <sysexits.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr uint32 kPreviewRequest = B_FOURCC('n', 'p', 'v', 'w');
constexpr const char* kSignature = "application/x-vnd.nubrel-panel";

// The host's side of the preview invoker: each request becomes one line on
// stderr, with the fields the add-on added to the host's message.
class PreviewPrinter : public BLooper {
public:
    PreviewPrinter() : BLooper("preview printer") {}

    void MessageReceived(BMessage* message) override
    {
        if (message->what != kPreviewRequest) {
            BLooper::MessageReceived(message);
            return;
        }
        std::string line = "preview requested";
        bool preview = false;
        if (message->FindBool("preview", &preview) == B_OK)
            line += preview ? " (preview=true)" : " (preview=false)";
        PrintNote(line);
    }
};

// The settings the controls hold, read in the window's thread when it closes:
// one control per row of the settings table, found by the setting's name.
struct PanelSettings {
    std::vector<std::optional<int32>> values;  // by table row; none: no such control
    bool preview = false;
    bool hasPreview = false;
    bool read = false;

    void ReadFrom(const BWindow& window)
    {
        values.clear();
        for (const SettingInfo& info : SettingTable()) {
            auto* control = dynamic_cast<BControl*>(window.FindView(info.name));
            values.push_back(control ? std::optional<int32>(control->Value()) : std::nullopt);
        }
        if (auto* box = dynamic_cast<BControl*>(window.FindView("nubrel/preview"))) {
            preview = box->Value() != 0;
            hasPreview = true;
        }
        read = true;
    }

    std::string Line() const
    {
        std::string line;
        for (size_t i = 0; i < values.size(); i++) {
            if (!values[i])
                continue;
            line += (line.empty() ? "" : " ") + std::string(SettingTable()[i].name) + "=" + std::to_string(*values[i]);
        }
        if (hasPreview)
            line += std::string(line.empty() ? "" : " ") + "preview=" + (preview ? "true" : "false");
        return line;
    }
};

// The panel's window: Escape closes it like its close button; closing reads
// the controls and ends the application's loop.
class PanelWindow : public BWindow {
public:
    PanelWindow(BRect frame, PanelSettings* settings)
        : BWindow(frame, "Nubrel settings", B_TITLED_WINDOW, B_NOT_RESIZABLE | B_NOT_ZOOMABLE),
          fSettings(settings)
    {
    }

    void DispatchMessage(BMessage* message, BHandler* handler) override
    {
        const char* bytes = nullptr;
        if (message->what == B_KEY_DOWN && message->FindString("bytes", &bytes) == B_OK && bytes &&
            bytes[0] == char(B_ESCAPE)) {
            PostMessage(B_QUIT_REQUESTED);
            return;
        }
        BWindow::DispatchMessage(message, handler);
    }

    bool QuitRequested() override
    {
        fSettings->ReadFrom(*this);
        be_app->PostMessage(B_QUIT_REQUESTED);
        return true;
    }

private:
    PanelSettings* fSettings;
};

} // namespace

int RunPanel(const PanelOptions& options)
{
    CancelSignals::Install();

    Result<std::unique_ptr<AddOn>> loaded = FindAddOn(AddOnSearch{options.addon});
    if (!loaded) {
        PrintError(loaded.failure().message);
        return loaded.failure().exitCode;
    }
    const AddOn& addOn = **loaded;
    const std::string& path = addOn.Path();
    if (!addOn.HasConfigView()) {
        PrintError(path + ": the add-on has no configuration view (it lacks MakeConfig)");
        return EX_UNAVAILABLE;
    }

    if (Result<void> display = CheckDisplay("the panel's window"); !display) {
        PrintError(display.failure().message);
        return display.failure().exitCode;
    }

    status_t error = B_OK;
    BApplication app(kSignature, B_SDL_BACKEND, &error);
    if (error != B_OK || app.Backend() != B_SDL_BACKEND) {
        PrintError(std::string("cannot open the panel's window: ") +
                   (app.InitError()[0] ? app.InitError() : strstatus(error)));
        return EX_UNAVAILABLE;
    }

    PreviewPrinter printer;
    printer.Run();
    BInvoker previewInvoker(new BMessage(kPreviewRequest), &printer);

    BMessage extension, capability;
    addOn.GetConfigMessage(&extension, &capability);
    extension.AddPointer("preview_invoker", &previewInvoker);

    BView* view = nullptr;
    addOn.MakeConfig(&extension, &view);
    if (!view) {
        PrintError(path + ": MakeConfig gave no view");
        return EX_SOFTWARE;
    }

    PanelSettings settings;
    // A margin round the panel, and room for the whole title beside the
    // window manager's buttons.
    constexpr float kMargin = 12;
    const BRect bounds = view->Bounds();
    const float width = std::max(bounds.Width() + 2 * kMargin, std::ceil(be_bold_font->StringWidth("Nubrel settings")) + 140);
    auto window = std::make_unique<PanelWindow>(
        BRect(100, 100, 100 + width, 100 + bounds.Height() + 2 * kMargin), &settings);
    view->MoveTo(kMargin, kMargin);
    window->AddChild(view);
    window->Lock();
    // So that typing works at once; Tab and clicks move on from there.
    if (BView* first = SettingTable().empty() ? nullptr : window->FindView(SettingTable().front().name))
        first->MakeFocus(true);
    window->Unlock();
    CancelSignals::SetOnCancel([w = window.get()] { w->PostMessage(B_QUIT_REQUESTED); });
    window->Show();

    app.Run();

    CancelSignals::SetOnCancel(nullptr);
    if (!settings.read) {  // the loop ended without the window being closed
        window->Lock();
        settings.ReadFrom(*window);
        window->Unlock();
    }
    window->Quit();
    window.reset();   // the view's code lives in the module: gone before it closes
    printer.Quit();
    std::printf("%s\n", settings.Line().c_str());
    std::fflush(stdout);
    return 0;
}
