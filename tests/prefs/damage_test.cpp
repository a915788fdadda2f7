// Files the store cannot use, the way users end up with them: damaged,
// truncated, not a database, another program's, damaged only where loading a
// set does not look, read-only, unreadable, and a disk that fills up in the
// middle of a save. Each is refused with a status and left exactly as it was.

#include "support/PrefsTestSupport.h"

#include <libprefs.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr const char* kSignature = "x-vnd.test.damage";

class DamageTest : public testing::Test {
protected:
    // A real store spanning several pages: twenty values of 2 KiB.
    void SetUp() override
    {
        std::vector<std::pair<std::string, std::string>> values;
        for (int i = 0; i < 20; i++)
            values.emplace_back("key" + std::to_string(i), std::string(2048, char('a' + i)));
        values.emplace_back("k", "old");
        ASSERT_EQ(StoreStrings(kSignature, "s", values), B_OK) << PREFLastError();
        healthy = ReadFileBytes(store.DbPath());
        ASSERT_GT(healthy.size(), 4u * 4096);
    }

    // What a user of the store sees: the value of "k", or why there is none.
    std::string ReadK()
    {
        PrefHandle handle;
        status_t status = PREFInit(kSignature, &handle);
        if (status != B_OK)
            return "init failed";
        PrefSet set;
        std::string result = "load failed";
        if (PREFLoadSet(handle, "s", false, &set) == B_OK) {
            const void* data;
            int32 size;
            type_code type;
            result = PREFGetData(set, "k", &data, &size, &type) == B_OK
                         ? static_cast<const char*>(data)
                         : "missing";
            PREFDisposeSet(&set);
        }
        PREFShutdown(handle);
        return result;
    }

    bool IntegrityOk() { return RunProgram({IntegrityCheckerPath(), store.DbPath()}) == 0; }

    ScratchStore store;
    std::string healthy;
};

TEST_F(DamageTest, DamagedFilesAreRefusedAndNeverRewritten)
{
    std::mt19937 random(7);
    std::string noise(3 * 4096, '\0');
    for (char& byte : noise)
        byte = char(random());
    auto patched = [&](size_t at, const std::string& bytes) {
        std::string copy = healthy;
        copy.replace(at, bytes.size(), bytes);
        return copy;
    };
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"a single byte", "x"},
        {"text, not a database", std::string(200, 'x') + "\nnot a database\n"},
        {"random bytes", noise},
        {"truncated inside the header", healthy.substr(0, 50)},
        {"truncated to its first page", healthy.substr(0, 4096)},
        {"truncated to half", healthy.substr(0, healthy.size() / 2)},
        {"header zeroed", patched(0, std::string(100, '\0'))},
        {"every page after the first overwritten",
         healthy.substr(0, 4096) + std::string(healthy.size() - 4096, '\xab')},
        // The header's application id (offset 68) and layout version (60).
        {"another program's database", patched(68, std::string("\0\0\0\1", 4))},
        {"written by a newer layout", patched(60, std::string("\0\0\0\x63", 4))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFileBytes(store.DbPath(), c.bytes);

        PrefHandle handle;
        status_t status = PREFInit(kSignature, &handle);
        if (status == B_OK) {
            PrefSet set;
            status = PREFLoadSet(handle, "s", true, &set);
            if (status == B_OK) {
                PREFSetData(set, "k", "new", 4, B_STRING_TYPE);
                PREFSaveSet(set);
                PREFDisposeSet(&set);
            }
            PREFShutdown(handle);
        }
        EXPECT_NE(status, B_OK);
        EXPECT_NE(std::strstr(PREFLastError(), store.DbPath().c_str()), nullptr)
            << "the message names no file: " << PREFLastError();
        EXPECT_TRUE(ReadFileBytes(store.DbPath()) == c.bytes) << "the file was changed";
        struct stat info;
        EXPECT_NE(stat((store.DbPath() + "-journal").c_str(), &info), 0);
    }
}

