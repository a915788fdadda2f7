// The window's Presets menu on the offscreen backend: a preset chosen fills
// the sliders and the seed and previews exactly what `nubrel apply --preset`
// writes; Save current as… asks a name, asks before replacing and refuses a
// built-in name; Rename and Delete work on the user's own presets only; a
// busy or damaged store is said and loses nothing.

#include "GuiWindow.h"
#include "GuiTestSupport.h"
#include "GuiCommands.h"
#include "TextLabel.h"

#include "EffectHost.h"
#include "PictureFiles.h"
#include "Presets.h"
#include "support/PictureCompare.h"

#include <gtest/gtest.h>

#include <app/AppDefs.h>
#include <app/Message.h>
#include <interface/CheckBox.h>
#include <interface/InterfaceDefs.h>
#include <interface/Menu.h>
#include <interface/MenuBar.h>
#include <interface/MenuItem.h>
#include <interface/Slider.h>
#include <interface/View.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Drives the Presets menu and the question bar, then compares what the window says with what the
// store holds and with the pixels the command line writes. The fixture's helpers act as a user
// would and wait for the window to settle; they read its views under its lock. Questions go in
// stages: Answer gives a name, and a confirmation may follow that needs a click on its yes button.
// The last test locks the store from a second process and then damages it, comparing the file's
// bytes before and after.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as an empty string.
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Holds the store's exclusive lock (readers kept out too), as another
// program in the middle of a save, until the object goes.
class HeldStore {
public:
    // Starts the lock program with its stdin and stdout on two pipes and blocks until it reports
    // the lock, so the store is held from the moment Locked() is true. Any failure on the way
    // leaves Locked() false, which the caller has to check.
    explicit HeldStore(const std::string& path)
    {
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0)
            return;
        // Between fork and exec the child makes plain system calls only. If the exec fails, _exit
        // ends it without running the parent's exit handlers or flushing its buffers a second
        // time.
        fPid = ::fork();
        if (fPid == 0) {
            ::dup2(in[0], STDIN_FILENO);
            ::dup2(out[1], STDOUT_FILENO);
            ::close(in[1]);
            ::close(out[0]);
            ::execl(PREFS_LOCK_BIN, PREFS_LOCK_BIN, path.c_str(), "exclusive", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        // The write end stays open for the object's life; closing it gives the child end of file
        // on its stdin.
        fHold = in[1];
        char word[7] = {};
        // "locked" is six letters, and the seventh byte stays zero to end the string. If the child
        // exits without a word, read returns 0, because the parent has closed its own copy of the
        // write end.
        fLocked = ::read(out[0], word, 6) == 6 && std::string(word) == "locked";
        ::close(out[0]);
    }
    // The pipe is closed before the wait; the other way round, both processes would wait for each
    // other. After waitpid the child is gone, and the locks it held with it.
    ~HeldStore()
    {
        ::close(fHold);
        int status = 0;
        if (fPid > 0)
            ::waitpid(fPid, &status, 0);
    }
    bool Locked() const { return fLocked; }

private:
    // Stays -1 when the pipes or the fork fail, and the destructor then has no child to wait for.
    int fPid = -1;
    // If it is still -1, the close in the destructor merely fails with EBADF.
    int fHold = -1;
    bool fLocked = false;
};

// Some checks compare just the values of such a preset; the name given there, "x", plays no part.
Preset MakePreset(const char* name, int32 depth, int32 noise, int32 shift, int32 repeats,
                  std::optional<uint32> seed = std::nullopt)
{
    Preset preset;
    preset.name = name;
    preset.values = {{"depth", depth}, {"noise", noise}, {"max_shift", shift}, {"repeats", repeats}};
    preset.seed = seed;
    return preset;
}

class GuiPresetsTest : public GuiTest {
protected:
    // The timeout is set for the whole process and would carry over to later tests. Taking it back
    // here works even when an assertion ends the test early.
    void TearDown() override
    {
        GuiTest::TearDown();
        ::unsetenv("LIBPREFS_BUSY_TIMEOUT_MS");
    }

