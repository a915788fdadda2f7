// The gui window on the offscreen backend: previews made from injected keys
// equal what `nubrel apply --seed S` writes, pixel for pixel; Apply, Save As
// and closing with an unsaved result; cancelling a long run; bad files.

#include "GuiWindow.h"
#include "GuiTestSupport.h"
#include "FileWorker.h"
#include "GuiCommands.h"
#include "WindowMemory.h"
#include "PictureView.h"
#include "TextLabel.h"

#include "EffectHost.h"
#include "PictureFiles.h"
#include "PrefsStore.h"
#include "support/PictureCompare.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <app/Application.h>
#include <interface/Bitmap.h>
#include <interface/Button.h>
#include <interface/CheckBox.h>
#include <interface/Control.h>
#include <interface/FilePanel.h>
#include <interface/Slider.h>
#include <interface/TextControl.h>
#include <interface/View.h>

#include <cmath>
#include <condition_variable>
#include <mutex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The fixture's helpers drive the window from outside: they look up views by name while holding
// the window's lock, release it, then inject clicks and keys in window coordinates. Injected input
// is handled later by the window's own thread, so a test has to settle the messages or wait for
// idle before it reads CurrentState().
class GuiWindowTest : public GuiTest {
protected:
    // An empty path shows the window with no file. The returned pointer is only borrowed from
    // fWindow, so it must not be used after fWindow is reset or a further window is shown. The
    // default seed, 12345, is what the test of refused seeds expects to find unchanged.
    GuiWindow* Open(const std::string& path, uint32 seed = 12345)
    {
        // A BRect includes both its edges, so this frame covers 1000 by 700 pixels.
        ShowWindow(BRect(0, 0, 999, 699), seed);
        if (!path.empty()) {
            fWindow->OpenFile(path);
            EXPECT_TRUE(fWindow->WaitUntilIdle(kLimit));
        }
        return fWindow.get();
    }

    // Saves under the test's own folder and returns the path even when the save failed. A function
    // that returns a value cannot use ASSERT, so the failure is recorded and the test goes on.
    std::string Write(const Picture& picture, const char* name)
    {
        const std::string path = fDir + "/" + name;
        Result<void> saved = WritePicture(picture, path, WriteOptions{}, nullptr);
        EXPECT_TRUE(saved.ok()) << (saved.ok() ? "" : saved.failure().message);
        return path;
    }

    // The centre of a view (or of rect, in its coordinates) in the window's.
    BPoint CentreOf(const char* name, const BRect* rect = nullptr)
    {
        // The lock covers the lookup and the reading of the layout together, because the window's
        // thread could move views in between. The check on view comes after Unlock, where the
        // pointer is only compared with null.
        fWindow->Lock();
        BView* view = fWindow->FindView(name);
        BPoint centre(-1, -1);
        if (view) {
            BRect r = view->ConvertToWindow(rect ? *rect : view->Bounds());
            // Rounding down gives a whole pixel inside the view: edges at 10 and 21 have their
            // middle at 15.5, which becomes 15. A view that is not found leaves (-1, -1), and the
            // expectation below names it.
            centre = BPoint(std::floor((r.left + r.right) / 2), std::floor((r.top + r.bottom) / 2));
        }
        fWindow->Unlock();
        EXPECT_TRUE(view) << name;
        return centre;
    }

    // CentreOf has returned, and so released the lock, before InjectClick is called.
    void Click(const char* name) { fWindow->InjectClick(CentreOf(name)); }

    // Aims at the square of the check box, not at the middle of the whole view, which also holds
    // the label. Each click toggles the box, so a test has to know whether Preview is on; Apply
    // turns it off too.
    void ClickPreviewBox()
    {
        fWindow->Lock();
        auto* box = dynamic_cast<BCheckBox*>(fWindow->FindView("nubrel/preview"));
        // The empty rectangle only stands in until the check after Unlock. An ASSERT at this point
        // would return from the helper with the window still locked.
        BRect square = box ? box->BoxFrame() : BRect();
        fWindow->Unlock();
        ASSERT_TRUE(box);
        fWindow->InjectClick(CentreOf("nubrel/preview", &square));
    }

    // Gives name the focus once the events posted so far are handled.
    void Focus(const char* name)
    {
        // An earlier click still in the queue could take the focus away again after MakeFocus, so
        // the queue is emptied first.
        fWindow->SettleMessages(kLimit);
        fWindow->Lock();
        BView* view = fWindow->FindView(name);
        if (view)
            view->MakeFocus(true);
        fWindow->Unlock();
        ASSERT_TRUE(view) << name;
    }

    // The names of the settings find the sliders themselves, so the digits are typed at a slider
    // that has the focus and Enter ends the number. With Preview on this also starts a run, which
    // is not awaited here: a test that needs the result calls WaitUntilIdle.
    void TypeInto(const char* name, const char* text)
    {
        Focus(name);
        fWindow->InjectText(text);
        fWindow->InjectKeyDown("\n");
        // Before anything else takes the focus.
        fWindow->SettleMessages(kLimit);
    }

    // A 32-bit seed has at most 10 digits (4294967295), so 12 backspaces are enough to remove the
    // old one. Unlike TypeInto this does not settle the messages at the end; the caller does so
    // before it reads the seed.
    void SetSeedField(const char* digits)
    {
        Click("seed");
        for (int i = 0; i < 12; ++i)
            fWindow->InjectKeyDown("\b");
        fWindow->InjectText(digits);
        fWindow->InjectKeyDown("\n");
    }

    // Save As opens the file panel on the File field's folder and name;
    // Enter in its name field (once the folder is listed) saves.
    void SaveThroughChooser()
    {
        // Returns once the keys are handled, which may be before the file is written or while a
        // question is showing. Callers therefore go on with WaitUntilIdle or AskShows. When no
        // panel appears, WaitForChooser has already recorded the failure.
        Click("save_as");
        WaitForChooser();
        fWindow->InjectKeyDown("\n");
        fWindow->SettleMessages(kLimit);
    }

    BFilePanel* WaitForChooser()
    {
        // Each of the 2000 rounds sleeps 5 ms, so the panel gets at least 10 seconds to appear and
        // finish listing its folder. The lock is released before each sleep, or the window's
        // thread could not make progress. The panel belongs to the window, so callers lock again
        // before they touch it.
        for (int i = 0; i < 2000; ++i) {
            fWindow->SettleMessages(kLimit);
            fWindow->Lock();
            auto* panel = dynamic_cast<BFilePanel*>(fWindow->FindView("chooser"));
            const bool listing = panel && panel->IsListing();
            fWindow->Unlock();
            if (panel && !listing)
                return panel;
            ::usleep(5000);
        }
        ADD_FAILURE() << "no file panel";
        return nullptr;
    }

};

