// The configuration view as a host that only knows the module's names gets
// it: MakeConfig found with dlsym, the controls found by name and read
// through the kit's classes, across the module boundary.

#include "panel_support.h"

#include <interface/Control.h>
#include <interface/View.h>
#include <interface/Window.h>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>

#include <memory>

namespace {

const char* const kModule = NUBREL_ADDON_PATH;

TEST(PanelModule, HostReadsTheControlsByName)
{
    struct stat info;
    ASSERT_EQ(stat(kModule, &info), 0) << kModule << " is missing: build the Nubrel target";
    void* module = dlopen(kModule, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    using MakeConfigFunction = status_t (*)(BMessage*, BView**);
    auto makeConfig = reinterpret_cast<MakeConfigFunction>(dlsym(module, "MakeConfig"));
    ASSERT_NE(makeConfig, nullptr) << dlerror();

    panel_test::RecordingInvoker preview;
    BMessage extension;
    extension.AddPointer("preview_invoker", &preview);
    BView* view = nullptr;
    EXPECT_EQ(makeConfig(&extension, &view), B_OK);
    ASSERT_NE(view, nullptr);
    {
        const BRect bounds = view->Bounds();
        BWindow window(BRect(0, 0, bounds.right, bounds.bottom), "module panel", B_TITLED_WINDOW,
                       B_OFFSCREEN_WINDOW);
        window.AddChild(view);
        window.Show();
        ASSERT_EQ(window.Sync(), B_OK);

        window.Lock();
        auto* depth = dynamic_cast<BControl*>(window.FindView("depth"));
        auto* box = dynamic_cast<BControl*>(window.FindView("nubrel/preview"));
        ASSERT_NE(depth, nullptr);
        ASSERT_NE(box, nullptr);
        depth->MakeFocus(true);
        window.Unlock();
        ASSERT_EQ(window.InjectText("42\n"), B_OK);
        ASSERT_EQ(window.Sync(), B_OK);

        window.Lock();
        EXPECT_EQ(depth->Value(), 42);
        EXPECT_EQ(box->Value(), 0);
        for (const char* name : {"noise", "max_shift", "repeats"})
            EXPECT_NE(dynamic_cast<BControl*>(window.FindView(name)), nullptr) << name;
        window.Unlock();
        EXPECT_EQ(preview.Count(), 1u);
        window.Quit();
    }  // the window and the view go before the module's code does
    dlclose(module);
}

} // namespace