    // A window, with a small picture with structure in every channel.
    GuiWindow* Open(bool picture, uint32 seed = 12345)
    {
        ShowWindow(BRect(0, 0, 1099, 739), seed);
        if (picture) {
            // x counts bytes, not pixels, so the three channels of a pixel differ. Row 2, byte 3
            // holds 3 * 7 + 2 * 13 + (3 ^ 2) = 21 + 26 + 1 = 48.
            Picture pattern(61, 43, PixelKind::RGB);
            for (int32 y = 0; y < pattern.Height(); ++y)
                for (int32 x = 0; x < pattern.Width() * 3; ++x)
                    pattern.Row(y)[x] = uint8_t((x * 7 + y * 13 + (x ^ y)) & 0xff);
            fPicture = fDir + "/in.png";
            // EXPECT, not ASSERT, as a fatal assertion needs a function returning void and this
            // one returns the window.
            EXPECT_TRUE(WritePicture(pattern, fPicture, WriteOptions{}, nullptr).ok());
            fWindow->OpenFile(fPicture);
            EXPECT_TRUE(fWindow->WaitUntilIdle(kLimit));
        }
        // The fixture still owns the window; the pointer is a shorthand for the tests.
        return fWindow.get();
    }

    // The Presets menu: "label" a line, "*" before a ticked one, "(off)"
    // after a greyed one, "-" for a line.
    std::string PresetsMenu()
    {
        fWindow->SettleMessages(kLimit);
        fWindow->Lock();
        std::string text;
        BMenu* menu = fWindow->KeyMenuBar()->FindMenu("Presets");
        // Without a Presets menu the text stays empty, which fails the comparisons with a menu's
        // lines.
        for (int32 i = 0; menu && i < menu->CountItems(); ++i) {
            BMenuItem* item = menu->ItemAt(i);
            text += item->IsSeparator() ? "-" : std::string(item->IsMarked() ? "*" : "") + item->Label() +
                                                     (item->IsEnabled() ? "" : " (off)");
            text += "\n";
        }
        fWindow->Unlock();
        return text;
    }

    // Chooses the item so labelled, as a click on it would.
    void ChooseItem(const std::string& label)
    {
        fWindow->Lock();
        BMenu* menu = fWindow->KeyMenuBar()->FindMenu("Presets");
        BMenuItem* item = menu ? menu->FindItem(label.c_str()) : nullptr;
        if (item)
            item->Invoke();
        fWindow->Unlock();
        // Asserted after the unlock: a failing ASSERT returns at once and would otherwise leave
        // the window locked.
        ASSERT_TRUE(item) << label;
        ASSERT_TRUE(fWindow->WaitUntilIdle(kLimit));
    }

    // Settles nothing itself, so a message posted just before has to be waited out first, by
    // SettleMessages or by a helper that does so.
    std::string Status() { return fWindow->CurrentState().status; }

    bool Asking()
    {
        fWindow->SettleMessages(kLimit);
        fWindow->Lock();
        // The bar is told by being hidden, not by being absent: a view named "ask" has to be in
        // the window even when nothing is asked.
        const bool shown = !fWindow->FindView("ask")->IsHidden();
        fWindow->Unlock();
        return shown;
    }

    std::string Question()
    {
        fWindow->SettleMessages(kLimit);
        fWindow->Lock();
        auto* text = dynamic_cast<TextLabel*>(fWindow->FindView("ask_text"));
        const std::string said = text ? text->Text() : "(none)";
        fWindow->Unlock();
        return said;
    }

    // Types text into the bar's entry in place of what it holds, then Enter.
    void Answer(const std::string& text)
    {
        fWindow->SettleMessages(kLimit);
        // One backspace deletes one character, so this empties an entry of up to 70 characters.
        // Answer("") therefore sends an empty name.
        for (int i = 0; i < 70; ++i)
            fWindow->InjectKeyDown("\b");
        fWindow->InjectText(text.c_str());
        fWindow->InjectKeyDown("\n");
        ASSERT_TRUE(fWindow->WaitUntilIdle(kLimit));
    }

    void Click(const char* name)
    {
        fWindow->Lock();
        BView* view = fWindow->FindView(name);
        BPoint centre(-1, -1);
        if (view) {
            const BRect r = view->ConvertToWindow(view->Bounds());
            // Rounded down to a whole point: a view from 10 to 29 has its middle at 19.5 and is
            // clicked at 19. The point is worked out under the lock, but the click is sent after
            // it is released.
            centre = BPoint(std::floor((r.left + r.right) / 2), std::floor((r.top + r.bottom) / 2));
        }
        fWindow->Unlock();
        ASSERT_TRUE(view) << name;
        fWindow->InjectClick(centre);
        ASSERT_TRUE(fWindow->WaitUntilIdle(kLimit));
    }

