/*
 * Exercises folder listing and the file panel against a real directory tree under /tmp. Tree
 * creates the files and deletes them again; the listing tests drive BFolderListing directly, both
 * through List and through background answers posted to a RecordingHandler. The panel tests inject
 * keys and clicks into a window, then check the panel's state and the messages that reached the
 * target. The panel lists folders asynchronously, so a test must wait for the expected folder
 * before it looks at rows, and it reads panel state with the window locked.
 */
#include <app/AppDefs.h>
#include <app/Looper.h>
#include <interface/FileListView.h>
#include <interface/FilePanel.h>
#include <interface/FolderListing.h>
#include <kernel/OS.h>
#include <interface/TextControl.h>
#include <interface/Window.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <strings.h>
#include <vector>

#include "support/InterfaceTestSupport.h"

namespace {

namespace fs = std::filesystem;

// Looks only at the text after the last dot and ignores case, so IMG1.jpg and .secret.png pass
// while notes.txt fails. A name without a dot, such as broken, gives a null pointer and is
// refused.
bool IsPicture(const char* name, const char*)
{
    const char* dot = std::strrchr(name, '.');
    return dot && (strcasecmp(dot, ".png") == 0 || strcasecmp(dot, ".jpg") == 0);
}

// root/
//   Archive/  photos/ (a.png)  .hidden/  linkdir -> photos
//   IMG1.jpg  img2.png  img10.png  notes.txt  .secret.png  broken -> nowhere
struct Tree {
    std::string root;
    Tree()
    {
        // mkdtemp overwrites the X characters in place, so the pattern must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/kit-filepanel-XXXXXX";
        // Resolves symbolic links in the path, so that string comparisons with the folder reported
        // by the listing still hold where /tmp is itself a link.
        root = fs::weakly_canonical(mkdtemp(pattern)).string();
        for (const char* d : {"Archive", "photos", ".hidden"})
            fs::create_directory(root + "/" + d);
        // The folders must exist by now because photos/a.png goes into one of them. Each temporary
        // stream closes at the end of its statement, so the files are on disk when the constructor
        // returns.
        for (const char* f : {"IMG1.jpg", "img2.png", "img10.png", "notes.txt", ".secret.png", "photos/a.png"})
            std::ofstream(root + "/" + f) << "x";
        // This link has a real folder behind it and is expected to list as a folder; the next one
        // points at nothing and still counts as an entry when no filter is set.
        fs::create_directory_symlink(root + "/photos", root + "/linkdir");
        fs::create_symlink(root + "/nowhere.png", root + "/broken");
    }
    ~Tree()
    {
        std::error_code error;
        // A test may have taken all permissions from Archive, which could stop remove_all from
        // reading it. The error_code overloads keep the destructor from throwing.
        fs::permissions(root + "/Archive", fs::perms::owner_all, error);
        fs::remove_all(root, error);
    }
    std::string operator/(const char* name) const { return root + "/" + name; }
};

// Marks folders with a trailing slash, so that one vector comparison checks order and kind
// together.
std::vector<std::string> Names(const BFolderListing& listing)
{
    std::vector<std::string> names;
    for (int32 i = 0; i < listing.CountEntries(); i++)
        names.push_back(std::string(listing.EntryAt(i).name.String()) + (listing.EntryAt(i).isFolder ? "/" : ""));
    return names;
}

TEST(FolderListingTest, FoldersFirstThenFilteredFilesInNaturalOrder)
{
    Tree tree;
    BFolderListing listing;
    listing.SetFilter(IsPicture);
    ASSERT_EQ(listing.List(tree.root.c_str()), B_OK);
    // Case is ignored and digits compare as numbers: IMG1, img2, img10. notes.txt and broken fail
    // the filter, and the dot names are hidden by default.
    EXPECT_EQ(Names(listing), (std::vector<std::string>{"Archive/", "linkdir/", "photos/", "IMG1.jpg", "img2.png",
                                                        "img10.png"}));
    // Three folders take indexes 0 to 2 and three pictures 3 to 5, so index 5 is the last file.
    EXPECT_STREQ(listing.PathOf(5).String(), (tree / "img10.png").c_str());

    listing.SetShowHidden(true);
    ASSERT_EQ(listing.List(tree.root.c_str()), B_OK);
    // With hidden entries shown, the dot sorts before the letters, which puts this folder ahead of
    // Archive. The filter still applies, and .secret.png passes it.
    EXPECT_EQ(listing.IndexOf(".hidden"), 0);
    EXPECT_GE(listing.IndexOf(".secret.png"), 0);

    // A folder that cannot be read leaves the listing as it was.
    int32 before = listing.CountEntries();
    EXPECT_EQ(listing.List((tree / "missing").c_str()), B_ENTRY_NOT_FOUND);
    EXPECT_EQ(listing.List((tree / "notes.txt").c_str()), B_NOT_A_DIRECTORY);
    EXPECT_EQ(listing.CountEntries(), before);
    EXPECT_STREQ(listing.Folder(), tree.root.c_str());
    // Root can read a folder whatever its mode, so the permission case would fail for that user.
    if (geteuid() != 0) {
        fs::permissions(tree / "Archive", fs::perms::none);
        EXPECT_EQ(listing.List((tree / "Archive").c_str()), B_PERMISSION_DENIED);
    }
}

TEST(FolderListingTest, NameOrder)
{
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    // Runs of digits compare by value: 010 is 10 and so comes after 9, and 007 equals 7. Letters
    // compare without case, since plain byte order would put B before a.
    const Case cases[] = {
        {"img2", "img10", -1}, {"img010", "img9", 1}, {"a", "B", -1}, {"b", "A", 1},
        {"x1y2", "x1y10", -1}, {"same", "same", 0},  {"ab", "abc", -1}, {"007", "7", 0},
    };
    for (const Case& c : cases) {
        int got = BFolderListing::CompareNames(c.a, c.b);
        // Only the sign is part of the contract, so any result is reduced to -1, 0 or 1: a got of
        // 5 gives 1 - 0 = 1.
        EXPECT_EQ((got > 0) - (got < 0), c.sign) << c.a << " vs " << c.b;
    }
}

TEST(FolderListingTest, BackgroundListingOnlyTheNewestIsAdopted)
{
    Tree tree;
    BLooper looper("listing test");
    RecordingHandler target;
    looper.AddHandler(&target);
    looper.Run();
    BFolderListing listing;
    listing.ListInBackground((tree / "photos").c_str(), &target, B_FOURCC('L', 'S', 'T', 'D'));
    // Replaces the request for photos before its answer has been adopted. Both use the same
    // message code, so only the folder and generation in the message tell them apart.
    listing.ListInBackground(tree.root.c_str(), &target, B_FOURCC('L', 'S', 'T', 'D'));
    ASSERT_TRUE(WaitFor([&] {
        for (size_t i = 0; i < target.Count(); i++)
            if (std::strcmp(target.At(i).GetString("folder", ""), tree.root.c_str()) == 0)
                return true;
        return false;
    }));
    // An answer that has arrived is not yet the listing's content; it stays in the listing state
    // until Adopt accepts the newest generation.
    EXPECT_TRUE(listing.IsListing());
    // The answer for photos may or may not have been posted before it was replaced. The loop
    // accepts both outcomes, but if it did arrive, Adopt must refuse it.
    for (size_t i = 0; i < target.Count(); i++) {
        BMessage m = target.At(i);
        int64 generation = 0;
        m.FindInt64("generation", &generation);
        bool newest = std::strcmp(m.GetString("folder", ""), tree.root.c_str()) == 0;
        EXPECT_EQ(listing.Adopt(generation), newest ? B_OK : B_CANCELED);
    }
    EXPECT_STREQ(listing.Folder(), tree.root.c_str());
    // Archive, linkdir, photos, IMG1.jpg, img2.png, img10.png, notes.txt and broken make 8.
    EXPECT_EQ(listing.CountEntries(), 8) << "no filter: every entry but the hidden ones";
    EXPECT_FALSE(listing.IsListing());
    looper.Lock();
    // The handler is a local object, so it has to leave the looper before it is destroyed.
    looper.RemoveHandler(&target);
    looper.Quit();
}

TEST(FolderListingTest, GoingAwayWhileItsAnswerWaitsForTheLockedLooperDoesNotHang)
{
    // A panel closed (or sent to another folder) by a key: its window holds
    // its own lock while the listing goes, and the listing's thread may be
    // waiting for that lock to post its answer.
    Tree tree;
    BLooper looper("listing test");
    RecordingHandler target;
    looper.AddHandler(&target);
    looper.Run();
    // Plays the part of the window's own thread: as long as this lock is held, no other thread can
    // take it to post an answer.
    ASSERT_TRUE(looper.Lock());
    auto listing = std::make_unique<BFolderListing>();
    listing->ListInBackground(tree.root.c_str(), &target, B_FOURCC('L', 'S', 'T', 'D'));
    snooze(200000);  // read, and now waiting to post
    // Replaces the first request while its thread may still be waiting. This call must return
    // without waiting for a thread that needs the lock held here.
    listing->ListInBackground((tree / "photos").c_str(), &target, B_FOURCC('L', 'S', 'T', 'D'));
    snooze(200000);
    // Destroys the listing with the lock still held. A destructor that simply joined the waiting
    // thread would never return, because that thread could not go on before Unlock.
    listing.reset();
    looper.RemoveHandler(&target);
    looper.Unlock();
    // Gives a late answer a tenth of a second to show up now that the looper is free; without the
    // pause the count could be zero merely because it was read too early.
    snooze(100000);
    EXPECT_EQ(target.Count(), 0u) << "a listing told to stop posts nothing that arrives";
    looper.Lock();
    looper.Quit();
}

// Shared set-up for the panel tests. A test calls Make with the mode it wants, or builds the panel
// itself, and TearDown relies on target having been added to the window by then.
struct PanelFixture : ::testing::Test {
    Tree tree;
    TestWindow window{479, 359};
    BFilePanel* panel = nullptr;
    RecordingHandler target;

