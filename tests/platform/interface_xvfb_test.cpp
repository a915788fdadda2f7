// A real window under a private X server: xdotool clicks and types into a
// slider, the screen shows the frame the window drew, and resizing the X
// window resizes the window. Skips itself when Xvfb or xdotool is missing.

#include <app/Application.h>
#include <interface/Bitmap.h>
#include <testing/PNG.h>
#include <interface/Slider.h>
#include <interface/Window.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "support/InterfaceTestSupport.h"
#include "support/XvfbSupport.h"

namespace {

// Runs the application on the test's own thread while a second thread plays the user through shell
// commands. The driver goes through its stages in order: find the X window, click, press keys,
// compare the screen, resize. The first stage to fail writes its reason into a shared string,
// later stages are skipped, and the quit request is still sent so that the main loop returns. The
// expectations on the results run after the join, so the shared string and flag need no lock.
TEST(RealWindow, SliderFollowsXdotoolAndTheScreenShowsTheFrame)
{
    if (!OnPath("Xvfb") || !OnPath("xdotool"))
        GTEST_SKIP() << "needs Xvfb and xdotool";
    // Declared before the application, so it is destroyed after it and the server outlives its
    // client.
    Xvfb x;
    ASSERT_TRUE(x.Start()) << "Xvfb did not start";
    setenv("DISPLAY", x.display.c_str(), 1);
    KIT_IGNORE_MAIN_THREAD_LEAKS;

    status_t error = B_ERROR;
    BApplication app("application/x-vnd.nubrel-kit-test", &error);
    ASSERT_EQ(error, B_OK) << app.InitError();
    auto* window = new BWindow(BRect(40, 40, 259, 109), "Kit smoke", B_TITLED_WINDOW, 0);
    EXPECT_FALSE(window->IsOffscreen());
    auto* slider = new BSlider(BRect(10, 10, 210, 60), "slider", "Depth", nullptr, 0, 50, B_TRIANGLE_THUMB);
    slider->SetLimitLabels("0", "50");
    slider->ResizeToPreferred();
    window->AddChild(slider);
    window->Show();

    BRect bar = slider->BarFrame();
    // Aims at value 30 on the scale of 0 to 50, three fifths along the bar: a bar 200 wide is
    // clicked 120 from its left end.
    BPoint click = slider->ConvertToWindow(
        BPoint(bar.left + (bar.right - bar.left) * 30 / 50, (bar.top + bar.bottom) / 2));
    // Locks because the slider changes on the window's thread while the driver polls it.
    auto value = [&] {
        window->Lock();
        int32 v = slider->Value();
        window->Unlock();
        return v;
    };
    std::string failure;
    bool screenMatches = false;
    std::string shot = testing::TempDir() + "kit-xvfb.png";
    std::thread driver([&] {
        std::string id;
        if (!WaitFor([&] { return !(id = Output("xdotool search --onlyvisible --name 'Kit smoke' 2>/dev/null")).empty(); }))
            failure = "the window did not appear";
        // The search prints one id a line; the first is kept, and a lone id passes through whole.
        id = id.substr(0, id.find('\n'));
        if (failure.empty()) {
            // A window that has just been mapped may still miss the first
            // click; a person would click again, and so do we.
            bool reached = false;
            for (int attempt = 0; attempt < 3 && !reached; attempt++) {
                Output("xdotool mousemove --window " + id + " " + std::to_string(int(click.x)) + " " +
                       std::to_string(int(click.y)) + " click 1");
                // Five seconds for each try, in microseconds. Repeating the click is harmless,
                // since the same spot gives the same value.
                reached = WaitFor([&] { return value() == 30; }, 5000000);
            }
            if (!reached)
                failure = "the click did not reach the slider: " + std::to_string(value());
        }
        if (failure.empty()) {
            Output("xdotool key Right Right");
            if (!WaitFor([&] { return value() == 32; }))
                failure = "the keys did not reach the slider: " + std::to_string(value());
        }
        if (failure.empty() && OnPath("xwd") && OnPath("convert")) {
            // Lets the window handle what is already queued, so the copied frame shows the slider
            // at 32.
            window->Sync();
            std::unique_ptr<BBitmap> frame(window->CopyFrame());
            // The screen catches up with the frame once the main thread presents it.
            screenMatches = WaitFor(
                [&] {
                    Output("xwd -root -silent -display " + x.display + " | convert xwd:- png:" + shot);
                    std::unique_ptr<BBitmap> screen(load_png(shot.c_str()));
                    if (!screen)
                        return false;
                    // The root screenshot covers the whole screen, so frame pixel (0, 0) is looked
                    // up at (40, 40), where the window was placed.
                    for (int32 y = 0; y < frame->Height(); y++)
                        for (int32 xx = 0; xx < frame->Width(); xx++)
                            if (PixelOf(screen.get(), 40 + xx, 40 + y) != PixelOf(frame.get(), xx, y))
                                return false;
                    return true;
                },
                10000000);
        } else {
            // Also reached after an earlier failure, which is then reported alone.
            screenMatches = true;  // nothing to take a screenshot with
        }
        if (failure.empty()) {
            Output("xdotool windowsize " + id + " 300 120");
            if (!WaitFor([&] {
                    window->Lock();
                    BRect b = window->Bounds();
                    window->Unlock();
                    // Edges are inclusive: 300 by 120 pixels end at 299 and 119.
                    return b == BRect(0, 0, 299, 119);
                }))
                failure = "the window did not follow the X window's new size";
        }
        app.Quit();
    });
    app.Run();
    driver.join();
    EXPECT_EQ(failure, "");
    EXPECT_EQ(value(), 32);
    EXPECT_TRUE(screenMatches) << "screenshot in " << shot;
    delete window;
}

}  // namespace