    void TypeIntoSlider(const char* name, const char* number)
    {
        fWindow->SettleMessages(kLimit);
        fWindow->Lock();
        // Typed text goes to the view in focus, so the slider gets the focus first; Enter then
        // commits the number.
        fWindow->FindView(name)->MakeFocus(true);
        fWindow->Unlock();
        fWindow->InjectText(number);
        fWindow->InjectKeyDown("\n");
        ASSERT_TRUE(fWindow->WaitUntilIdle(kLimit));
    }

    // What the panel's slider shows (not what a run would use).
    int32 SliderShows(const char* name)
    {
        fWindow->Lock();
        auto* slider = dynamic_cast<BSlider*>(fWindow->FindView(name));
        // -1 stands for a slider that is not found.
        const int32 value = slider ? slider->Value() : -1;
        fWindow->Unlock();
        return value;
    }

    std::string Settings()
    {
        fWindow->Lock();
        std::string text;
        // Drops what comes before the slash: "a/depth" becomes "depth". Without a slash, find
        // gives npos, and npos + 1 wraps to 0, which keeps the whole key. Each pair ends in a
        // space, the last one too.
        for (const auto& [key, value] : fWindow->PanelSettings())
            text += key.substr(key.find('/') + 1) + "=" + std::to_string(value) + " ";
        fWindow->Unlock();
        return text;
    }

    // Runs on the picture the window has open, so both sides of a pixel comparison start from the
    // same file.
    std::unique_ptr<Picture> ApplyCommand(const std::string& extra) { return GuiTest::ApplyCommand(fPicture, extra); }

