// A text control in a real window under a private X server: text another
// program (xclip) put on the clipboard is pasted with Ctrl+V, text copied in
// the field reaches that program, and the middle button pastes the primary
// selection. Skips itself when Xvfb, xdotool or xclip is missing.

#include <app/Application.h>
#include <app/Clipboard.h>
#include <interface/TextControl.h>
#include <interface/Window.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "support/InterfaceTestSupport.h"
#include "support/XvfbSupport.h"

namespace {

TEST(RealWindowClipboard, PasteFromAnotherProgramAndCopyBack)
{
    if (!OnPath("Xvfb") || !OnPath("xdotool") || !OnPath("xclip"))
        GTEST_SKIP() << "needs Xvfb, xdotool and xclip";
    Xvfb x;
    ASSERT_TRUE(x.Start()) << "Xvfb did not start";
    setenv("DISPLAY", x.display.c_str(), 1);
    KIT_IGNORE_MAIN_THREAD_LEAKS;

    status_t error = B_ERROR;
    BApplication app("application/x-vnd.nubrel-kit-test", &error);
    ASSERT_EQ(error, B_OK) << app.InitError();
    auto* window = new BWindow(BRect(40, 40, 359, 89), "Kit paste", B_TITLED_WINDOW, 0);
    auto* field = new BTextControl(BRect(10, 10, 309, 36), "file", "File:", "/tmp/", nullptr);
    window->AddChild(field);
    window->Show();

    auto text = [&] {
        window->Lock();
        std::string t = field->Text();
        window->Unlock();
        return t;
    };
    std::string failure;
    std::thread driver([&] {
        std::string id;
        if (!WaitFor([&] { return !(id = Output("xdotool search --onlyvisible --name 'Kit paste' 2>/dev/null")).empty(); }))
            failure = "the window did not appear";
        id = id.substr(0, id.find('\n'));
        // Another program owns the clipboard (xclip stays to serve it).
        Output("printf '%s' 'pictures/loom.png' | xclip -selection clipboard >/dev/null 2>&1");
        BPoint end = field->ConvertToWindow(BPoint(field->Bounds().right - 4, 13));
        std::string move = "xdotool mousemove --window " + id + " " + std::to_string(int(end.x)) + " " +
                           std::to_string(int(end.y));
        if (failure.empty()) {
            bool focused = false;
            for (int attempt = 0; attempt < 3 && !focused; attempt++) {
                Output(move + " click 1");
                focused = WaitFor([&] {
                    window->Lock();
                    bool f = field->IsFocus();
                    window->Unlock();
                    return f;
                }, 5000000);
            }
            if (!focused)
                failure = "the click did not focus the field";
        }
        if (failure.empty()) {
            Output("xdotool key End ctrl+v");
            if (!WaitFor([&] { return text() == "/tmp/pictures/loom.png"; }, 10000000))
                failure = "Ctrl+V gave \"" + text() + "\"";
        }
        if (failure.empty()) {
            // Selected and copied here, read by the other program.
            Output("xdotool key ctrl+a ctrl+c");
            if (!WaitFor([&] { return Output("xclip -o -selection clipboard 2>/dev/null") == "/tmp/pictures/loom.png"; },
                         10000000))
                failure = "the copy did not reach xclip: \"" + Output("xclip -o -selection clipboard 2>/dev/null") + "\"";
        }
        if (failure.empty()) {
            // The primary selection, pasted with the middle button.
            Output("printf '%s' '-2' | xclip -selection primary >/dev/null 2>&1");
            Output("xdotool key End");
            Output(move + " click 2");
            if (!WaitFor([&] { return text() == "/tmp/pictures/loom.png-2"; }, 10000000))
                failure = "the middle button gave \"" + text() + "\"";
        }
        app.Quit();
    });
    app.Run();
    driver.join();
    EXPECT_EQ(failure, "");
    delete window;
}

}  // namespace