TEST_F(GuiWindowTest, PreviewFromTypedSettingsEqualsApplyCommandAndIsWhatApplyAndSaveAsKeep)
{
    const std::string in = Write(*Pattern(97, 61, PixelKind::RGB), "small.png");
    GuiWindow* window = Open(in);
    ASSERT_TRUE(window->CurrentState().document);

    // Preview goes on before the settings are typed, so each change below acts on a live preview.
    // The picture compared must belong to the last settings, not to one of the runs started on the
    // way.
    ClickPreviewBox();
    ASSERT_TRUE(window->WaitUntilIdle(kLimit));
    TypeInto("depth", "33");
    TypeInto("max_shift", "3");
    SetSeedField("4242");
    ASSERT_TRUE(window->WaitUntilIdle(kLimit));

    GuiWindow::State state = window->CurrentState();
    ASSERT_TRUE(state.showingPreview) << state.status;
    EXPECT_EQ(state.seed, 4242u);
    EXPECT_EQ(state.lastStatus, B_OK);
    // The command names all four settings. Noise 10 and repeats 2 were not typed above: they are
    // the defaults, and the window has to use them unasked.
    std::unique_ptr<Picture> expected =
        ApplyCommand(in, "--seed 4242 --depth 33 --noise 10 --max-shift 3 --repeats 2");
    ASSERT_TRUE(expected);
    EXPECT_TRUE(SamePixels(*state.shown, *expected));
    // Without this, an effect that changes nothing would pass the comparison above.
    EXPECT_FALSE(SamePixels(*state.shown, *state.document));

    // The frame shows those pixels at 100 %.
    Click("zoom");
    window->SettleMessages(kLimit);
    ASSERT_EQ(window->Sync(kLimit), B_OK);
    window->Lock();
    auto* view = dynamic_cast<PictureView*>(window->FindView("picture"));
    ASSERT_TRUE(view);
    const BPoint origin = view->ConvertToWindow(view->PictureOrigin());
    window->Unlock();
    std::unique_ptr<BBitmap> frame(window->CopyFrame());
    ASSERT_TRUE(frame);
    int mismatches = 0;
    for (int32 y = 0; y < expected->Height(); ++y) {
        // The frame has 4 bytes a pixel and its own row length, the picture 3 bytes a pixel. With
        // the picture's origin at (300, 100), its pixel (2, 1) is at row 101 and byte 302 * 4 =
        // 1208 of the frame, and at byte 2 * 3 = 6 of row 1 in expected. The first three bytes
        // have the same channel order in both.
        const uint8* row = static_cast<const uint8*>(frame->Bits()) + (y + int32(origin.y)) * frame->BytesPerRow();
        for (int32 x = 0; x < expected->Width(); ++x) {
            const uint8* shown = row + (x + int32(origin.x)) * 4;
            const uint8_t* want = expected->Row(y) + x * 3;
            // Counting gives one failure with a number instead of up to 97 * 61 = 5917 separate
            // ones.
            mismatches += shown[0] != want[0] || shown[1] != want[1] || shown[2] != want[2];
        }
    }
    EXPECT_EQ(mismatches, 0);

    // Apply commits the preview; closing now asks, and Keep keeps the window.
    Click("apply");
    ASSERT_TRUE(window->WaitUntilIdle(kLimit));
    state = window->CurrentState();
    EXPECT_TRUE(state.unsavedApplied);
    EXPECT_TRUE(SamePixels(*state.document, *expected));
    // The request is posted, as a close from the desktop would be, so the window's own thread
    // decides on it. With an applied result unsaved it must put up the question and keep running.
    window->PostMessage(B_QUIT_REQUESTED);
    window->SettleMessages(kLimit);
    EXPECT_TRUE(window->IsRunning());
    window->Lock();
    EXPECT_FALSE(window->FindView("ask")->IsHidden());
    window->Unlock();
    Click("ask_no");
    window->SettleMessages(kLimit);
    EXPECT_TRUE(window->IsRunning());

    // Save As writes the committed pixels; then closing asks nothing.
    const std::string saved = fDir + "/saved.png";
    Focus("path");
    // Four backspaces more than the path has characters empty the File field. The full new path
    // typed next gives the panel both its folder and its name.
    for (size_t i = 0; i < in.size() + 4; ++i)
        window->InjectKeyDown("\b");
    window->InjectText(saved.c_str());
    SaveThroughChooser();
    ASSERT_TRUE(window->WaitUntilIdle(kLimit));
    state = window->CurrentState();
    EXPECT_FALSE(state.unsavedApplied) << state.status;
    // The file is decoded again instead of trusting the window's state, so writing is covered as
    // well. PNG loses nothing, which is why the pixels can be required to be equal.
    auto reread = ReadPicture(saved, DecodeLimits{});
    ASSERT_TRUE(reread.ok());
    EXPECT_TRUE(SamePixels(*reread->picture, *expected));
    window->PostMessage(B_QUIT_REQUESTED);
    // Polls for up to 10 seconds (1000 times 10 ms) until the message loop has ended. The fixture
    // still owns the window object then, so IsRunning can be asked after the close.
    for (int i = 0; i < 1000 && window->IsRunning(); ++i)
        ::usleep(10000);
    EXPECT_FALSE(window->IsRunning());
}

// Here Apply has no preview to commit and must run the effect itself. Depth 20 and max-shift 1 in
// the command are the defaults of the two settings that are not typed.
TEST_F(GuiWindowTest, ApplyWithoutPreviewRunsWithTheSeedAndAnRgbaPictureKeepsItsKind)
{
    const std::string in = Write(*Pattern(40, 70, PixelKind::RGBA), "alpha.png");
    GuiWindow* window = Open(in, 99);
    TypeInto("noise", "25");
    TypeInto("repeats", "4");
    window->SettleMessages(kLimit);
    EXPECT_FALSE(window->CurrentState().busy);  // Preview is off: no run
    Click("apply");
    ASSERT_TRUE(window->WaitUntilIdle(kLimit));
    GuiWindow::State state = window->CurrentState();
    ASSERT_TRUE(state.unsavedApplied) << state.status;

    std::unique_ptr<Picture> expected =
        ApplyCommand(in, "--seed 99 --depth 20 --noise 25 --max-shift 1 --repeats 4");
    ASSERT_TRUE(expected);
    EXPECT_EQ(state.document->Kind(), PixelKind::RGBA);
    EXPECT_TRUE(SamePixels(*state.document, *expected));
}

TEST_F(GuiWindowTest, CancelStopsTheRunLeavesTheOriginalAndTheNextPreviewRuns)
{
    // The picture is 2400 * 1800 * 3 = 12,960,000 bytes, and with five repeats the run lasts long
    // enough for the click on Cancel to arrive while it is still going. A smaller picture could
    // finish first, and lastStatus would then not be B_CANCELED.
    const std::string in = Write(*Pattern(2400, 1800, PixelKind::RGB), "large.png");
    GuiWindow* window = Open(in, 5);
    TypeInto("repeats", "5");
    window->SettleMessages(kLimit);
    // Holding the shared pointer keeps the picture alive and lets the test compare identity: after
    // Cancel the window must show this very object, not an equal copy or a partial result.
    const std::shared_ptr<const Picture> original = window->CurrentState().document;
    ASSERT_TRUE(original);

    ClickPreviewBox();
    // Cancel has to meet a run that has really started, so the click waits for the run's first
    // report. Only then are busy and phase certain to be set.
    ASSERT_TRUE(window->WaitUntilRunReports(kLimit));
    GuiWindow::State state = window->CurrentState();
    EXPECT_TRUE(state.busy);
    EXPECT_FALSE(state.phase.empty());
    Click("cancel");
    ASSERT_TRUE(window->WaitUntilIdle(kLimit));
    state = window->CurrentState();
    EXPECT_EQ(state.lastStatus, B_CANCELED) << state.status;
    EXPECT_FALSE(state.showingPreview);
    EXPECT_EQ(state.shown, original);
    EXPECT_TRUE(SamePixels(*state.document, *original));

    // Preview was not switched off by Cancel, so changing a setting is enough to start the next
    // run. Its B_OK has to replace the B_CANCELED left by the run before.
    TypeInto("repeats", "0");
    ASSERT_TRUE(window->WaitUntilIdle(kLimit));
    state = window->CurrentState();
    EXPECT_EQ(state.lastStatus, B_OK) << state.status;
    EXPECT_TRUE(state.showingPreview);

    // Preview off and on again while a run is under way: the run that off
    // cancelled is not taken for the one that on asks for.
    TypeInto("repeats", "5");
    ASSERT_TRUE(window->WaitUntilRunReports(kLimit));
    ClickPreviewBox();
    ClickPreviewBox();
    ASSERT_TRUE(window->WaitUntilIdle(kLimit));
    state = window->CurrentState();
    EXPECT_EQ(state.lastStatus, B_OK) << state.status;
    EXPECT_TRUE(state.showingPreview);
}

TEST_F(GuiWindowTest, WhileAnOpenIsUnderWayTheWindowAnswersAndRefusesASecondOpen)
{
    const std::string first = Write(*Pattern(30, 20, PixelKind::RGB), "first.png");
    // This one is grey while the first is RGB, so Kind() alone tells at the end which of the two
    // files was opened.
    const std::string second = Write(*Pattern(24, 16, PixelKind::Grey), "second.png");
    GuiWindow* window = Open(first);
    const std::shared_ptr<const Picture> document = window->CurrentState().document;
    ASSERT_TRUE(document);

    // The file worker waits at a gate the test opens, so the open stays
    // under way exactly as long as needed, however loaded the machine.
    struct Gate {
        std::mutex lock;
        std::condition_variable changed;
        // Guarded by lock and never set back to false. Because the wait below tests this flag, it
        // does not matter whether Open() comes before or after the worker starts waiting, and
        // later jobs pass straight through.
        bool open = false;
        void Open()
        {
            std::lock_guard<std::mutex> hold(lock);
            open = true;
            changed.notify_all();
        }
        // The function installed below refers to this object, so it has to be removed before the
        // object goes, also when an ASSERT leaves the test early.
        ~Gate() { FileWorker::SetJobGateForTesting(nullptr); }
    } gate;
    // Installed only after the first picture is open; otherwise that open would wait at the gate
    // too and Open() would run into its time limit.
    FileWorker::SetJobGateForTesting([&gate] {
        std::unique_lock<std::mutex> hold(gate.lock);
        gate.changed.wait(hold, [&gate] { return gate.open; });
    });

    window->OpenFile(second);
    window->SettleMessages(kLimit);
    GuiWindow::State state = window->CurrentState();
    ASSERT_TRUE(state.fileBusy);
    EXPECT_NE(state.status.find("Opening " + second), std::string::npos) << state.status;

    // Injected keys reach the seed field and take effect meanwhile.
    SetSeedField("777");
    window->SettleMessages(kLimit);
    state = window->CurrentState();
    EXPECT_EQ(state.seed, 777u) << state.status;
    EXPECT_TRUE(state.fileBusy);

    // The second request is refused, not queued: the status names the open still under way, and
    // once the gate opens the picture is the grey one from second.png, not first.png again.
    window->OpenFile(first);
    window->SettleMessages(kLimit);
    state = window->CurrentState();
    EXPECT_TRUE(state.statusIsError);
    EXPECT_NE(state.status.find("Still opening " + second), std::string::npos) << state.status;
    // The old document stays in place, as the same object, until the new file has been read.
    EXPECT_EQ(state.document, document);

    gate.Open();
    ASSERT_TRUE(window->WaitUntilIdle(kLimit));
    state = window->CurrentState();
    ASSERT_TRUE(state.document) << state.status;
    EXPECT_EQ(state.document->Kind(), PixelKind::Grey) << state.status;
    EXPECT_EQ(state.seed, 777u);
}

