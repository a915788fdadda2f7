// The application's hold on SDL when there is no display to show windows on.

#include <app/Application.h>
#include <interface/View.h>
#include <interface/Window.h>

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/InterfaceTestSupport.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
// What SDL's video drivers keep until SDL_Quit unloads them cannot be told
// apart from leaks afterwards (see the real-window test).
#define KIT_IGNORE_SDL_LEAKS __lsan::ScopedDisabler lsanDisabler
#else
#define KIT_IGNORE_SDL_LEAKS
#endif

namespace {

// Sets (or, with null, unsets) environment variables for the life of the
// object, then puts back what was there.
class ScopedEnvironment {
public:
    ScopedEnvironment(std::initializer_list<std::pair<const char*, const char*>> values)
    {
        for (auto [name, value] : values) {
            const char* old = std::getenv(name);
            fSaved.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
            if (value)
                setenv(name, value, 1);
            else
                unsetenv(name);
        }
    }
    ~ScopedEnvironment()
    {
        for (auto& [name, old] : fSaved) {
            if (old)
                setenv(name, old->c_str(), 1);
            else
                unsetenv(name);
        }
    }

private:
    std::vector<std::pair<const char*, std::optional<std::string>>> fSaved;
};

TEST(Application, WithoutADisplayTheSDLBackendFailsUnlessADriverWasChosen)
{
    KIT_IGNORE_SDL_LEAKS;
    struct Case {
        const char* display;
        const char* driver;
        bool succeeds;
        const char* message;  // start of InitError() on failure
    };
    const Case cases[] = {
        {nullptr, nullptr, false, "no display: set DISPLAY"},
        {"", "", false, "no display: set DISPLAY"},
        {":9999", nullptr, false, "no display: the display that DISPLAY"},
        {nullptr, "offscreen", true, ""},
        {nullptr, "dummy", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("DISPLAY=") + (c.display ? c.display : "(unset)") +
                     " SDL_VIDEODRIVER=" + (c.driver ? c.driver : "(unset)"));
        ScopedEnvironment env{{"DISPLAY", c.display}, {"WAYLAND_DISPLAY", nullptr}, {"SDL_VIDEODRIVER", c.driver}};
        status_t error = B_NO_INIT;
        auto app = std::make_unique<BApplication>("application/x-vnd.nubrel-kit-test", &error);
        EXPECT_EQ(be_app, app.get());
        EXPECT_EQ(error, app->InitCheck());
        BWindow window(BRect(0, 0, 19, 9), "probe", B_TITLED_WINDOW, 0);
        if (c.succeeds) {
            EXPECT_EQ(error, B_OK) << app->InitError();
            EXPECT_EQ(app->Backend(), B_SDL_BACKEND);
            EXPECT_FALSE(window.IsOffscreen());
        } else {
            EXPECT_EQ(error, B_ERROR);
            EXPECT_EQ(std::string(app->InitError()).rfind(c.message, 0), 0u) << app->InitError();
            EXPECT_EQ(app->Backend(), B_OFFSCREEN_BACKEND) << "still usable, offscreen";
            EXPECT_EQ(app->Host(), nullptr);
            EXPECT_TRUE(window.IsOffscreen());
        }
    }
    EXPECT_EQ(be_app, nullptr);
}

// SDL as the kit loaded it (the tests do not link SDL themselves).
template <typename F>
F* SDLCall(const char* name)
{
    return reinterpret_cast<F*>(dlsym(RTLD_DEFAULT, name));
}

// Main thread: the id of the SDL window with that title, or 0 while there
// is none.
Uint32 SDLWindowID(const char* title)
{
    auto fromID = SDLCall<SDL_Window*(Uint32)>("SDL_GetWindowFromID");
    auto titleOf = SDLCall<const char*(SDL_Window*)>("SDL_GetWindowTitle");
    if (!fromID || !titleOf)
        return 0;
    for (Uint32 id = 1; id < 64; id++)
        if (SDL_Window* w = fromID(id); w && std::strcmp(titleOf(w), title) == 0)
            return id;
    return 0;
}

// Notes each mouse message it gets: what, and the buttons it says are held.
class MouseRecorder : public BView {
public:
    MouseRecorder() : BView(BRect(0, 0, 99, 49), "recorder", B_FOLLOW_ALL, 0) {}
    void MouseDown(BPoint) override { Note(); }
    void MouseUp(BPoint) override { Note(); }
    std::vector<std::pair<uint32, uint32>> Seen()
    {
        std::lock_guard<std::mutex> guard(fLock);
        return fSeen;
    }

private:
    void Note()
    {
        BMessage* m = Window()->CurrentMessage();
        std::lock_guard<std::mutex> guard(fLock);
        fSeen.emplace_back(m->what, uint32(m->GetInt32("buttons", -1)));
    }
    std::mutex fLock;
    std::vector<std::pair<uint32, uint32>> fSeen;
};

constexpr uint32 kPushClicks = B_FOURCC('p', 'u', 's', 'h');

// On the main thread, once SDL shows the window: queues presses and
// releases as SDL would, before any of them is handled. SDL's own button
// state never sees pushed events, as it would not yet have seen the later of
// real ones.
class ClickingApplication : public BApplication {
public:
    explicit ClickingApplication(status_t* error) : BApplication("application/x-vnd.nubrel-kit-test", error) {}
    void MessageReceived(BMessage* message) override
    {
        if (message->what != kPushClicks) {
            BApplication::MessageReceived(message);
            return;
        }
        auto push = SDLCall<int(SDL_Event*)>("SDL_PushEvent");
        ASSERT_TRUE(push);
        Uint32 id = SDLWindowID("clicks");
        if (!id || pushed.exchange(true))
            return;  // asked again until the window is there
        auto button = [&](Uint32 type, Uint8 which) {
            SDL_Event e;
            std::memset(&e, 0, sizeof e);
            e.type = type;
            e.button.windowID = id;
            e.button.button = which;
            e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
            e.button.clicks = 1;
            e.button.x = 10;
            e.button.y = 10;
            push(&e);
        };
        button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT);
        button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT);
        button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT);
        button(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT);
    }
    std::atomic<bool> pushed{false};
};