    // Set by Open(true) alone; a test that opens no picture cannot use ApplyCommand.
    std::string fPicture;
};

TEST_F(GuiPresetsTest, AChosenPresetFillsTheSlidersAndSeedAndPreviewsWhatApplyPresetWrites)
{
    // Saved before the window is made, so the menu lists it from the start. The 9 is its seed,
    // which differs from the window's 12345.
    ASSERT_TRUE(Presets::Save(MakePreset("Mine", 41, 17, 2, 3, 9), false).ok());
    GuiWindow* window = Open(true);
    EXPECT_EQ(PresetsMenu(), "batiste\nlinen\ncanvas\ntweed\nburlap\n-\nMine\n-\nSave current as…\n-\n"
                             "Manage: Rename…\nManage: Delete…\n");
    // Turns Preview on, so that choosing a preset also makes the picture compared below.
    Click("nubrel/preview");
    ChooseItem("Mine");
    GuiWindow::State state = window->CurrentState();
    EXPECT_EQ(Settings(), "depth=41 noise=17 max_shift=2 repeats=3 ");
    EXPECT_EQ(state.seed, 9u);
    ASSERT_TRUE(state.showingPreview) << state.status;
    // Asked for as "mine" although saved as "Mine": the case of the letters does not matter in
    // finding a preset.
    std::unique_ptr<Picture> expected = ApplyCommand("--preset mine");
    ASSERT_TRUE(expected);
    EXPECT_TRUE(SamePixels(*state.shown, *expected));
    // A change of the sliders like any other: no step of Undo.
    EXPECT_EQ(state.undoSteps, 0u);
    EXPECT_FALSE(state.unsavedApplied);
    // Nor is it an undo step: the values before stay on the status line.
    const std::string before = "(the sliders had depth 20, noise 10, max_shift 1, repeats 2, seed 12345 before)";
    // These are the values the window starts with and the seed that Open gives by default.
    EXPECT_NE(state.status.find("using preset \"Mine\" " + before), std::string::npos) << state.status;
    EXPECT_NE(PresetsMenu().find("\n*Mine\n"), std::string::npos) << PresetsMenu();

    // burlap wanders 8 pixels, past the slider's end: runs still use 8;
    // it has no seed, so the window's stays.
    ChooseItem("burlap");
    state = window->CurrentState();
    EXPECT_EQ(Settings(), "depth=60 noise=25 max_shift=8 repeats=5 ");
    // The slider stops at 5 while Settings() above still gives 8, which is why the two are read by
    // different helpers.
    EXPECT_EQ(SliderShows("max_shift"), 5);
    EXPECT_EQ(state.seed, 9u);
    // The seed is spelled out for the command because burlap brings none and the window still has
    // the 9 from "Mine".
    expected = ApplyCommand("--preset burlap --seed 9");
    ASSERT_TRUE(expected);
    EXPECT_TRUE(SamePixels(*state.shown, *expected));
    EXPECT_NE(state.status.find("max_shift 8 (the slider shows 5)"), std::string::npos) << state.status;
    // Still the values from before the first preset, not those of "Mine": going from one preset to
    // the next keeps the ones remembered at the start.
    EXPECT_NE(state.status.find("using preset \"burlap\" " + before), std::string::npos) << state.status;
    // Another line of the status line keeps the name.
    window->PostMessage(kCmdFit);
    window->SettleMessages(kLimit);
    EXPECT_NE(Status().find("using preset \"burlap\""), std::string::npos) << Status();

    // A setting changed by hand ends the preset's use (Preview off: no
    // run's line comes after the one that says so).
    Click("nubrel/preview");
    TypeIntoSlider("depth", "30");
    state = window->CurrentState();
    EXPECT_EQ(state.status.find("using preset"), std::string::npos) << state.status;
    EXPECT_NE(state.status.find("Settings changed by hand: preset \"burlap\" is no longer in use"),
              std::string::npos)
        << state.status;
    EXPECT_EQ(PresetsMenu().find('*'), std::string::npos) << PresetsMenu();
    // Just depth has changed: max_shift is still 8, not cut to the 5 that its slider shows.
    EXPECT_EQ(Settings(), "depth=30 noise=25 max_shift=8 repeats=5 ");
}

// Goes through one name's life: refused, saved, replaced under another spelling, then left alone
// by Escape. No picture is opened, as saving settings needs none.
TEST_F(GuiPresetsTest, SaveCurrentAsAsksANameRefusesABuiltInOneAndAsksBeforeReplacing)
{
    GuiWindow* window = Open(false, 777);
    TypeIntoSlider("depth", "33");
    window->InjectKeyDown("p", B_CONTROL_KEY | B_SHIFT_KEY);
    ASSERT_TRUE(Asking());
    Answer("Linen");
    // A refused name leaves the bar open with the reason in its question, so the next Answer can
    // follow without a new command.
    EXPECT_TRUE(Asking());
    EXPECT_NE(Question().find("\"linen\" is built in and cannot be changed"), std::string::npos) << Question();
    Answer("");
    EXPECT_NE(Question().find("a preset needs a name"), std::string::npos) << Question();
    // The list holds the built-in presets too, so equal counts mean that neither refusal stored
    // anything.
    EXPECT_EQ(Presets::List()->presets.size(), Presets::BuiltIn().size());

    Answer("mine");
    EXPECT_FALSE(Asking());
    Result<Preset> saved = Presets::Find("mine");
    ASSERT_TRUE(saved.ok());
    // Depth is the typed 33; noise 10, max_shift 1 and repeats 2 are the window's untouched
    // values.
    EXPECT_EQ(saved->values, MakePreset("mine", 33, 10, 1, 2).values);
    // The seed is stored only when the bar's check box asks for it, as the next save does.
    EXPECT_FALSE(saved->seed);
    EXPECT_NE(Status().find("Saved preset \"mine\""), std::string::npos) << Status();
    // The star shows that a preset just saved counts as the one in use.
    EXPECT_NE(PresetsMenu().find("-\n*mine\n"), std::string::npos) << PresetsMenu();

    // The same name in another case asks first; Cancel (Enter's safe
    // answer) goes back to the name, and nothing is replaced.
    TypeIntoSlider("depth", "12");
    window->PostMessage(kCmdPresetSave);
    ASSERT_TRUE(Asking());
    Click("ask_check");  // keep the seed
    // Typing goes to the view in focus, so the entry is clicked again after the check box.
    Click("ask_entry");
    Answer("MINE");
    EXPECT_NE(Question().find("Replace your preset \"mine\" (depth 33, noise 10"), std::string::npos) << Question();
    // Enter here picks Cancel, which leads back to the name and does not close the bar, so
    // Asking() has to stay true.
    window->InjectKeyDown("\n");
    ASSERT_TRUE(Asking());
    EXPECT_EQ(Presets::Find("mine")->values, saved->values);
    // Sends the kept "MINE" again and brings back the replace question, which the click on yes
    // then confirms.
    window->InjectKeyDown("\n");  // the name is still there
    Click("ask_yes");
    EXPECT_FALSE(Asking());
    Result<Preset> replaced = Presets::Find("mine");
    ASSERT_TRUE(replaced.ok());
    // Replacing takes over the new spelling along with the new values.
    EXPECT_EQ(replaced->name, "MINE");
    EXPECT_EQ(replaced->values, MakePreset("x", 12, 10, 1, 2).values);
    // 777 is the window's seed from Open, stored this time because the box was ticked.
    EXPECT_EQ(replaced->seed, std::optional<uint32>(777));

    // Escape leaves the question and changes nothing.
    window->PostMessage(kCmdPresetSave);
    ASSERT_TRUE(Asking());
    window->InjectText("other");
    window->InjectKeyDown("\x1b");
    EXPECT_FALSE(Asking());
    // One more than the built-in ones: "MINE" took the place of "mine", and "other" was not saved.
    EXPECT_EQ(Presets::List()->presets.size(), Presets::BuiltIn().size() + 1);
}

TEST_F(GuiPresetsTest, RenameAndDeleteWorkOnTheUsersOwnPresetsAndSayWhyNotOnBuiltInOnes)
{
    GuiWindow* window = Open(false);
    // This question is left open on purpose, to see that the next command takes it away even
    // though it has none of its own to ask.
    window->PostMessage(kCmdPresetSave);
    ASSERT_TRUE(Asking());
    window->PostMessage(kCmdPresetRename);  // in place of the question shown
    EXPECT_FALSE(Asking());
    EXPECT_TRUE(window->CurrentState().statusIsError);
    EXPECT_NE(Status().find("no presets of your own to rename"), std::string::npos) << Status();
    EXPECT_NE(Status().find("cannot be renamed or deleted"), std::string::npos) << Status();

    ASSERT_TRUE(Presets::Save(MakePreset("mine", 41, 17, 2, 3), false).ok());
    ASSERT_TRUE(Presets::Save(MakePreset("night", 5, 5, 0, 1), false).ok());
    // Saved by another program: listed once the window is activated.
    BMessage activated(B_WINDOW_ACTIVATED);
    activated.AddBool("active", true);
    window->PostMessage(&activated);
    // Menu text read after the activation: the window looks into the store again then, so both new
    // presets appear without a restart.
    EXPECT_NE(PresetsMenu().find("-\nmine\nnight\n-"), std::string::npos) << PresetsMenu();
    window->PostMessage(kCmdPresetRename);
    ASSERT_TRUE(Asking());
    EXPECT_NE(Question().find("(mine, night)"), std::string::npos) << Question();
    Answer("Tweed");
    EXPECT_NE(Question().find("\"tweed\" is built in and cannot be renamed or deleted"), std::string::npos)
        << Question();
    Answer("nothing");
    EXPECT_NE(Question().find("No preset \"nothing\""), std::string::npos) << Question();
    // Finds "mine" in any case and moves on to the second stage, where the same entry takes the
    // new name.
    Answer("MINE");
    EXPECT_NE(Question().find("New name for the preset \"mine\""), std::string::npos) << Question();
    // One name is taken by a preset of the user's, the other by a built-in one; each is refused
    // with the bar left open.
    for (const char* refused : {"night", "canvas"}) {
        Answer(refused);
        EXPECT_TRUE(Asking()) << refused;
        EXPECT_NE(Question().find(std::string("\"") + refused + "\""), std::string::npos) << Question();
    }
    Answer("dusk");
    EXPECT_FALSE(Asking());
    EXPECT_FALSE(Presets::Find("mine").ok());
    // A rename moves the values unchanged: the old name is gone and the new one has 41, 17, 2 and
    // 3.
    EXPECT_EQ(Presets::Find("dusk")->values, MakePreset("x", 41, 17, 2, 3).values);
    EXPECT_NE(Status().find("Renamed preset \"mine\" to \"dusk\""), std::string::npos) << Status();
    EXPECT_NE(PresetsMenu().find("-\ndusk\nnight\n-"), std::string::npos) << PresetsMenu();

    // Delete, with the preset in use named for it; Enter is Cancel.
    ChooseItem("dusk");
    window->PostMessage(kCmdPresetDelete);
    ASSERT_TRUE(Asking());
    // The entry already holds "dusk", the preset in use, so Enter alone accepts the name and
    // brings up the confirmation.
    window->InjectKeyDown("\n");
    EXPECT_NE(Question().find("Delete your preset \"dusk\" (depth 41"), std::string::npos) << Question();
    // Cancel at this confirmation closes the bar, unlike Cancel at the replace question, which
    // returns to the name.
    window->InjectKeyDown("\n");
    EXPECT_FALSE(Asking());
    EXPECT_TRUE(Presets::Find("dusk").ok());
    window->PostMessage(kCmdPresetDelete);
    ASSERT_TRUE(Asking());
    window->InjectKeyDown("\n");
    Click("ask_yes");
    EXPECT_FALSE(Presets::Find("dusk").ok());
    EXPECT_NE(Status().find("Deleted preset \"dusk\""), std::string::npos) << Status();
    // Deleting the preset in use ends its use, but the sliders keep its values, as the next check
    // shows.
    EXPECT_EQ(Status().find("using preset"), std::string::npos) << Status();
    EXPECT_EQ(Settings(), "depth=41 noise=17 max_shift=2 repeats=3 ");
    EXPECT_EQ(PresetsMenu(), "batiste\nlinen\ncanvas\ntweed\nburlap\n-\nnight\n-\nSave current as…\n-\n"
                             "Manage: Rename…\nManage: Delete…\n");
}

TEST_F(GuiPresetsTest, ABusyOrDamagedStoreIsSaidInRedAndNothingIsLost)
{
    ASSERT_TRUE(Presets::Save(MakePreset("mine", 41, 17, 2, 3), false).ok());
    GuiWindow* window = Open(false);
    const std::string db = fDir + "/prefs.sqlite";
    // Taken while the store is whole and unlocked, to be compared once the lock is gone.
    const std::string bytes = ReadAll(db);
    ::setenv("LIBPREFS_BUSY_TIMEOUT_MS", "300", 1);
    {
        HeldStore held(db);
        ASSERT_TRUE(held.Locked());
        // The menu still lists "mine" while the store is locked; reading its values is what fails,
        // and the sliders keep their starting values.
        ChooseItem("mine");
        EXPECT_TRUE(window->CurrentState().statusIsError);
        EXPECT_NE(Status().find("in use by another program"), std::string::npos) << Status();
        EXPECT_EQ(Settings(), "depth=20 noise=10 max_shift=1 repeats=2 ");
        // The built-in ones need no store.
        ChooseItem("linen");
        EXPECT_EQ(Settings(), "depth=18 noise=6 max_shift=1 repeats=2 ");
        window->PostMessage(kCmdPresetSave);
        Answer("evening");
        // A store that fails closes the bar and reports on the status line, whereas a refused name
        // keeps the bar open.
        EXPECT_FALSE(Asking());
        EXPECT_TRUE(window->CurrentState().statusIsError);
        EXPECT_NE(Status().find("Preset \"evening\" not saved: settings store"), std::string::npos) << Status();
        EXPECT_NE(Status().find("nothing changed"), std::string::npos) << Status();
    }
    // Read after the block ends, when the lock program has exited.
    EXPECT_EQ(ReadAll(db), bytes);

    const std::string damaged(4096, 'x');
    // The stream is a temporary, destroyed at the end of this statement, so the bytes are flushed
    // and the file closed before the window looks at it.
    std::ofstream(db, std::ios::binary | std::ios::trunc) << damaged;
    window->PostMessage(kCmdPresetSave);
    Answer("evening");
    EXPECT_TRUE(window->CurrentState().statusIsError);
    EXPECT_NE(Status().find("nubrel prefs reset"), std::string::npos) << Status();
    window->PostMessage(kCmdPresetDelete);
    window->SettleMessages(kLimit);
    // Delete asks nothing when the presets cannot be read; it goes straight to the error.
    EXPECT_FALSE(Asking());
    EXPECT_TRUE(window->CurrentState().statusIsError);
    // Linen's values from before the damage are still in the sliders.
    EXPECT_EQ(Settings(), "depth=18 noise=6 max_shift=1 repeats=2 ");
    EXPECT_NE(PresetsMenu().find("Your presets cannot all be read (nubrel preset list) (off)"), std::string::npos)
        << PresetsMenu();
    // Neither the failed save nor the failed delete wrote over the damaged file, so whatever it
    // holds is left for the user to deal with.
    EXPECT_EQ(ReadAll(db), damaged);
}

}  // namespace