TEST_F(GuiWindowTest, AFifoOrADeviceIsRefusedAtOnceAndNeverHoldsTheWindow)
{
    const std::string good = Write(*Pattern(30, 20, PixelKind::RGB), "good.png");
    GuiWindow* window = Open(good);
    const std::shared_ptr<const Picture> document = window->CurrentState().document;
    ASSERT_TRUE(document);
    // A FIFO nobody writes to: opening it for reading would wait forever.
    const std::string fifo = fDir + "/pipe.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Reading /dev/zero never reaches an end, as opening the FIFO never returns, so an attempt to
    // read either would show up as WaitUntilIdle failing. The document is compared by pointer
    // after each path: a refusal must not replace it.
    for (const std::string& path : {fifo, std::string("/dev/zero")}) {
        window->OpenFile(path);
        ASSERT_TRUE(window->WaitUntilIdle(kLimit)) << path;
        const GuiWindow::State state = window->CurrentState();
        EXPECT_TRUE(state.statusIsError) << path;
        EXPECT_NE(state.status.find("not a regular file"), std::string::npos) << state.status;
        EXPECT_EQ(state.document, document);
    }
}

TEST_F(GuiWindowTest, BadFilesAndValuesSayWhatIsWrongAndLoseNothing)
{
    const std::string good = Write(*Pattern(30, 20, PixelKind::Grey), "grey.png");
    std::string damaged = fDir + "/damaged.png";
    {
        std::ifstream from(good, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(from)), std::istreambuf_iterator<char>());
        // Half the file still begins with the PNG signature, so it is recognised as a picture and
        // fails only while it is decoded. That is a different path from notes.txt, which is not a
        // picture at all.
        bytes.resize(bytes.size() / 2);
        // The stream is a temporary and is closed at the end of this statement, so the bytes are
        // on disk before the window reads them.
        std::ofstream(damaged, std::ios::binary) << bytes;
    }
    const std::string notPicture = fDir + "/notes.txt";
    std::ofstream(notPicture) << "hello";

    GuiWindow* window = Open(good);
    const std::shared_ptr<const Picture> document = window->CurrentState().document;
    ASSERT_TRUE(document);

    // Each case pairs a path with a piece of text the status must contain, either the file's name
    // or the reason. The rest of the wording is left open.
    struct Case {
        std::string path;
        const char* mentions;
    } cases[] = {
        {damaged, "damaged.png"},
        {notPicture, "not a picture nubrel reads"},
        {fDir + "/missing.png", "missing.png"},
        {fDir, "folder"},
    };
    for (const Case& c : cases) {
        window->OpenFile(c.path);
        ASSERT_TRUE(window->WaitUntilIdle(kLimit));
        GuiWindow::State state = window->CurrentState();
        EXPECT_TRUE(state.statusIsError) << c.path;
        EXPECT_NE(state.status.find(c.mentions), std::string::npos) << state.status;
        EXPECT_EQ(state.document, document) << c.path;
    }

    // Save As to a name without a known extension, and a seed too large.
    Focus("path");
    // Three backspaces remove "png" and leave the dot, so typing "bmp" turns grey.png into
    // grey.bmp.
    window->InjectKeyDown("\b");
    window->InjectKeyDown("\b");
    window->InjectKeyDown("\b");
    window->InjectText("bmp");
    SaveThroughChooser();
    ASSERT_TRUE(window->WaitUntilIdle(kLimit));
    GuiWindow::State state = window->CurrentState();
    EXPECT_TRUE(state.statusIsError);
    EXPECT_NE(state.status.find("format"), std::string::npos) << state.status;
    // The hint names every format the window writes, TIFF and WebP too.
    EXPECT_NE(state.status.find(ExtensionList()), std::string::npos) << state.status;
    EXPECT_NE(::access((fDir + "/grey.bmp").c_str(), F_OK), 0);  // nothing written
    // The File field names the picture's own file again, as the title does.
    window->Lock();
    EXPECT_EQ(std::string(dynamic_cast<BTextControl*>(window->FindView("path"))->Text()), good);
    window->Unlock();

    // A picture larger than the window opens names the window's limit, not
    // an option the window does not take.
    const std::string huge = fDir + "/huge.png";
    // The script builds a PNG by hand. Its header claims 20000 by 20000 RGB pixels at 8 bits, but
    // the data holds a single row: 1 filter byte plus 20000 * 3 = 60001 bytes. The file stays
    // tiny, yet the chunk checksums are right, so the claimed size is what the window has to
    // object to. The script itself uses only double quotes because the shell wraps it in single
    // ones.
    ASSERT_EQ(Shell("python3 -c 'import struct,zlib,sys\n"
                    "c=lambda k,d: struct.pack(\">I\",len(d))+k+d+struct.pack(\">I\",zlib.crc32(k+d))\n"
                    "sys.stdout.buffer.write(b\"\\x89PNG\\r\\n\\x1a\\n\"+c(b\"IHDR\",struct.pack(\">IIBBBBB\","
                    "20000,20000,8,2,0,0,0))+c(b\"IDAT\",zlib.compress(b\"\\0\"*60001))+c(b\"IEND\",b\"\"))' > '" +
                    huge + "'"),
              0);
    window->OpenFile(huge);
    ASSERT_TRUE(window->WaitUntilIdle(kLimit));
    state = window->CurrentState();
    EXPECT_TRUE(state.statusIsError);
    EXPECT_NE(state.status.find("20000 x 20000"), std::string::npos) << state.status;
    EXPECT_EQ(state.status.find("--max-pixels 2"), std::string::npos) << state.status;
    EXPECT_NE(state.status.find("more than the window opens"), std::string::npos) << state.status;

    // One more than the largest 32-bit value: cut down to uint32 it would become 0. The window
    // must refuse it, name the limit and keep the seed it had, 12345 from Open().
    SetSeedField("4294967296");
    window->SettleMessages(kLimit);
    state = window->CurrentState();
    EXPECT_TRUE(state.statusIsError);
    EXPECT_NE(state.status.find("4294967295"), std::string::npos) << state.status;
    EXPECT_EQ(state.seed, 12345u);
}

TEST_F(GuiWindowTest, SavedSettingsReachTheStoreTheNextWindowAndTheCommandLineAndResetRestoresTheDefaults)
{
    const std::string in = Write(*Pattern(50, 50, PixelKind::RGB), "square.png");
    GuiWindow* window = Open(in, 77);
    TypeInto("depth", "31");
    TypeInto("repeats", "3");
    Click("save_settings");
    window->SettleMessages(kLimit);
    GuiWindow::State state = window->CurrentState();
    ASSERT_FALSE(state.statusIsError) << state.status;
    {
        // A store opened here reads what was really saved, not what the window remembers. Noise
        // and max_shift were not touched, but Save settings must write them too. The braces close
        // this store before the next window opens its own.
        auto store = PrefsStore::Open("nubrel");
        ASSERT_TRUE(store.ok());
        EXPECT_EQ((*store)->GetInt32("depth"), 31);
        EXPECT_EQ((*store)->GetInt32("noise"), 10);
        EXPECT_EQ((*store)->GetInt32("max_shift"), 1);
        EXPECT_EQ((*store)->GetInt32("repeats"), 3);
    }

    // A new window starts from them, and its Apply equals a command-line run
    // that gives no settings at all.
    fWindow.reset();
    // The old pointer is dead after the reset above, so window has to be assigned again. The seed
    // is passed once more, to match --seed 77 on the command line.
    window = Open(in, 77);
    // Reads a slider by the name of its setting. If there is no such control it gives -1, which
    // lies below the sliders' lowest value of 0 and so cannot pass for a real setting.
    auto value = [&](const char* name) {
        window->Lock();
        auto* control = dynamic_cast<BControl*>(window->FindView(name));
        int32 v = control ? control->Value() : -1;
        window->Unlock();
        return v;
    };
    EXPECT_EQ(value("depth"), 31);
    EXPECT_EQ(value("repeats"), 3);
    Click("apply");
    ASSERT_TRUE(window->WaitUntilIdle(kLimit));
    std::unique_ptr<Picture> expected = ApplyCommand(in, "--seed 77");
    ASSERT_TRUE(expected);
    EXPECT_TRUE(SamePixels(*window->CurrentState().document, *expected));

    Click("reset");
    window->SettleMessages(kLimit);
    EXPECT_EQ(value("depth"), 20);
    EXPECT_EQ(value("noise"), 10);
    EXPECT_EQ(value("max_shift"), 1);
    EXPECT_EQ(value("repeats"), 2);
}

