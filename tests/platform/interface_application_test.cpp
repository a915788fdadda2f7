// The application's hold on SDL when there is no display to show windows on.

#include <app/Application.h>
#include <interface/Window.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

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

}  // namespace
