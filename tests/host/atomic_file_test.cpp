// The output appears only complete: the target is replaced by rename or
// left alone, and no temporary file outlives a failure.

#include "AtomicFile.h"
#include "support/HostTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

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
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"out.png"});
}

TEST(AtomicFile, WithoutCommitNothingIsLeftAndTheTargetIsUntouched)
{
    ScratchDir dir;
    const std::string target = dir / "out.png";
    WriteFile(target, "precious");
    {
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
    for (const std::string& target : {dir / "missing/out.png", dir.Path()}) {
        Result<AtomicFile> file = AtomicFile::Create(target);
        ASSERT_FALSE(file.ok()) << target;
        EXPECT_EQ(file.failure().exitCode, EX_CANTCREAT);
        EXPECT_EQ(file.failure().message.rfind(target, 0), 0u) << file.failure().message;
    }
}