TEST_F(GuiWindowTest, ASelectionDrawnOnThePictureLimitsThePreviewExactlyAsApplySelectDoes)
{
    const std::string in = Write(*Pattern(120, 90, PixelKind::RGB), "select.png");
    GuiWindow* window = Open(in, 31);
    ClickPreviewBox();
    ASSERT_TRUE(window->WaitUntilIdle(kLimit));

    // At 100 %, with the select tool on, drag from picture pixel (20, 15) to
    // (70, 60).
    window->PostMessage(kCmdActualSize);
    window->PostMessage(kCmdSelectTool);
    window->SettleMessages(kLimit);
    window->Lock();
    auto* view = dynamic_cast<PictureView*>(window->FindView("picture"));
    ASSERT_TRUE(view);
    const BPoint origin = view->ConvertToWindow(view->PictureOrigin());
    window->Unlock();
    // The extra half aims at the middle of a pixel. At 100 % pixel 20 spans 20.0 to 21.0, so 20.5
    // cannot fall on its neighbour through rounding. The move to (50, 40) is only a stage on the
    // way: the selection has to follow the pointer to where the button is released, giving
    // 20,15,70,60.
    window->InjectMouseDown(BPoint(origin.x + 20.5f, origin.y + 15.5f));
    window->InjectMouseMoved(BPoint(origin.x + 50.5f, origin.y + 40.5f));
    window->InjectMouseMoved(BPoint(origin.x + 70.5f, origin.y + 60.5f));
    window->InjectMouseUp(BPoint(origin.x + 70.5f, origin.y + 60.5f));
    ASSERT_TRUE(window->WaitUntilIdle(kLimit));
    GuiWindow::State state = window->CurrentState();
    EXPECT_NE(state.status.find("Preview"), std::string::npos) << state.status;
    ASSERT_TRUE(state.showingPreview);
    std::unique_ptr<Picture> expected = ApplyCommand(in, "--seed 31 --select 20,15,70,60");
    ASSERT_TRUE(expected);
    EXPECT_TRUE(SamePixels(*state.shown, *expected));

    // Apply keeps it; clearing the selection previews the whole picture.
    window->PostMessage(kCmdApply);
    ASSERT_TRUE(window->WaitUntilIdle(kLimit));
    EXPECT_TRUE(SamePixels(*window->CurrentState().document, *expected));
    // Undo has to come first: the whole-picture preview is compared with a run on the file as it
    // was, not on the applied result. Apply has also switched Preview off, so the click below
    // switches it on again.
    window->PostMessage(kCmdUndo);
    window->PostMessage(kCmdClearSelection);
    ClickPreviewBox();
    ASSERT_TRUE(window->WaitUntilIdle(kLimit));
    state = window->CurrentState();
    ASSERT_TRUE(state.showingPreview) << state.status;
    std::unique_ptr<Picture> whole = ApplyCommand(in, "--seed 31");
    ASSERT_TRUE(whole);
    EXPECT_TRUE(SamePixels(*state.shown, *whole));
}

TEST_F(GuiWindowTest, UndoAndRedoWalkTheAppliedPicturesAndApplyTurnsPreviewOff)
{
    const std::string in = Write(*Pattern(60, 40, PixelKind::RGB), "undo.png");
    GuiWindow* window = Open(in, 5);
    const std::shared_ptr<const Picture> original = window->CurrentState().document;
    ClickPreviewBox();
    ASSERT_TRUE(window->WaitUntilIdle(kLimit));
    Click("apply");
    ASSERT_TRUE(window->WaitUntilIdle(kLimit));
    GuiWindow::State state = window->CurrentState();
    // The pictures before, between and after the two Applies are kept by pointer. Undo and redo
    // are then checked by identity, so they must bring back the stored picture and not compute it
    // again.
    const std::shared_ptr<const Picture> once = state.document;
    EXPECT_FALSE(state.previewOn);
    EXPECT_NE(state.status.find("Preview is off"), std::string::npos) << state.status;
    EXPECT_NE(window->Title(), std::string("Nubrel - undo.png"));

    // A change now does not stack a preview on the applied picture...
    TypeInto("depth", "40");
    ASSERT_TRUE(window->WaitUntilIdle(kLimit));
    EXPECT_FALSE(window->CurrentState().showingPreview);
    // ...until Preview is on again, which says on what it previews.
    ClickPreviewBox();
    ASSERT_TRUE(window->WaitUntilIdle(kLimit));
    EXPECT_NE(window->CurrentState().status.find("applied picture"), std::string::npos)
        << window->CurrentState().status;
    Click("apply");
    ASSERT_TRUE(window->WaitUntilIdle(kLimit));
    state = window->CurrentState();
    // Two Applies make two steps. The previews and the change of depth between them add none.
    EXPECT_EQ(state.undoSteps, 2u);
    const std::shared_ptr<const Picture> twice = state.document;

    window->InjectKeyDown("z", B_CONTROL_KEY);
    ASSERT_TRUE(window->WaitUntilIdle(kLimit));
    EXPECT_EQ(window->CurrentState().document, once);
    window->InjectKeyDown("z", B_CONTROL_KEY);
    ASSERT_TRUE(window->WaitUntilIdle(kLimit));
    state = window->CurrentState();
    EXPECT_EQ(state.document, original);
    EXPECT_TRUE(SamePixels(*state.shown, *original));
    EXPECT_FALSE(state.unsavedApplied);  // back to what the file holds
    EXPECT_EQ(window->Title(), std::string("Nubrel - undo.png"));
    // Two different shortcuts for the same command, one step each: the first goes from the
    // original to the picture applied once, the second to the one applied twice. That leaves
    // nothing to redo.
    window->InjectKeyDown("y", B_CONTROL_KEY);
    window->InjectKeyDown("z", B_CONTROL_KEY | B_SHIFT_KEY);
    ASSERT_TRUE(window->WaitUntilIdle(kLimit));
    state = window->CurrentState();
    EXPECT_EQ(state.document, twice);
    EXPECT_EQ(state.redoSteps, 0u);
    EXPECT_TRUE(state.unsavedApplied);
}

TEST_F(GuiWindowTest, ADroppedFileOpensAfterTheUnsavedQuestionAndABadOneSaysWhy)
{
    const std::string first = Write(*Pattern(30, 20, PixelKind::RGB), "first.png");
    const std::string second = Write(*Pattern(24, 16, PixelKind::Grey), "second.png");
    const std::string text = fDir + "/readme.txt";
    std::ofstream(text) << "not a picture";
    GuiWindow* window = Open(first);
    const char* bad[] = {text.c_str()};
    // Nothing is unsaved yet, so this drop goes straight to opening and fails there. The next one
    // comes after an Apply and must stop at the question first.
    window->InjectDrop(bad, 1);
    ASSERT_TRUE(window->WaitUntilIdle(kLimit));
    GuiWindow::State state = window->CurrentState();
    EXPECT_TRUE(state.statusIsError);
    EXPECT_NE(state.status.find("readme.txt"), std::string::npos) << state.status;

    Click("apply");
    ASSERT_TRUE(window->WaitUntilIdle(kLimit));
    const char* good[] = {second.c_str()};
    window->InjectDrop(good, 1);
    window->SettleMessages(kLimit);
    window->Lock();
    EXPECT_FALSE(window->FindView("ask")->IsHidden());
    window->Unlock();
    // The drop is only held back by the question; this answer lets it go on. The grey kind shows
    // that second.png has replaced the RGB picture.
    Click("ask_yes");
    ASSERT_TRUE(window->WaitUntilIdle(kLimit));
    state = window->CurrentState();
    ASSERT_TRUE(state.document);
    EXPECT_EQ(state.document->Kind(), PixelKind::Grey) << state.status;
}