// Gives the second cell of a b-tree leaf page the first one's place, so that
// two cells claim the same bytes. The page is a leaf of the values' table
// that holds `marker` and not `absent`. Returns false when there is none.
bool OverlapTwoCells(std::string* file, const std::string& marker, const std::string& absent)
{
    auto byte = [&](size_t at) { return unsigned(uint8_t((*file)[at])); };
    size_t pageSize = byte(16) << 8 | byte(17);
    if (pageSize == 1)
        pageSize = 65536;
    for (size_t start = 0; start + pageSize <= file->size(); start += pageSize) {
        size_t header = start == 0 ? 100 : start;  // page 1 begins with the file header
        std::string page = file->substr(start, pageSize);
        const unsigned kIndexLeaf = 0x0a;  // rows of a table without rowids
        unsigned cells = byte(header + 3) << 8 | byte(header + 4);
        if (byte(header) != kIndexLeaf || cells < 2 || page.find(marker) == std::string::npos ||
            page.find(absent) != std::string::npos)
            continue;
        // The cell pointer array follows the 8-byte leaf header.
        (*file)[header + 10] = (*file)[header + 8];
        (*file)[header + 11] = (*file)[header + 9];
        return true;
    }
    return false;
}

TEST_F(DamageTest, DamageAwayFromTheSetIsFoundBeforeTheFirstWrite)
{
    // Another application's rows fill leaf pages of their own; one of them
    // gets two cells on the same bytes. Loading and saving "s" never reads
    // that page, so only a check of the whole file finds it.
    std::vector<std::pair<std::string, std::string>> bystander;
    for (int i = 10; i < 50; i++)
        bystander.emplace_back("b" + std::to_string(i), std::string(400, 'Q'));
    ASSERT_EQ(StoreStrings("x-vnd.test.bystander", "b", bystander), B_OK) << PREFLastError();
    std::string damaged = ReadFileBytes(store.DbPath());
    ASSERT_TRUE(OverlapTwoCells(&damaged, std::string(400, 'Q'), kSignature));
    // A file this process has not written to yet, like one a user copies in.
    ReplaceFile(store.DbPath(), damaged);
    std::string verdict;
    RunProgram({IntegrityCheckerPath(), store.DbPath()}, &verdict);
    ASSERT_NE(verdict.find("Multiple uses for byte"), std::string::npos) << verdict;
    ASSERT_EQ(ReadK(), "old") << "the damage must lie where the set is not read";

    PrefHandle handle;
    ASSERT_EQ(PREFInit(kSignature, &handle), B_OK) << PREFLastError();
    PrefSet set;
    ASSERT_EQ(PREFLoadSet(handle, "s", false, &set), B_OK) << PREFLastError();
    ASSERT_EQ(PREFSetData(set, "k", "new", 4, B_STRING_TYPE), B_OK);
    for (int attempt = 0; attempt < 2; attempt++) {
        EXPECT_EQ(PREFSaveSet(set), B_BAD_DATA);
        EXPECT_NE(std::strstr(PREFLastError(), store.DbPath().c_str()), nullptr) << PREFLastError();
        EXPECT_NE(std::strstr(PREFLastError(), "Multiple uses for byte"), nullptr)
            << PREFLastError();
    }
    PREFDisposeSet(&set);
    PREFShutdown(handle);

    // The same from another process, as a command saving a setting would.
    EXPECT_EQ(RunProgram({ClientPath(), "put", kSignature, "s", "k=new"}), 1);
    EXPECT_TRUE(ReadFileBytes(store.DbPath()) == damaged) << "the file was changed";
    struct stat info;
    EXPECT_NE(stat((store.DbPath() + "-journal").c_str(), &info), 0);
    EXPECT_EQ(ReadK(), "old");
}

