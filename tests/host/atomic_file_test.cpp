// The output appears only complete: the target is replaced by rename or
// left alone, and no temporary file outlives a failure.

#include "AtomicFile.h"
#include "PictureFiles.h"
#include "support/HostTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sys/stat.h>
#include <unistd.h>

// Walks the whole order of use: Create on an existing target, write through Fd(), then Commit. The
// target is read on both sides of the commit, so the change can be pinned to that one call.
TEST(AtomicFile, CommitReplacesTheTargetAndKeepsItsMode)
{
    ScratchDir dir;
    const std::string target = dir / "out.png";
    WriteFile(target, "old");
    ::chmod(target.c_str(), 0640);
    Result<AtomicFile> file = AtomicFile::Create(target);
    ASSERT_TRUE(file.ok());
    ASSERT_EQ(::write(file->Fd(), "new", 3), 3);
    EXPECT_EQ(ReadFile(target), "old");  // not before the commit
    ASSERT_TRUE(file->Commit().ok());
    EXPECT_EQ(ReadFile(target), "new");
    struct stat st{};
    ::stat(target.c_str(), &st);
    // The mode was set with chmod, which the umask does not cut, and 0640 is neither 0644 nor
    // 0600, the usual modes of a fresh file, so a match means it was carried over. The mask drops
    // the file type bits of st_mode.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // The whole listing is compared, so a temporary file left beside the target would show as a
    // second name.
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"out.png"});
}

TEST(AtomicFile, WithoutCommitNothingIsLeftAndTheTargetIsUntouched)
{
    ScratchDir dir;
    const std::string target = dir / "out.png";
    WriteFile(target, "precious");
    {
        // The inner block ends the AtomicFile's life without a Commit. Its destructor has to do
        // the tidying, so the checks must stay after the closing brace.
        Result<AtomicFile> file = AtomicFile::Create(target);
        ASSERT_TRUE(file.ok());
        ASSERT_EQ(::write(file->Fd(), "half", 4), 4);
    }
    EXPECT_EQ(ReadFile(target), "precious");
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"out.png"});
}

TEST(AtomicFile, UnwritablePlacesFailWithCantCreat)
{
    ScratchDir dir;
    // Two different obstacles: a parent folder that does not exist, and a target that is itself a
    // folder. Both must be found by Create, before a byte is written.
    for (const std::string& target : {dir / "missing/out.png", dir.Path()}) {
        Result<AtomicFile> file = AtomicFile::Create(target);
        ASSERT_FALSE(file.ok()) << target;
        EXPECT_EQ(file.failure().exitCode, EX_CANTCREAT);
        // rfind with position 0 can match only at the start, so this checks that the message
        // begins with the path.
        EXPECT_EQ(file.failure().message.rfind(target, 0), 0u) << file.failure().message;
    }
}

TEST(PictureOutput, WritesAPictureThatReadsBackAndSaysWhatJpegDrops)
{
    ScratchDir dir;
    auto picture = MakePicture(20, 10, PixelKind::RGBA, 8);
    std::vector<std::string> notes;
    ASSERT_TRUE(WritePicture(*picture, dir / "out.png", WriteOptions{}, &notes).ok());
    EXPECT_TRUE(notes.empty());
    Result<DecodedPicture> back = ReadPicture(dir / "out.png", DecodeLimits{});
    ASSERT_TRUE(back.ok()) << back.failure().message;
    EXPECT_TRUE(SamePixels(*picture, *back->picture));

    WriteOptions jpeg;
    jpeg.format = PictureFormat::Jpeg;
    ASSERT_TRUE(WritePicture(*picture, dir / "out.jpg", jpeg, &notes).ok());
    // The PNG write added nothing to notes, so the exact comparison holds the JPEG note alone.
    EXPECT_EQ(notes, std::vector<std::string>{dir / "out.jpg" + ": JPEG has no alpha channel; the alpha channel is left out"});
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"out.jpg", "out.png"}));
}

TEST(PictureOutput, ACancelledWriteLeavesTheTargetAloneAndNothingBeside)
{
    ScratchDir dir;
    WriteFile(dir / "out.png", "precious");
    auto picture = MakePicture(64, 64, PixelKind::RGB, 9);
    // The flag is already set when the write begins, so the outcome does not depend on timing.
    std::atomic<bool> cancel{true};
    WriteOptions options;
    options.cancel = &cancel;
    Result<void> written = WritePicture(*picture, dir / "out.png", options, nullptr);
    ASSERT_FALSE(written.ok());
    EXPECT_TRUE(written.IsCancelled());
    EXPECT_EQ(ReadFile(dir / "out.png"), "precious");
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"out.png"});
}

TEST(PictureInput, MissingFoldersAndEmptyFilesAreNamed)
{
    ScratchDir dir;
    WriteFile(dir / "empty.png", "");
    struct Case {
        std::string path;
        int exitCode;
        std::string message;
    };
    // EX_NOINPUT stands for a path that gives no file to read, EX_DATAERR for a file that opens
    // but holds no picture. The text after "cannot open:" is the system's own for ENOENT.
    const Case cases[] = {
        {dir / "missing.png", EX_NOINPUT, dir / "missing.png: cannot open: No such file or directory"},
        {dir.Path(), EX_NOINPUT, dir.Path() + ": is a folder, not a picture"},
        {dir / "empty.png", EX_DATAERR, dir / "empty.png: empty file, not a picture"},
    };
    for (const Case& c : cases) {
        Result<DecodedPicture> read = ReadPicture(c.path, DecodeLimits{});
        ASSERT_FALSE(read.ok()) << c.path;
        EXPECT_EQ(read.failure().exitCode, c.exitCode);
        EXPECT_EQ(read.failure().message, c.message);
    }
    EXPECT_EQ(BaseName("a/b/c.png"), "c.png");
    EXPECT_EQ(BaseName("c.png"), "c.png");
}