TEST_F(GuiWindowTest, SaveAsThroughTheFilePanelWritesAJpegAtTheQualityTypedAndAsksBeforeReplacing)
{
    const std::string in = Write(*Pattern(64, 48, PixelKind::RGB), "photo.png");
    GuiWindow* window = Open(in, 8);
    Click("apply");
    ASSERT_TRUE(window->WaitUntilIdle(kLimit));
    const std::shared_ptr<const Picture> applied = window->CurrentState().document;

    // Both files are written from the same applied picture, so any difference in their size comes
    // from the quality typed in the panel.
    for (int quality : {30, 95}) {
        window->PostMessage(kCmdSaveAs);
        BFilePanel* panel = WaitForChooser();
        ASSERT_TRUE(panel);
        // The test changes the panel's fields from its own thread, so it holds the window's lock
        // for all of them and lets go before Enter is injected.
        window->Lock();
        EXPECT_STREQ(panel->PanelDirectory(), fDir.c_str());
        panel->NameField()->SetText(("photo-" + std::to_string(quality) + ".jpg").c_str());
        auto* field = dynamic_cast<BTextControl*>(panel->FindView("quality"));
        ASSERT_TRUE(field);
        field->SetText(std::to_string(quality).c_str());
        window->Unlock();
        // Setting the text does not move the focus, and Enter saves only from the name field.
        Focus("name");
        window->InjectKeyDown("\n");
        ASSERT_TRUE(window->WaitUntilIdle(kLimit));
        EXPECT_FALSE(window->CurrentState().chooserOpen);
        EXPECT_FALSE(window->CurrentState().statusIsError) << window->CurrentState().status;
    }
    // The same as the command line's JPEG of the same pixels and quality.
    auto lower = ReadPicture(fDir + "/photo-30.jpg", DecodeLimits{});
    auto higher = ReadPicture(fDir + "/photo-95.jpg", DecodeLimits{});
    ASSERT_TRUE(lower.ok() && higher.ok());
    struct stat a{}, b{};
    ASSERT_EQ(::stat((fDir + "/photo-30.jpg").c_str(), &a), 0);
    ASSERT_EQ(::stat((fDir + "/photo-95.jpg").c_str(), &b), 0);
    EXPECT_LT(a.st_size, b.st_size);
    std::unique_ptr<Picture> expected = ApplyCommand(in, "--seed 8");
    const std::string cliJpeg = fDir + "/cli-95.jpg";
    // The command line starts again from the PNG with the same seed and quality. Byte equality
    // therefore covers the effect, the pixels handed to the encoder and the encoder's settings
    // together.
    ASSERT_EQ(Shell(std::string(NUBREL_BIN) + " apply --quiet --addon " + NUBREL_ADDON_PATH + " --seed 8 --quality 95 '" +
                    in + "' '" + cliJpeg + "' > /dev/null"),
              0);
    std::ifstream x(fDir + "/photo-95.jpg", std::ios::binary), y(cliJpeg, std::ios::binary);
    const std::string xb((std::istreambuf_iterator<char>(x)), {}), yb((std::istreambuf_iterator<char>(y)), {});
    // Comparing inside EXPECT_TRUE keeps the bytes of two JPEG files out of the log when they
    // differ.
    EXPECT_TRUE(xb == yb);

    // A quality out of range keeps the panel up and says so; an existing
    // name asks first in the panel, and nothing changes until Replace.
    window->PostMessage(kCmdSaveAs);
    BFilePanel* panel = WaitForChooser();
    ASSERT_TRUE(panel);
    window->Lock();
    // The name exists already and the quality is one above 100, so two objections meet in one
    // save. The first Enter must raise the question about replacing, and the second, which answers
    // it, must lead to the complaint about 101 with the file's size unchanged.
    panel->NameField()->SetText("photo-30.jpg");
    dynamic_cast<BTextControl*>(panel->FindView("quality"))->SetText("101");
    window->Unlock();
    Focus("name");
    window->InjectKeyDown("\n");
    window->SettleMessages(kLimit);
    EXPECT_TRUE(panel->IsAskingToReplace());
    window->InjectKeyDown("\n");  // Replace
    window->SettleMessages(kLimit);
    GuiWindow::State state = window->CurrentState();
    EXPECT_TRUE(state.chooserOpen);
    EXPECT_TRUE(state.statusIsError);
    EXPECT_NE(state.status.find("101"), std::string::npos) << state.status;
    struct stat again{};
    ASSERT_EQ(::stat((fDir + "/photo-30.jpg").c_str(), &again), 0);
    EXPECT_EQ(again.st_size, a.st_size);
    window->InjectKeyDown("\x1b");
    window->SettleMessages(kLimit);
    EXPECT_FALSE(window->CurrentState().chooserOpen);
    EXPECT_TRUE(window->IsRunning());
    (void)applied;
}

TEST_F(GuiWindowTest, StoredSettingsPastTheSlidersAreUsedSaidAndKeptAsTheyAre)
{
    {
        // The values have to be saved and this store closed before the window is shown, since it
        // takes its settings from the store when it starts.
        auto store = PrefsStore::Open("nubrel");
        ASSERT_TRUE(store.ok());
        ASSERT_TRUE((*store)->SetInt32("depth", 100).ok());
        ASSERT_TRUE((*store)->SetInt32("max_shift", 20).ok());
        ASSERT_TRUE((*store)->SetInt32("repeats", 10).ok());
        ASSERT_TRUE((*store)->Save().ok());
    }
    const std::string in = Write(*Pattern(80, 60, PixelKind::RGB), "beyond.png");
    // Opened without a file so that the note about the stored values can be read first, before the
    // message of an open joins it.
    GuiWindow* window = Open("", 21);
    GuiWindow::State state = window->CurrentState();
    EXPECT_NE(state.status.find("depth 100"), std::string::npos) << state.status;
    EXPECT_NE(state.status.find("the slider shows 50"), std::string::npos) << state.status;
    window->OpenFile(in);
    ASSERT_TRUE(window->WaitUntilIdle(kLimit));
    // The note is still there after the open.
    EXPECT_NE(window->CurrentState().status.find("depth 100"), std::string::npos) << window->CurrentState().status;
    Click("apply");
    ASSERT_TRUE(window->WaitUntilIdle(kLimit));
    // With only a seed given, the command takes depth 100, max_shift 20 and repeats 10 from the
    // store. The window must run with the same numbers, although its depth slider can show no more
    // than 50.
    std::unique_ptr<Picture> expected = ApplyCommand(in, "--seed 21");
    ASSERT_TRUE(expected);
    EXPECT_TRUE(SamePixels(*window->CurrentState().document, *expected));

    // A number typed past the slider's end says so, and the note stays
    // after the preview it starts.
    ClickPreviewBox();
    TypeInto("noise", "200");
    ASSERT_TRUE(window->WaitUntilIdle(kLimit));
    state = window->CurrentState();
    const size_t said = state.status.find("noise 200 is past the slider's end: it is set to 50");
    EXPECT_NE(said, std::string::npos) << state.status;
    // Searches on from just after the first match for a second one. Had the first search found
    // nothing, said + 1 would wrap to 0 and this would search the whole text.
    EXPECT_EQ(state.status.find("noise 200", said + 1), std::string::npos) << "said once: " << state.status;
    EXPECT_TRUE(state.showingPreview);
    // Noise goes back to 10 before the save, or the 50 it was cut to would be stored and the last
    // comparison would fail. Preview is switched off first, so this change starts no run.
    ClickPreviewBox();
    TypeInto("noise", "10");

    // Save settings keeps the stored values; a setting the user changes is
    // then the slider's.
    TypeInto("depth", "30");
    Click("save_settings");
    window->SettleMessages(kLimit);
    auto store = PrefsStore::Open("nubrel");
    ASSERT_TRUE(store.ok());
    EXPECT_EQ((*store)->GetInt32("depth"), 30);
    // These sliders cannot reach the stored 20 and 10, and the user has not moved them. Saving
    // must write the stored numbers back, not the slider positions.
    EXPECT_EQ((*store)->GetInt32("max_shift"), 20);
    EXPECT_EQ((*store)->GetInt32("repeats"), 10);
    state = window->CurrentState();
    EXPECT_EQ(state.status.find("depth 100"), std::string::npos) << "depth is the slider's now: " << state.status;
    EXPECT_NE(state.status.find("max_shift 20"), std::string::npos) << state.status;

    // A number typed past the end of a slider already at its end, over a
    // larger stored value: the window says it is set to the end, and so
    // the run must use the end, not the stored value.
    TypeInto("max_shift", "50");
    window->SettleMessages(kLimit);
    state = window->CurrentState();
    EXPECT_NE(state.status.find("max_shift 50 is past the slider's end: it is set to 5"), std::string::npos)
        << state.status;
    EXPECT_EQ(state.status.find("max_shift 20"), std::string::npos) << state.status;
    // Takes back the Apply made with the stored values, so the next one starts from the file's own
    // pixels as the command does. The settings are not undone: the command below uses depth 30,
    // the cut-off max-shift 5 and the stored repeats 10.
    Click("undo");
    ASSERT_TRUE(window->WaitUntilIdle(kLimit));
    Click("apply");
    ASSERT_TRUE(window->WaitUntilIdle(kLimit));
    expected = ApplyCommand(in, "--seed 21 --depth 30 --noise 10 --max-shift 5 --repeats 10");
    ASSERT_TRUE(expected);
    EXPECT_TRUE(SamePixels(*window->CurrentState().document, *expected));
}

TEST_F(GuiWindowTest, TheWindowRemembersItsSizePreviewAndFolderInItsOwnStoreAndHasAMinimumSize)
{
    const std::string in = Write(*Pattern(30, 20, PixelKind::RGB), "memo.png");
    GuiWindow* window = Open(in);
    float minW = 0, maxW = 0, minH = 0, maxH = 0;
    window->GetSizeLimits(&minW, &maxW, &minH, &maxH);
    EXPECT_GT(minW, 600);
    EXPECT_GT(minH, 350);
    ClickPreviewBox();
    ASSERT_TRUE(window->WaitUntilIdle(kLimit));
    window->InjectResize(1040, 720);
    window->SettleMessages(kLimit);
    window->PostMessage(B_QUIT_REQUESTED);
    for (int i = 0; i < 1000 && window->IsRunning(); ++i)
        ::usleep(10000);
    ASSERT_FALSE(window->IsRunning());
    // Loaded only after the window has ended, so that whatever it stores on closing is there to be
    // read.
    const WindowMemory memory = WindowMemory::Load();
    EXPECT_EQ(memory.Get().width, 1040);
    EXPECT_EQ(memory.Get().height, 720);
    EXPECT_TRUE(memory.Get().preview);
    EXPECT_EQ(memory.Get().folder, fDir);
    // The add-on's own set holds none of it.
    auto store = PrefsStore::Open("nubrel");
    ASSERT_TRUE(store.ok());
    EXPECT_FALSE((*store)->GetInt32("width"));
    EXPECT_FALSE((*store)->GetInt32("preview"));
}