    // Sets the filter, folder and target, shows the window and returns once the tree's root is
    // listed. It returns void because ASSERT_TRUE can only be used in such a function.
    void Make(file_panel_mode mode)
    {
        panel = new BFilePanel(window->Bounds(), "panel", mode);
        panel->SetFilter(IsPicture);
        panel->SetPanelDirectory(tree.root.c_str());
        window->AddHandler(&target);
        panel->SetTarget(&target);
        window->AddChild(panel);
        window.Show();
        ASSERT_TRUE(WaitUntilListed(tree.root));
    }
    // target is declared after window and is therefore destroyed first, so it must be taken out of
    // the window here, under the window's lock.
    void TearDown() override
    {
        window->Lock();
        window->RemoveHandler(&target);
        window->Unlock();
    }
    bool WaitUntilListed(const std::string& folder)
    {
        return WaitFor([&] {
            window->Lock();
            // Both conditions are needed: right after a change of folder, one of them alone could
            // still describe the old state.
            bool done = !panel->IsListing() && folder == panel->PanelDirectory();
            window->Unlock();
            return done;
        });
    }
    // Runs f with the window locked and passes its result on. Lambdas with nothing to report
    // return 0.
    template <typename F>
    auto Locked(F f)
    {
        return WhileLocked(window.window.get(), f);
    }
    // Gives the name of the selected row, or an empty string when the selection is negative. Row
    // numbers of the list view serve as indexes into the listing.
    std::string Selected()
    {
        return Locked([&] {
            int32 i = panel->ListView()->CurrentSelection();
            return std::string(i >= 0 ? panel->Listing().EntryAt(i).name.String() : "");
        });
    }
    // Sends raw key bytes, so control characters stand for keys, and then runs a frame before the
    // caller looks at the outcome.
    void Keys(const char* bytes, uint32 modifiers = 0)
    {
        window->InjectKeyDown(bytes, modifiers);
        window.Frame();
    }
    void Type(const char* text)
    {
        window->InjectText(text);
        window.Frame();
    }
};

TEST_F(PanelFixture, OpenModeKeyboardNavigation)
{
    Make(B_OPEN_PANEL);
    EXPECT_EQ(Selected(), "Archive");
    EXPECT_EQ(Locked([&] { return std::string(panel->PathField()->Text()); }), tree.root + "/");
    Type("ph");
    EXPECT_EQ(Selected(), "photos") << "type to find";
    Keys("\n");
    ASSERT_TRUE(WaitUntilListed(tree / "photos"));
    EXPECT_EQ(Selected(), "a.png");
    Keys("\b");
    ASSERT_TRUE(WaitUntilListed(tree.root));
    EXPECT_EQ(Selected(), "photos") << "back up, on the folder we came from";
    // The rows are Archive, linkdir, photos and then the files, so one step down from photos
    // leaves the folders.
    Keys("\x1f");  // down
    EXPECT_EQ(Selected(), "IMG1.jpg");
    Keys("\x04");  // end
    EXPECT_EQ(Selected(), "img10.png");
    Keys("\n");
    ASSERT_TRUE(WaitFor([&] { return target.Count() == 1; }));
    EXPECT_EQ(target.At(0).what, B_REFS_RECEIVED);
    EXPECT_STREQ(target.At(0).GetString("path", ""), (tree / "img10.png").c_str());

    Keys("\x1b");
    ASSERT_TRUE(WaitFor([&] { return target.Count() == 2; }));
    // Escape is reported to the target as a message of its own, after the one for the chosen file.
    EXPECT_EQ(target.At(1).what, B_CANCEL);
}

TEST_F(PanelFixture, DoubleClickOpensFoldersAndChoosesFiles)
{
    Make(B_OPEN_PANEL);
    // Goes from a name to its index, its row frame and then window coordinates. The point lies 40
    // in from the left edge of the row and halfway down it.
    auto rowCentre = [&](const char* name) {
        return Locked([&] {
            BRect r = panel->ListView()->RowFrame(panel->Listing().IndexOf(name));
            return panel->ListView()->ConvertToWindow(BPoint(r.left + 40, r.top + r.Height() / 2));
        });
    };
    BPoint at = rowCentre("photos");
    // The last argument is the click count: a double click is a press with 1 followed by a press
    // with 2 at the same point.
    window->InjectMouseDown(at, B_PRIMARY_MOUSE_BUTTON, 1);
    window->InjectMouseUp(at);
    window->InjectMouseDown(at, B_PRIMARY_MOUSE_BUTTON, 2);
    window->InjectMouseUp(at);
    ASSERT_TRUE(WaitUntilListed(tree / "photos"));
    // Must be worked out again after the wait, since the listing now holds the rows of photos.
    at = rowCentre("a.png");
    window->InjectMouseDown(at, B_PRIMARY_MOUSE_BUTTON, 2);
    window->InjectMouseUp(at);
    ASSERT_TRUE(WaitFor([&] { return target.Count() == 1; }));
    EXPECT_STREQ(target.At(0).GetString("path", ""), (tree / "photos/a.png").c_str());
}

TEST_F(PanelFixture, PathFieldCompletesAndGoes)
{
    Make(B_OPEN_PANEL);
    auto pathText = [&] { return Locked([&] { return std::string(panel->PathField()->Text()); }); };
    Locked([&] {
        panel->PathField()->MakeFocus(true);
        panel->PathField()->SetText((tree.root + "/ph").c_str());
        return 0;
    });
    Keys("\t");
    EXPECT_EQ(pathText(), tree.root + "/photos/") << "one folder: completed with its slash";
    EXPECT_TRUE(Locked([&] { return panel->PathField()->IsFocus(); })) << "Tab stays in the field";
    Locked([&] { panel->PathField()->SetText((tree.root + "/i").c_str()); return 0; });
    Keys("\t");
    // img2.png and img10.png share img. IMG1.jpg is not among the 2 matches, so completion
    // respects case although sorting does not.
    EXPECT_EQ(pathText(), tree.root + "/img") << "two matches: their common start";
    EXPECT_STREQ(Locked([&] { return panel->StatusText(); }), "2 matches");

    Locked([&] { panel->PathField()->SetText((tree.root + "/photos").c_str()); return 0; });
    Keys("\n");
    ASSERT_TRUE(WaitUntilListed(tree / "photos"));

    // Relative paths start from the panel's folder, now photos, so this names a file in the tree's
    // root that does not exist.
    Locked([&] { panel->PathField()->SetText("../nothing-here.png"); return 0; });
    Keys("\n");
    EXPECT_NE(std::string(Locked([&] { return panel->StatusText(); })).find("No such file"), std::string::npos);
    EXPECT_EQ(target.Count(), 0u);

    // A relative path to a file chooses it.
    Locked([&] { panel->PathField()->SetText("../img2.png"); return 0; });
    Keys("\n");
    ASSERT_TRUE(WaitFor([&] { return target.Count() == 1; }));
    EXPECT_STREQ(target.At(0).GetString("path", ""), (tree / "img2.png").c_str());

    // A folder that cannot be read: a message, and the panel stays.
    if (geteuid() != 0) {
        fs::permissions(tree / "Archive", fs::perms::none);
        Locked([&] { panel->SetPanelDirectory((tree / "Archive").c_str()); return 0; });
        ASSERT_TRUE(WaitFor([&] { return std::strlen(Locked([&] { return panel->StatusText(); })) > 0; }));
        EXPECT_NE(std::string(Locked([&] { return panel->StatusText(); })).find("permission denied"),
                  std::string::npos);
        // The failed change must leave photos as the current folder, just as a failed List keeps
        // the old listing.
        EXPECT_EQ(Locked([&] { return std::string(panel->PanelDirectory()); }), tree / "photos");
    }
}

TEST_F(PanelFixture, SaveModeNamesAsksBeforeReplacingAndEntersFolders)
{
    Make(B_SAVE_PANEL);
    // A save panel starts with the focus in the name field, so the test can type without a click.
    EXPECT_TRUE(Locked([&] { return panel->NameField()->IsFocus(); }));
    Type("new.png");
    Keys("\n");
    ASSERT_TRUE(WaitFor([&] { return target.Count() == 1; }));
    BMessage saved = target.At(0);
    EXPECT_EQ(saved.what, B_SAVE_REQUESTED);
    EXPECT_STREQ(saved.GetString("directory", ""), tree.root.c_str());
    EXPECT_STREQ(saved.GetString("name", ""), "new.png");
    EXPECT_STREQ(saved.GetString("path", ""), (tree / "new.png").c_str());
    // The default is the opposite of what is expected, so a message that lacks the field fails as
    // well.
    EXPECT_FALSE(saved.GetBool("replace", true));

    // An existing name asks first; a second Enter agrees.
    Locked([&] { panel->SetSaveText("img2.png"); return 0; });
    Keys("\n");
    EXPECT_TRUE(Locked([&] { return panel->IsAskingToReplace(); }));
    EXPECT_NE(std::string(Locked([&] { return panel->StatusText(); })).find("already exists"), std::string::npos);
    // The first Enter only raised the question; the target still has just the message for new.png.
    EXPECT_EQ(target.Count(), 1u);
    Keys("\n");
    ASSERT_TRUE(WaitFor([&] { return target.Count() == 2; }));
    EXPECT_TRUE(target.At(1).GetBool("replace", false));

    // Escape while asking only stops asking; editing the name does too.
    Keys("\n");
    // The name is still img2.png after the replacement was sent, so another Enter asks afresh
    // instead of remembering the earlier consent.
    EXPECT_TRUE(Locked([&] { return panel->IsAskingToReplace(); }));
    Keys("\x1b");
    EXPECT_FALSE(Locked([&] { return panel->IsAskingToReplace(); }));
    // No third message: this Escape was used up by the question and did not cancel the panel.
    EXPECT_EQ(target.Count(), 2u);

    // A folder's name goes into it; choosing a file in the list names it.
    Locked([&] { panel->SetSaveText("photos"); return 0; });
    Keys("\n");
    ASSERT_TRUE(WaitUntilListed(tree / "photos"));
    // Entering the folder empties the field that held photos, and the new listing does not fill in
    // a.png.
    EXPECT_STREQ(Locked([&] { return panel->SaveText(); }), "") << "listing a folder leaves the name alone";
    // Backspace means the parent folder only when the list has the focus; in the name field it
    // would edit text.
    Locked([&] { panel->ListView()->MakeFocus(true); return 0; });
    Keys("\b");
    ASSERT_TRUE(WaitUntilListed(tree.root));
    Keys("\x04");  // end
    EXPECT_STREQ(Locked([&] { return panel->SaveText(); }), "img10.png");
    Locked([&] {
        panel->SetSaveText("");
        panel->NameField()->MakeFocus(true);
        return 0;
    });
    Keys("\n");
    // An empty name gets a hint in the status text, and the count below shows that nothing was
    // sent.
    EXPECT_STREQ(Locked([&] { return panel->StatusText(); }), "Type a name for the file.");
    EXPECT_EQ(target.Count(), 2u);
}

// Builds the panel by hand because Make has no step for an extra view. The name is typed first,
// then the focus moves to the extra field, and Enter there must still send the name from the
// panel's own field.
TEST_F(PanelFixture, EnterInAFieldOfTheExtraViewSaves)
{
    auto* extras = new BView(BRect(0, 0, 200, 30), "extras", B_FOLLOW_LEFT_RIGHT | B_FOLLOW_BOTTOM, 0);
    auto* quality = new BTextControl(BRect(0, 0, 200, 23), "quality", "Quality:", "90", nullptr);
    extras->AddChild(quality);
    panel = new BFilePanel(window->Bounds(), "panel", B_SAVE_PANEL);
    panel->SetExtraView(extras);
    panel->SetPanelDirectory(tree.root.c_str());
    window->AddHandler(&target);
    panel->SetTarget(&target);
    window->AddChild(panel);
    window.Show();
    ASSERT_TRUE(WaitUntilListed(tree.root));
    Type("new.jpg");
    Locked([&] { quality->MakeFocus(true); return 0; });
    Keys("\n");
    ASSERT_TRUE(WaitFor([&] { return target.Count() == 1; }));
    EXPECT_EQ(target.At(0).what, B_SAVE_REQUESTED);
    EXPECT_STREQ(target.At(0).GetString("name", ""), "new.jpg");
}

}  // namespace