TEST(Application, MouseMessagesCarryTheButtonsHeldAtTheirOwnEvent)
{
    KIT_IGNORE_SDL_LEAKS;
    ScopedEnvironment env{{"SDL_VIDEODRIVER", "offscreen"}};
    status_t error = B_ERROR;
    ClickingApplication app(&error);
    ASSERT_EQ(error, B_OK) << app.InitError();
    auto window = std::make_unique<BWindow>(BRect(0, 0, 99, 49), "clicks", B_TITLED_WINDOW, 0);
    ASSERT_FALSE(window->IsOffscreen());
    auto* recorder = new MouseRecorder();
    window->AddChild(recorder);
    window->Show();
    std::thread driver([&] {
        WaitFor([&] {
            if (!app.pushed)
                app.PostMessage(kPushClicks);
            return recorder->Seen().size() >= 4;
        });
        app.Quit();
    });
    app.Run();
    driver.join();
    using Seen = std::vector<std::pair<uint32, uint32>>;
    EXPECT_EQ(recorder->Seen(), (Seen{{B_MOUSE_DOWN, B_PRIMARY_MOUSE_BUTTON},
                                      {B_MOUSE_DOWN, B_PRIMARY_MOUSE_BUTTON | B_SECONDARY_MOUSE_BUTTON},
                                      {B_MOUSE_UP, B_SECONDARY_MOUSE_BUTTON},
                                      {B_MOUSE_UP, 0}}));
    window.reset();
}

constexpr uint32 kBusy = B_FOURCC('b', 'u', 's', 'y');

// Keeps posting to itself, as an application busy with work in small steps
// does, until SDL shows its window.
class BusyApplication : public BApplication {
public:
    explicit BusyApplication(status_t* error) : BApplication("application/x-vnd.nubrel-kit-test", error) {}
    void MessageReceived(BMessage* message) override
    {
        if (message->what != kBusy) {
            BApplication::MessageReceived(message);
            return;
        }
        if (SDLWindowID("busy"))
            shown = true;
        else
            PostMessage(kBusy);
    }
    std::atomic<bool> shown{false};
};

TEST(Application, WindowsAreShownWhileTheApplicationKeepsPostingToItself)
{
    KIT_IGNORE_SDL_LEAKS;
    ScopedEnvironment env{{"SDL_VIDEODRIVER", "offscreen"}};
    status_t error = B_ERROR;
    BusyApplication app(&error);
    ASSERT_EQ(error, B_OK) << app.InitError();
    auto window = std::make_unique<BWindow>(BRect(0, 0, 49, 29), "busy", B_TITLED_WINDOW, 0);
    window->Show();
    app.PostMessage(kBusy);
    std::thread driver([&] {
        WaitFor([&] { return app.shown.load(); }, 10000000);
        app.Quit();
    });
    app.Run();
    driver.join();
    EXPECT_TRUE(app.shown) << "the window's show request waited behind the application's own messages";
    window.reset();
}

}  // namespace