TEST_F(GuiWindowTest, KeysAndTheWheelZoomPanSplitAndShowTheOriginal)
{
    // Far larger than the window, so the fit lies below 0.5. The last step of the table needs
    // that, because zooming in from the fit has to land on 0.5.
    const std::string in = Write(*Pattern(1600, 1200, PixelKind::RGB), "big.png");
    GuiWindow* window = Open(in, 3);
    Click("apply");
    ASSERT_TRUE(window->WaitUntilIdle(kLimit));
    window->Lock();
    auto* view = dynamic_cast<PictureView*>(window->FindView("picture"));
    window->Unlock();
    ASSERT_TRUE(view);
    // Settles the messages before reading, so each call gives the scale after the keys or wheel
    // turns injected so far.
    auto scale = [&] {
        window->SettleMessages(kLimit);
        window->Lock();
        const float s = view->Scale();
        window->Unlock();
        return s;
    };
    const float fit = scale();
    EXPECT_LT(fit, 0.5f);
    Click("picture");  // no field has the focus now
    // The steps build on each other and cannot be reordered: 1, 1.5, 2, 1.5, 1, the fit, 0.5. On
    // the way they cover plus with Shift, the unshifted equals key, and minus with and without
    // Ctrl.
    struct Step {
        const char* bytes;
        uint32 modifiers;
        float want;  // 0: the fit
    } steps[] = {
        {"1", B_CONTROL_KEY, 1}, {"+", B_SHIFT_KEY, 1.5f}, {"=", 0, 2},    {"-", 0, 1.5f},
        {"-", B_CONTROL_KEY, 1}, {"0", B_CONTROL_KEY, 0},  {"+", 0, 0.5f},
    };
    for (const Step& step : steps) {
        window->InjectKeyDown(step.bytes, step.modifiers);
        EXPECT_FLOAT_EQ(scale(), step.want ? step.want : fit) << step.bytes;
    }
    // The zoom button names the zoom shown.
    window->InjectKeyDown("1", B_CONTROL_KEY);
    window->SettleMessages(kLimit);
    window->Lock();
    EXPECT_STREQ(dynamic_cast<BButton*>(window->FindView("zoom"))->Label(), "Zoom 100 %");
    window->Unlock();
    window->InjectKeyDown("0", B_CONTROL_KEY);
    EXPECT_FLOAT_EQ(scale(), fit);
    window->Lock();
    // The label shows the fit as a whole per cent, rounded to nearest: 0.437 gives 43.7 + 0.5 =
    // 44.2, so "Fit: 44 %".
    EXPECT_EQ(std::string(dynamic_cast<BButton*>(window->FindView("zoom"))->Label()),
              "Fit: " + std::to_string(int(fit * 100 + 0.5f)) + " %");
    window->Unlock();
    window->InjectKeyDown("+");
    EXPECT_FLOAT_EQ(scale(), 0.5f);
    // The wheel at a point keeps the pixel under it; arrows pan.
    window->Lock();
    const BPoint at = view->ConvertToWindow(BPoint(100, 80));
    // Remembers which picture pixel lies under the pointer before the zoom. One wheel step goes
    // from 1/2 to 2/3, where a screen pixel covers 1.5 picture pixels, so the tolerance of 2 below
    // allows for little more than one screen pixel of rounding.
    const BPoint under = view->Geometry().ToPicture(BPoint(100, 80));
    window->Unlock();
    window->InjectWheel(at, 0, -1);
    EXPECT_FLOAT_EQ(scale(), 2.0f / 3);
    window->Lock();
    const BPoint still = view->Geometry().ToPicture(BPoint(100, 80));
    const float scrolled = view->Geometry().ScrollX();
    window->Unlock();
    EXPECT_NEAR(still.x, under.x, 2);
    EXPECT_NEAR(still.y, under.y, 2);
    // Arrow keys travel as a single byte, so the code is put in an array with the closing zero
    // that InjectKeyDown's string needs.
    const char right[] = {char(B_RIGHT_ARROW), 0};
    window->InjectKeyDown(right);
    window->SettleMessages(kLimit);
    window->Lock();
    EXPECT_GT(view->Geometry().ScrollX(), scrolled);
    window->Unlock();

    // Holding O shows the original; letting go, the applied picture again.
    window->PostMessage(kCmdActualSize);
    window->SettleMessages(kLimit);
    // Returns the three colour bytes the frame shows at the view's point (200, 150), leaving out
    // the fourth. Comparing this one pixel tells which picture is displayed.
    auto centre = [&] {
        window->Lock();
        const BPoint c = view->ConvertToWindow(BPoint(200, 150));
        window->Unlock();
        std::unique_ptr<BBitmap> frame(window->CopyFrame());
        const uint8* p = static_cast<const uint8*>(frame->Bits()) + int32(c.y) * frame->BytesPerRow() + int32(c.x) * 4;
        return std::string(reinterpret_cast<const char*>(p), 3);
    };
    const std::string applied = centre();
    window->InjectKeyDown("o");
    ASSERT_EQ(window->Sync(kLimit), B_OK);
    const std::string original = centre();
    // This relies on the effect changing the sampled pixel with seed 3. Another seed, pattern or
    // point may hit a pixel that Apply leaves alone, and the test would fail without the window
    // being at fault.
    EXPECT_NE(original, applied);
    // The original must stay up until the key is released, so the release is posted separately, as
    // its own message.
    BMessage up(B_KEY_UP);
    up.AddString("bytes", "o");
    window->PostMessage(&up);
    ASSERT_EQ(window->Sync(kLimit), B_OK);
    EXPECT_EQ(centre(), applied);
    // Split: the original left of the divider, the result right.
    window->InjectKeyDown("d", B_CONTROL_KEY);
    window->SettleMessages(kLimit);
    window->Lock();
    EXPECT_TRUE(view->Split());
    window->Unlock();
}

TEST_F(GuiWindowTest, SaveAsAtOnceGoesToTheFolderShownEvenBeforeItIsListed)
{
    // A large folder takes a while to list; Enter comes before it is.
    const std::string in = Write(*Pattern(20, 10, PixelKind::RGB), "quick.png");
    for (int i = 0; i < 20000; ++i)
        std::ofstream(fDir + "/f" + std::to_string(i) + ".png");
    GuiWindow* window = Open(in);
    char cwd[4096];
    ASSERT_TRUE(::getcwd(cwd, sizeof cwd));
    // A name resolved against the working directory instead of the panel's folder would end up
    // here. It is removed before the run, so that an old copy cannot decide the test, and again
    // afterwards.
    const std::string stray = std::string(cwd) + "/quick-copy.png";
    ::unlink(stray.c_str());
    // The window's thread cannot handle messages while the lock is held. The command and the Enter
    // are therefore both waiting in the queue before either is handled, which puts Enter as early
    // as it can come.
    window->Lock();
    window->FindView("path")->MakeFocus(false);
    dynamic_cast<BTextControl*>(window->FindView("path"))->SetText((fDir + "/quick-copy.png").c_str());
    window->PostMessage(kCmdSaveAs);
    window->InjectKeyDown("\n");
    window->Unlock();
    ASSERT_TRUE(window->WaitUntilIdle(kLimit));
    // Gives the panel up to 5 seconds to close. Running out of time is no failure in itself; the
    // check for the file decides.
    for (int i = 0; i < 500 && window->CurrentState().chooserOpen; ++i)
        ::usleep(10000);
    ASSERT_TRUE(window->WaitUntilIdle(kLimit));
    window->Lock();
    auto* panel = dynamic_cast<BFilePanel*>(window->FindView("chooser"));
    // Read under the lock, to be printed if the file is not there: what the panel says and which
    // view had the focus show where Enter went.
    const std::string panelStatus = panel ? panel->StatusText() : "(no panel)";
    const std::string focus = window->CurrentFocus() ? window->CurrentFocus()->Name() : "(none)";
    window->Unlock();
    EXPECT_EQ(::access((fDir + "/quick-copy.png").c_str(), F_OK), 0)
        << window->CurrentState().status << " / " << panelStatus << " / " << focus;
    EXPECT_NE(::access(stray.c_str(), F_OK), 0);
    ::unlink(stray.c_str());
}