TEST_F(DamageTest, EmptyFileIsLaidOutAndFolderInItsPlaceIsRefused)
{
    WriteFileBytes(store.DbPath(), "");
    ASSERT_EQ(StoreStrings(kSignature, "s", {{"k", "fresh"}}), B_OK) << PREFLastError();
    EXPECT_EQ(ReadK(), "fresh");

    std::remove(store.DbPath().c_str());
    ASSERT_EQ(mkdir(store.DbPath().c_str(), 0700), 0);
    PrefHandle handle;
    EXPECT_EQ(PREFInit(kSignature, &handle), B_BAD_TYPE);
}

TEST_F(DamageTest, ReadOnlyFileLoadsButRefusesToSave)
{
    ASSERT_EQ(chmod(store.Folder().c_str(), 0777), 0);
    ASSERT_EQ(chmod(store.DbPath().c_str(), 0444), 0);
    int result = RunUnprivileged([&] {
        PrefHandle handle;
        if (PREFInit(kSignature, &handle) != B_OK)
            return 1;
        PrefSet set;
        if (PREFLoadSet(handle, "s", false, &set) != B_OK)
            return 2;
        const void* data;
        int32 size;
        type_code type;
        if (PREFGetData(set, "k", &data, &size, &type) != B_OK ||
            std::strcmp(static_cast<const char*>(data), "old") != 0)
            return 3;
        PREFSetData(set, "k", "new", 4, B_STRING_TYPE);
        if (PREFSaveSet(set) != B_PERMISSION_DENIED)
            return 4;
        if (std::strstr(PREFLastError(), store.DbPath().c_str()) == nullptr)
            return 5;
        // The reason is the failure's, not the last call's ("not an error").
        if (std::strstr(PREFLastError(), "not an error") || !std::strstr(PREFLastError(), "readonly"))
            return 6;
        PREFDisposeSet(&set);
        PREFShutdown(handle);
        return 0;
    });
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(ReadFileBytes(store.DbPath()) == healthy);
    EXPECT_EQ(ReadK(), "old");
}

TEST_F(DamageTest, UnreadableFileIsRefused)
{
    ASSERT_EQ(chmod(store.Folder().c_str(), 0777), 0);
    ASSERT_EQ(chmod(store.DbPath().c_str(), 0), 0);
    int result = RunUnprivileged([] {
        PrefHandle handle;
        return PREFInit(kSignature, &handle) == B_PERMISSION_DENIED ? 0 : 1;
    });
    EXPECT_EQ(result, 0);
    ASSERT_EQ(chmod(store.DbPath().c_str(), 0644), 0);
    EXPECT_TRUE(ReadFileBytes(store.DbPath()) == healthy);
}

TEST_F(DamageTest, FullDiskFailsTheSaveAndKeepsTheStoredSet)
{
    // A file size limit stands in for a full disk: writes past it fail.
    int result = RunInChild([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit;
        getrlimit(RLIMIT_FSIZE, &limit);
        rlimit tight = limit;
        tight.rlim_cur = healthy.size() + 4096;
        setrlimit(RLIMIT_FSIZE, &tight);

        PrefHandle handle;
        PrefSet set;
        if (PREFInit(kSignature, &handle) != B_OK || PREFLoadSet(handle, "s", false, &set) != B_OK)
            return 1;
        std::string big(1 << 20, 'b');
        PREFSetData(set, "k", "new", 4, B_STRING_TYPE);
        PREFSetData(set, "big", big.data(), int32(big.size()), B_RAW_TYPE);
        if (PREFSaveSet(set) == B_OK)
            return 2;
        if (ReadK() != "old")
            return 3;
        // The changes are still pending: with room again, the save goes through.
        setrlimit(RLIMIT_FSIZE, &limit);
        if (PREFSaveSet(set) != B_OK)
            return 4;
        PREFDisposeSet(&set);
        PREFShutdown(handle);
        return 0;
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ReadK(), "new");
    EXPECT_TRUE(IntegrityOk());
}

}  // namespace