TEST_F(GuiWindowTest, EscapeClosesAMenuThePanelARunOneAtATimeAndNeverTheWindow)
{
    const std::string in = Write(*Pattern(2400, 1800, PixelKind::RGB), "escape.png");
    GuiWindow* window = Open(in, 5);
    TypeInto("repeats", "5");
    window->InjectKeyDown("o", B_CONTROL_KEY);  // the file panel
    window->SettleMessages(kLimit);
    EXPECT_TRUE(window->CurrentState().chooserOpen);
    window->InjectKeyDown("\x1b");
    window->SettleMessages(kLimit);
    EXPECT_FALSE(window->CurrentState().chooserOpen);

    ClickPreviewBox();
    ASSERT_TRUE(window->WaitUntilRunReports(kLimit));
    window->InjectKeyDown("\x1b");
    ASSERT_TRUE(window->WaitUntilIdle(kLimit));
    GuiWindow::State state = window->CurrentState();
    EXPECT_EQ(state.lastStatus, B_CANCELED) << state.status;
    EXPECT_TRUE(window->IsRunning());

    // The menus close on Escape; a second Escape, with nothing left to
    // cancel, leaves the window open. Ctrl+W closes it.
    window->InjectKeyDown(std::string(1, char(B_FUNCTION_KEY)).c_str(), 0, B_F10_KEY);
    window->SettleMessages(kLimit);
    window->InjectKeyDown("\x1b");
    window->SettleMessages(kLimit);
    EXPECT_TRUE(window->IsRunning());
    window->InjectKeyDown("\x1b");
    window->InjectKeyDown("\x1b");
    window->SettleMessages(kLimit);
    EXPECT_TRUE(window->IsRunning());
    // The only run was cancelled and nothing was applied, so the window has nothing to ask and
    // closes directly.
    window->InjectKeyDown("w", B_CONTROL_KEY);
    for (int i = 0; i < 1000 && window->IsRunning(); ++i)
        ::usleep(10000);
    EXPECT_FALSE(window->IsRunning());
}

TEST_F(GuiWindowTest, ADamagedStoreIsNamedTheWindowStartsFromTheDefaultsAndTheFileIsLeftAlone)
{
    const std::string db = fDir + "/prefs.sqlite";
    // The store's file is filled before the window starts. 4096 times the letter x does not begin
    // with the header of an SQLite database, so the store cannot be read.
    std::ofstream(db, std::ios::binary) << std::string(4096, 'x');
    const std::string in = Write(*Pattern(30, 20, PixelKind::RGB), "pic.png");
    GuiWindow* window = Open(in, 4);
    GuiWindow::State state = window->CurrentState();
    EXPECT_NE(state.status.find(db), std::string::npos) << state.status;
    EXPECT_NE(state.status.find("defaults"), std::string::npos) << state.status;
    // The first of the panel's settings shows 20, the default depth, so the window has not taken
    // anything from the damaged store.
    EXPECT_EQ(window->PanelSettings()[0].second, 20);
    Click("save_settings");
    window->SettleMessages(kLimit);
    EXPECT_TRUE(window->CurrentState().statusIsError);
    window->PostMessage(B_QUIT_REQUESTED);
    for (int i = 0; i < 1000 && window->IsRunning(); ++i)
        ::usleep(10000);
    // Read only after the window has been told to close, so the comparison covers the refused Save
    // settings and also whatever closing tries to store.
    std::ifstream kept(db, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(kept)), {}), std::string(4096, 'x'));
}

TEST_F(GuiWindowTest, TheSettingsTableSaysWhereEachSliderOfThePanelEndsAndWhatItsTipIs)
{
    // The panel's notes and tips read the slider's ends out of the table:
    // they hold only while the add-on's sliders end where its rows say.
    GuiWindow* window = Open("");
    // Counts the sliders really compared. If every setting were skipped by the test below, the
    // loop would prove nothing, and the check at the end catches that.
    int checked = 0;
    window->Lock();
    for (const SettingSpec& setting : fHost->GetSettings().Specs()) {
        if (!setting.info || setting.info->sliderTop <= 0)
            continue;
        auto* slider = dynamic_cast<BSlider*>(window->FindView(setting.name.c_str()));
        // The window is locked here and an ASSERT would return without unlocking it, so a setting
        // without its slider is recorded and skipped.
        EXPECT_TRUE(slider) << setting.name;
        if (!slider)
            continue;
        int32 low = -1, high = -1;
        slider->GetLimits(&low, &high);
        EXPECT_EQ(low, 0) << setting.name;
        EXPECT_EQ(high, setting.info->sliderTop) << setting.name;
        const std::string tip = slider->ToolTipText();
        // Searching backwards from position 0 finds only a match at the very start, so this asks
        // whether the tip begins with the table's text. The slider's range follows after it.
        EXPECT_EQ(tip.rfind(setting.info->tip, 0), 0u) << tip;
        EXPECT_NE(tip.find("the slider: 0 to " + std::to_string(high)), std::string::npos) << tip;
        ++checked;
    }
    window->Unlock();
    EXPECT_GT(checked, 0);
}

}  // namespace

namespace {

// A TIFF of pages copies of picture (RGB), with bits (8 or 16) a channel.
bool WriteTiff(const std::string& path, const Picture& picture, int pages, int bits)
{
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (!tiff)
        return false;
    // The tags are set again for each page, because TIFFWriteDirectory at the end of the loop
    // closes the current page and starts an empty one.
    for (int page = 0; page < pages; ++page) {
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(picture.Width()));
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(picture.Height()));
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, bits);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, uint32_t(picture.Height()));
        // One row of three channels, each 1 or 2 bytes wide: 30 pixels take 90 bytes at 8 bits and
        // 180 at 16.
        std::vector<uint8_t> row(size_t(picture.Width()) * 3 * (bits / 8));
        for (int32 y = 0; y < picture.Height(); ++y) {
            const uint8_t* in = picture.Row(y);
            for (int32 i = 0; i < picture.Width() * 3; ++i) {
                if (bits == 16) {
                    // Multiplying by 257 repeats the byte in both halves and so spreads 0..255
                    // over the full 16-bit range: 128 becomes 32896 (0x8080) and 255 becomes
                    // 65535.
                    const uint16_t v = uint16_t(in[i] * 257);
                    std::memcpy(&row[size_t(i) * 2], &v, 2);
                } else {
                    row[size_t(i)] = in[i];
                }
            }
            if (TIFFWriteScanline(tiff, row.data(), uint32_t(y), 0) < 0) {
                // The handle is closed on failure too; the unfinished file stays on disk and the
                // caller gets false.
                TIFFClose(tiff);
                return false;
            }
        }
        TIFFWriteDirectory(tiff);
    }
    TIFFClose(tiff);
    return true;
}

// A file that cannot be opened gives an empty string, not an error, so comparing two results
// proves something only when the file is known to exist.
std::string Bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Handles the waiting messages first, so it can be asked right after a key or click. With a button
// named, that button must be visible too, which tells a question that offers it from one that does
// not.
bool AskShows(GuiWindow* window, const char* button = nullptr)
{
    window->SettleMessages(kLimit);
    window->Lock();
    bool shown = !window->FindView("ask")->IsHidden();
    if (button)
        shown = shown && !window->FindView(button)->IsHidden();
    window->Unlock();
    return shown;
}

}  // namespace

TEST_F(GuiWindowTest, KeysUnderTheCloseQuestionAnswerItAloneAndEnterSavesThenCloses)
{
    const std::string in = Write(*Pattern(40, 30, PixelKind::RGB), "close.png");
    // Has to be computed before the window saves: the save overwrites this same file, and a later
    // run would apply the effect a second time.
    std::unique_ptr<Picture> expected = ApplyCommand(in, "--seed 77");
    ASSERT_TRUE(expected);
    GuiWindow* window = Open(in, 77);
    Click("apply");
    ASSERT_TRUE(window->WaitUntilIdle(kLimit));
    window->InjectKeyDown("w", B_CONTROL_KEY);
    ASSERT_TRUE(AskShows(window, "ask_save"));
    // Escape is Cancel; the keys meant for the question do nothing else.
    window->InjectKeyDown("z", B_CONTROL_KEY);
    window->InjectKeyDown("\x1b");
    ASSERT_TRUE(window->WaitUntilIdle(kLimit));
    GuiWindow::State state = window->CurrentState();
    EXPECT_TRUE(window->IsRunning());
    EXPECT_EQ(state.undoSteps, 1u);
    EXPECT_FALSE(AskShows(window));

    // Enter is Save: the file gets the one Apply, and the window closes.
    window->InjectKeyDown("w", B_CONTROL_KEY);
    ASSERT_TRUE(AskShows(window, "ask_save"));
    window->InjectKeyDown("\n");
    // The window may close during this wait, so the result is not checked; the loop below waits
    // for the end itself.
    window->WaitUntilIdle(kLimit);
    for (int i = 0; i < 1000 && window->IsRunning(); ++i)
        ::usleep(10000);
    EXPECT_FALSE(window->IsRunning());
    auto saved = ReadPicture(in, DecodeLimits{});
    ASSERT_TRUE(saved.ok());
    EXPECT_TRUE(SamePixels(*saved->picture, *expected));
}

TEST_F(GuiWindowTest, SaveAsksBeforeWritingOverAFileChangedOnDiskAndKeepsItsBytesUntilAnswered)
{
    const std::string in = Write(*Pattern(40, 30, PixelKind::RGB), "shared.png");
    GuiWindow* window = Open(in);
    Click("apply");
    ASSERT_TRUE(window->WaitUntilIdle(kLimit));
    // Another program writes the file meanwhile (a new file in its place).
    const std::string other = Write(*Pattern(12, 9, PixelKind::Grey), "other.png");
    ASSERT_EQ(::rename(other.c_str(), in.c_str()), 0);
    const std::string theirs = Bytes(in);
    window->InjectKeyDown("s", B_CONTROL_KEY);
    ASSERT_TRUE(AskShows(window, "ask_save"));
    // Compared while the question is still showing: nothing may be written before it is answered.
    // The same bytes must be there after No, with the work still marked unsaved.
    EXPECT_EQ(Bytes(in), theirs);
    Click("ask_no");
    ASSERT_TRUE(window->WaitUntilIdle(kLimit));
    EXPECT_EQ(Bytes(in), theirs);
    EXPECT_TRUE(window->CurrentState().unsavedApplied);

    window->InjectKeyDown("s", B_CONTROL_KEY);
    ASSERT_TRUE(AskShows(window));
    Click("ask_yes");  // Replace
    ASSERT_TRUE(window->WaitUntilIdle(kLimit));
    GuiWindow::State state = window->CurrentState();
    EXPECT_FALSE(state.unsavedApplied) << state.status;
    auto saved = ReadPicture(in, DecodeLimits{});
    ASSERT_TRUE(saved.ok());
    // Yes writes the window's document, so the other program's 12 by 9 picture is gone and the
    // file decodes to what the window holds.
    EXPECT_TRUE(SamePixels(*saved->picture, *state.document));
    // Saved since by this window: the next Save asks nothing.
    Click("apply");
    ASSERT_TRUE(window->WaitUntilIdle(kLimit));
    window->InjectKeyDown("s", B_CONTROL_KEY);
    ASSERT_TRUE(window->WaitUntilIdle(kLimit));
    EXPECT_FALSE(AskShows(window));
    EXPECT_FALSE(window->CurrentState().unsavedApplied) << window->CurrentState().status;
}

TEST_F(GuiWindowTest, SaveAsksBeforeASaveThatLosesPagesBitsOrAlphaAndALossyCopyLeavesTheWorkUnsaved)
{
    struct Case {
        const char* name;
        int pages;
        int bits;
        const char* says;
    };
    const std::unique_ptr<Picture> pattern = Pattern(30, 20, PixelKind::RGB);
    // Each file has just one thing to lose: two pages at 8 bits, or a single page at 16 bits. The
    // text expected in the question therefore shows which loss was noticed.
    for (const Case& c : {Case{"two.tif", 2, 8, "2 images"}, Case{"deep.tif", 1, 16, "16 bits"}}) {
        SCOPED_TRACE(c.name);
        const std::string path = fDir + "/" + c.name;
        ASSERT_TRUE(WriteTiff(path, *pattern, c.pages, c.bits));
        const std::string before = Bytes(path);
        GuiWindow* window = Open(path);
        Click("apply");
        ASSERT_TRUE(window->WaitUntilIdle(kLimit));
        window->InjectKeyDown("s", B_CONTROL_KEY);
        ASSERT_TRUE(AskShows(window, "ask_save"));
        window->Lock();
        // The text is copied under the lock, because the label belongs to the window's thread.
        const std::string asked = dynamic_cast<TextLabel*>(window->FindView("ask_text"))->Text();
        window->Unlock();
        EXPECT_NE(asked.find(c.says), std::string::npos) << asked;
        EXPECT_EQ(Bytes(path), before);
        window->InjectKeyDown("\x1b");
        ASSERT_TRUE(window->WaitUntilIdle(kLimit));
        EXPECT_EQ(Bytes(path), before);
        EXPECT_TRUE(window->CurrentState().unsavedApplied);
        // Save anyway: the file now holds the picture, and only that.
        window->InjectKeyDown("s", B_CONTROL_KEY);
        ASSERT_TRUE(AskShows(window));
        Click("ask_yes");
        ASSERT_TRUE(window->WaitUntilIdle(kLimit));
        GuiWindow::State state = window->CurrentState();
        EXPECT_FALSE(state.unsavedApplied) << state.status;
        EXPECT_EQ(state.status.find("images"), std::string::npos) << state.status;
        // The file was rewritten from the window's picture, so there are no further pages or bits
        // left to lose, and this save must go through without a question.
        window->InjectKeyDown("s", B_CONTROL_KEY);
        ASSERT_TRUE(window->WaitUntilIdle(kLimit));
        EXPECT_FALSE(AskShows(window));
    }

    // An alpha picture saved as JPEG: asked first; the copy written leaves
    // the picture unsaved, and its own file stays its file.
    const std::string in = Write(*Pattern(30, 20, PixelKind::RGBA), "alpha.png");
    GuiWindow* window = Open(in);
    Click("apply");
    ASSERT_TRUE(window->WaitUntilIdle(kLimit));
    window->Lock();
    dynamic_cast<BTextControl*>(window->FindView("path"))->SetText((fDir + "/flat.jpg").c_str());
    window->Unlock();
    SaveThroughChooser();
    ASSERT_TRUE(AskShows(window, "ask_save"));
    // While the question shows, no file may exist yet, not even an empty one.
    EXPECT_NE(::access((fDir + "/flat.jpg").c_str(), F_OK), 0);
    Click("ask_yes");
    ASSERT_TRUE(window->WaitUntilIdle(kLimit));
    GuiWindow::State state = window->CurrentState();
    EXPECT_EQ(::access((fDir + "/flat.jpg").c_str(), F_OK), 0);
    // JPEG cannot hold alpha, so the copy does not count as saving the work. The title and the
    // File field must go on naming alpha.png, or a later Save would go to the flattened copy.
    EXPECT_TRUE(state.unsavedApplied) << state.status;
    EXPECT_NE(state.status.find("alpha"), std::string::npos) << state.status;
    EXPECT_EQ(std::string(window->Title()), "Nubrel - alpha.png (applied, not saved)");
    window->Lock();
    EXPECT_EQ(std::string(dynamic_cast<BTextControl*>(window->FindView("path"))->Text()), in);
    window->Unlock();
}

TEST_F(GuiWindowTest, EachOpenedPictureStartsAtFit)
{
    const std::string first = Write(*Pattern(1600, 1200, PixelKind::RGB), "first-big.png");
    const std::string second = Write(*Pattern(1500, 1300, PixelKind::RGB), "second-big.png");
    GuiWindow* window = Open(first);
    // Leaves the fit on purpose. Without this the second picture would be at fit anyway and the
    // test could not fail.
    window->PostMessage(kCmdActualSize);
    window->SettleMessages(kLimit);
    window->Lock();
    auto* view = dynamic_cast<PictureView*>(window->FindView("picture"));
    ASSERT_TRUE(view);
    EXPECT_FALSE(view->IsFit());
    window->Unlock();
    window->OpenFile(second);
    ASSERT_TRUE(window->WaitUntilIdle(kLimit));
    window->Lock();
    EXPECT_TRUE(view->IsFit());
    // At 1500 by 1300 the second picture is larger than the window, so a true fit has to be below
    // 1; this rules out a fit flag that is set while the picture is still at 100 %.
    EXPECT_LT(view->Scale(), 1.0f);
    window->Unlock();
    EXPECT_NE(window->CurrentState().status.find("Opened"), std::string::npos) << window->CurrentState().status;
}

TEST_F(GuiWindowTest, TheSplitViewsLabelsSitOnABackdropReadableOnAWhitePicture)
{
    // On an all-white picture dark pixels cannot come from the image, so those counted below
    // belong to the labels and their backdrop.
    auto white = std::make_unique<Picture>(900, 700, PixelKind::RGB);
    for (int32 y = 0; y < white->Height(); ++y)
        std::memset(white->Row(y), 255, size_t(white->Width()) * 3);
    GuiWindow* window = Open(Write(*white, "white.png"));
    window->InjectKeyDown("d", B_CONTROL_KEY);
    window->SettleMessages(kLimit);
    window->Lock();
    BView* view = window->FindView("picture");
    const BPoint corner = view->ConvertToWindow(BPoint(0, 0));
    // The divider starts in the middle of the view, and the labels are looked for on both sides of
    // it. The position is relative to the view, so corner is added before the frame is read.
    const float divider = std::floor(view->Bounds().Width() / 2);
    window->Unlock();
    std::unique_ptr<BBitmap> frame(window->CopyFrame());
    int dark = 0;
    // The area is 12 rows of 100 pixels just below the view's top edge, 50 on each side of the
    // divider. More than 300 of these 1200 pixels must be dark in all three channels, which is
    // over a quarter of the area.
    for (int32 y = int32(corner.y) + 4; y < int32(corner.y) + 16; ++y)
        for (int32 x = int32(corner.x + divider) - 50; x < int32(corner.x + divider) + 50; ++x) {
            const uint8* p = static_cast<const uint8*>(frame->Bits()) + y * frame->BytesPerRow() + x * 4;
            dark += p[0] < 60 && p[1] < 60 && p[2] < 60;
        }
    EXPECT_GT(dark, 300);
}
