// The store as one process sees it: values round-trip, sets load and save as
// documented, saves merge by key, bad arguments and values too large to store
// are refused, a handle shut down under open sets leaves them safe to
// dispose, and reading leaves a write-ahead-log file in its mode.

#include "support/PrefsTestSupport.h"

#include <libprefs.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <string>
#include <thread>
#include <vector>

namespace {

// LargestValue() subtracts this string's length, so a different signature also moves the size
// limits the tests expect.
constexpr const char* kSignature = "x-vnd.test.prefs";

// Each test gets a scratch store and an open handle. The store is a member, so its constructor has
// pointed LIBPREFS_DB at a fresh folder before SetUp() opens the handle, and its destructor
// removes the folder only after TearDown() has shut the handle down.
class StoreTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(PREFInit(kSignature, &handle), B_OK) << PREFLastError(); }
    void TearDown() override
    {
        // Tests that shut the handle down themselves set it to null, which keeps it from being
        // shut down twice.
        if (handle != nullptr)
            PREFShutdown(handle);
    }

    // A set of a handle of its own, as another user of the store would have.
    struct OtherSet {
        PrefHandle handle = nullptr;
        PrefSet set = nullptr;
        OtherSet(const char* signature, const char* name)
        {
            // The fatal ASSERT macros return from the function and cannot be used in a
            // constructor, hence EXPECT here; a failure is recorded and the test goes on.
            EXPECT_EQ(PREFInit(signature, &handle), B_OK);
            EXPECT_EQ(PREFLoadSet(handle, name, true, &set), B_OK);
        }
        ~OtherSet()
        {
            PREFDisposeSet(&set);
            PREFShutdown(handle);
        }
    };

    // Turns a failed lookup into "<missing>", so that a removed key can be checked with the same
    // comparison as a value. It reads the value as a C string and is meant for the zero-terminated
    // ones.
    std::string GetString(PrefSet set, const char* key)
    {
        const void* data = nullptr;
        int32 size = 0;
        type_code type = 0;
        if (PREFGetData(set, key, &data, &size, &type) != B_OK)
            return "<missing>";
        return std::string(static_cast<const char*>(data));
    }

    ScratchStore store;
    PrefHandle handle = nullptr;
};

// Writes values of different shapes through one handle and reads them through a second, so that
// what is compared has gone through the file and not just through memory.
TEST_F(StoreTest, ValuesComeBackInAnotherHandleByteForByte)
{
    struct Case {
        const char* key;
        std::string bytes;
        type_code type;
    };
    const int32 depth = 20;
    // The explicit lengths matter for the bytes with zeros in them: "\0\xff\0zero" is 7 bytes, but
    // built as a plain C string it would be empty. The large value is 1 MiB.
    const std::vector<Case> cases = {
        {"depth", std::string(reinterpret_cast<const char*>(&depth), 4), B_INT32_TYPE},
        {"preview", std::string(1, '\1'), B_BOOL_TYPE},
        {"empty", std::string(), B_RAW_TYPE},
        {"binary", std::string("\0\xff\0zero", 7), B_RAW_TYPE},
        {"large", std::string(1 << 20, 'x'), B_RAW_TYPE},
        // Names that would break SQL pasted together from strings.
        {"'; DROP TABLE prefs_value; --", "quote", B_STRING_TYPE},
        {"key with \"quotes\" and ? and ?1", "marks", B_STRING_TYPE},
        {"ключ", "utf-8", B_STRING_TYPE},
    };
    // The set name goes through the same trial as the keys, with a quote that would end an SQL
    // string.
    const char* setName = "robert'); DROP TABLE prefs_set;--";
    PrefSet set;
    ASSERT_EQ(PREFLoadSet(handle, setName, true, &set), B_OK);
    // The empty value is passed as a null pointer with size 0, which has to be accepted; a null
    // pointer with a size above 0 is refused, as NullAndInvalidArgumentsAreRefused checks.
    for (const Case& c : cases)
        ASSERT_EQ(PREFSetData(set, c.key, c.bytes.empty() ? nullptr : c.bytes.data(),
                              int32(c.bytes.size()), c.type),
                  B_OK)
            << c.key;
    ASSERT_EQ(PREFSaveSet(set), B_OK) << PREFLastError();
    PREFDisposeSet(&set);
    PREFShutdown(handle);
    // Cleared so that TearDown() does not shut down a dead handle if the next PREFInit() fails.
    handle = nullptr;

    ASSERT_EQ(PREFInit(kSignature, &handle), B_OK);
    ASSERT_EQ(PREFLoadSet(handle, setName, false, &set), B_OK) << PREFLastError();
    int32 count = 0;
    ASSERT_EQ(PREFCountKeys(set, &count), B_OK);
    EXPECT_EQ(count, int32(cases.size()));
    for (const Case& c : cases) {
        const void* data = nullptr;
        // Starts at -1, so that a call that forgot to set the size could not pass for the empty
        // value.
        int32 size = -1;
        type_code type = 0;
        ASSERT_EQ(PREFGetData(set, c.key, &data, &size, &type), B_OK) << c.key;
        EXPECT_EQ(type, c.type) << c.key;
        // Fatal, because the comparison and the look past the end below rely on the size being
        // right.
        ASSERT_EQ(size, int32(c.bytes.size())) << c.key;
        // Holds for the empty value too: a stored value of size 0 still comes back with a pointer
        // that can be read.
        ASSERT_NE(data, nullptr) << c.key;
        EXPECT_EQ(std::memcmp(data, c.bytes.data(), c.bytes.size()), 0) << c.key;
        // The padding: a reader of a fixed-width field never runs off a
        // shorter value, and strings are terminated.
        const char* end = static_cast<const char*>(data) + size;
        for (int i = 0; i < 8; i++)
            EXPECT_EQ(end[i], '\0') << c.key;
    }
    PREFDisposeSet(&set);
}

TEST_F(StoreTest, LoadSetCreatesOnlyWhenAskedAndWritesNothingUntilSaved)
{
    // A made-up pointer that is only compared, never followed; it shows whether a failed load
    // touches the out-value.
    PrefSet set = reinterpret_cast<PrefSet>(0x1);
    EXPECT_EQ(PREFLoadSet(handle, "never", false, &set), B_NAME_NOT_FOUND);
    EXPECT_EQ(set, reinterpret_cast<PrefSet>(0x1)) << "out-value written on failure";

    ASSERT_EQ(PREFLoadSet(handle, "never", true, &set), B_OK);
    int32 count = -1;
    ASSERT_EQ(PREFCountKeys(set, &count), B_OK);
    EXPECT_EQ(count, 0);
    // This change stays in memory, since the set is disposed of without a save.
    ASSERT_EQ(PREFSetData(set, "dropped", "x", 2, B_STRING_TYPE), B_OK);
    PREFDisposeSet(&set);
    EXPECT_EQ(set, nullptr);

    // Loading with create and disposing unsaved stored nothing.
    EXPECT_EQ(PREFLoadSet(handle, "never", false, &set), B_NAME_NOT_FOUND);

    // Saving an empty created set makes it a stored set.
    ASSERT_EQ(PREFLoadSet(handle, "never", true, &set), B_OK);
    // No key was set, so the save has only the set itself to record; the load without create that
    // follows finds it.
    ASSERT_EQ(PREFSaveSet(set), B_OK);
    PREFDisposeSet(&set);
    ASSERT_EQ(PREFLoadSet(handle, "never", false, &set), B_OK);
    PREFDisposeSet(&set);
}

TEST_F(StoreTest, MissingKeyFailsAndLeavesOutValuesAlone)
{
    PrefSet set;
    ASSERT_EQ(PREFLoadSet(handle, "nubrel", true, &set), B_OK);
    // The set holds one other key, so the lookup below fails for want of the key and not because
    // the set is empty.
    ASSERT_EQ(PREFSetData(set, "noise", "\x0a\0\0\0", 4, B_INT32_TYPE), B_OK);
    // The variable's own address serves as a marker that the library could not return by chance;
    // 77 and 88 do the same for size and type.
    const void* data = &data;
    int32 size = 77;
    type_code type = 88;
    EXPECT_EQ(PREFGetData(set, "depth", &data, &size, &type), B_NAME_NOT_FOUND);
    EXPECT_EQ(data, &data);
    EXPECT_EQ(size, 77);
    EXPECT_EQ(type, 88u);
    // The error text has to name the key that was looked for.
    EXPECT_NE(std::strstr(PREFLastError(), "depth"), nullptr) << PREFLastError();
    PREFDisposeSet(&set);
}

TEST_F(StoreTest, SavesOfDifferentKeysMergeAndRemovalsStick)
{
    // Two users load the same stored set, each changes keys of its own.
    ASSERT_EQ(StoreStrings(kSignature, "shared", {{"a", "a0"}, {"b", "b0"}, {"gone", "g0"}}),
              B_OK);
    // Both sets are loaded before either saves, which makes the second one's copy stale once the
    // first has saved.
    OtherSet first(kSignature, "shared");
    OtherSet second(kSignature, "shared");

    ASSERT_EQ(PREFSetData(first.set, "a", "a1", 3, B_STRING_TYPE), B_OK);
    ASSERT_EQ(PREFRemoveKey(first.set, "gone"), B_OK);
    ASSERT_EQ(PREFSaveSet(first.set), B_OK);
    // `second` still holds the old "a" and "gone" in memory; its save must
    // not write them back.
    ASSERT_EQ(PREFSetData(second.set, "b", "b1", 3, B_STRING_TYPE), B_OK);
    // Only "b" was changed here, so only "b" may be written. A save that wrote the whole set would
    // bring back "a0" and the removed key.
    ASSERT_EQ(PREFSaveSet(second.set), B_OK);

    // After its save, a set holds what is stored, the other's keys included.
    EXPECT_EQ(GetString(second.set, "a"), "a1");
    EXPECT_EQ(GetString(second.set, "gone"), "<missing>");

    // A third handle reads what is stored, independent of what the two writers hold in memory.
    OtherSet reader(kSignature, "shared");
    EXPECT_EQ(GetString(reader.set, "a"), "a1");
    EXPECT_EQ(GetString(reader.set, "b"), "b1");
    EXPECT_EQ(GetString(reader.set, "gone"), "<missing>");
    // Removing a key that is not there is reported, not silently accepted.
    EXPECT_EQ(PREFRemoveKey(reader.set, "gone"), B_NAME_NOT_FOUND);
}

// The three sets share the key "k". The first two differ only in signature, the first and third
// only in set name, so mixing up either part would show as a wrong value.
TEST_F(StoreTest, SignaturesAndSetNamesKeepSetsApart)
{
    ASSERT_EQ(StoreStrings("app.one", "s", {{"k", "one"}}), B_OK);
    ASSERT_EQ(StoreStrings("app.two", "s", {{"k", "two"}}), B_OK);
    ASSERT_EQ(StoreStrings("app.one", "t", {{"k", "other set"}}), B_OK);
    OtherSet one("app.one", "s");
    OtherSet two("app.two", "s");
    OtherSet otherSet("app.one", "t");
    EXPECT_EQ(GetString(one.set, "k"), "one");
    EXPECT_EQ(GetString(two.set, "k"), "two");
    EXPECT_EQ(GetString(otherSet.set, "k"), "other set");
}

TEST_F(StoreTest, KeysAreListedInOrderWithTypeAndSize)
{
    PrefSet set;
    ASSERT_EQ(PREFLoadSet(handle, "listed", true, &set), B_OK);
    // Set and removed again before any save, so the count and the indexes below must leave it out.
    ASSERT_EQ(PREFSetData(set, "repeats", "\2\0\0\0", 4, B_INT32_TYPE), B_OK);
    // The escape is octal: \24 is 20, stored as a four-byte little-endian integer.
    ASSERT_EQ(PREFSetData(set, "depth", "\24\0\0\0", 4, B_INT32_TYPE), B_OK);
    ASSERT_EQ(PREFSetData(set, "preview", "\1", 1, B_BOOL_TYPE), B_OK);
    ASSERT_EQ(PREFRemoveKey(set, "repeats"), B_OK);

    int32 count = 0;
    ASSERT_EQ(PREFCountKeys(set, &count), B_OK);
    ASSERT_EQ(count, 2);
    const char* key = nullptr;
    int32 size = 0;
    type_code type = 0;
    ASSERT_EQ(PREFGetKeyInfo(set, 0, &key, &size, &type), B_OK);
    EXPECT_STREQ(key, "depth");
    EXPECT_EQ(size, 4);
    EXPECT_EQ(type, type_code(B_INT32_TYPE));
    ASSERT_EQ(PREFGetKeyInfo(set, 1, &key, &size, &type), B_OK);
    EXPECT_STREQ(key, "preview");
    EXPECT_EQ(size, 1);
    EXPECT_EQ(type, type_code(B_BOOL_TYPE));
    // Valid indexes run from 0 to count - 1. With two keys, 2 is the first one past the end; -1
    // and 1 << 30 lie far from the boundary on either side.
    for (int32 outside : {-1, 2, 1 << 30})
        EXPECT_EQ(PREFGetKeyInfo(set, outside, &key, &size, &type), B_BAD_INDEX) << outside;
    PREFDisposeSet(&set);
}

// The calls run in order while the table is being built, and the loop afterwards only compares
// their results. The set stays empty throughout, which also shows that arguments are checked
// first: a lookup of "k" would otherwise give B_NAME_NOT_FOUND, and index 0 B_BAD_INDEX.
TEST_F(StoreTest, NullAndInvalidArgumentsAreRefused)
{
    PrefSet set;
    ASSERT_EQ(PREFLoadSet(handle, "args", true, &set), B_OK);
    PrefHandle someHandle;
    PrefSet someSet;
    // Distinguishes a valid pointer to a null set from a null pointer; disposing of either is
    // refused.
    PrefSet nullSet = nullptr;
    const void* data;
    int32 size;
    type_code type;
    const char* text;
    int32 count;
    const struct {
        const char* call;
        status_t result;
    } cases[] = {
        {"Init signature", PREFInit(nullptr, &someHandle)},
        {"Init out", PREFInit(kSignature, nullptr)},
        {"LoadSet handle", PREFLoadSet(nullptr, "s", true, &someSet)},
        {"LoadSet name", PREFLoadSet(handle, nullptr, true, &someSet)},
        {"LoadSet out", PREFLoadSet(handle, "s", true, nullptr)},
        {"GetData set", PREFGetData(nullptr, "k", &data, &size, &type)},
        {"GetData key", PREFGetData(set, nullptr, &data, &size, &type)},
        {"GetData data", PREFGetData(set, "k", nullptr, &size, &type)},
        {"GetData size", PREFGetData(set, "k", &data, nullptr, &type)},
        {"GetData type", PREFGetData(set, "k", &data, &size, nullptr)},
        {"SetData set", PREFSetData(nullptr, "k", "v", 1, B_RAW_TYPE)},
        {"SetData key", PREFSetData(set, nullptr, "v", 1, B_RAW_TYPE)},
        {"SetData null bytes", PREFSetData(set, "k", nullptr, 4, B_RAW_TYPE)},
        {"SetData negative size", PREFSetData(set, "k", "v", -1, B_RAW_TYPE)},
        {"SetData beyond the limit", PREFSetData(set, "k", "v", INT32_MAX, B_RAW_TYPE)},
        {"SaveSet", PREFSaveSet(nullptr)},
        {"DisposeSet pointer", PREFDisposeSet(nullptr)},
        {"DisposeSet null set", PREFDisposeSet(&nullSet)},
        {"Shutdown", PREFShutdown(nullptr)},
        {"CountKeys set", PREFCountKeys(nullptr, &count)},
        {"CountKeys out", PREFCountKeys(set, nullptr)},
        {"GetKeyInfo set", PREFGetKeyInfo(nullptr, 0, &text, &size, &type)},
        {"GetKeyInfo key", PREFGetKeyInfo(set, 0, nullptr, &size, &type)},
        {"RemoveKey set", PREFRemoveKey(nullptr, "k")},
        {"RemoveKey key", PREFRemoveKey(set, nullptr)},
        {"GetDatabasePath out", PREFGetDatabasePath(handle, nullptr)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.result, B_BAD_VALUE) << c.call;
    // None of the refused writes reached the set.
    ASSERT_EQ(PREFCountKeys(set, &count), B_OK);
    EXPECT_EQ(count, 0);
    PREFDisposeSet(&set);
}

TEST_F(StoreTest, ShuttingDownUnderOpenSetsCutsThemOff)
{
    PrefSet set;
    ASSERT_EQ(PREFLoadSet(handle, "orphan", true, &set), B_OK);
    ASSERT_EQ(PREFSetData(set, "k", "v", 2, B_STRING_TYPE), B_OK);
    // The handle goes first, while the set is still open and has an unsaved change. From here on
    // the set must answer B_NO_INIT instead of reaching for the closed store.
    ASSERT_EQ(PREFShutdown(handle), B_OK);
    handle = nullptr;

    const void* data;
    int32 size;
    type_code type;
    int32 count;
    EXPECT_EQ(PREFGetData(set, "k", &data, &size, &type), B_NO_INIT);
    EXPECT_EQ(PREFSetData(set, "k", "w", 2, B_STRING_TYPE), B_NO_INIT);
    EXPECT_EQ(PREFSaveSet(set), B_NO_INIT);
    EXPECT_EQ(PREFCountKeys(set, &count), B_NO_INIT);
    // Disposing is the one call that still succeeds, so an owner can release its sets after the
    // handle is gone.
    EXPECT_EQ(PREFDisposeSet(&set), B_OK);
}

// Four threads, each with a handle and set of its own, save ten keys one at a time into the same
// stored set. A save that dropped another thread's keys would leave fewer than 40.
TEST_F(StoreTest, HandlesOfSeparateThreadsSaveSideBySide)
{
    constexpr int kThreads = 4;
    constexpr int kKeys = 10;
    std::vector<std::thread> threads;
    // Starts as B_ERROR, so a thread that never got to report counts as failed. The vector has its
    // full size before the threads start and each writes only its own element, so no lock is
    // needed.
    std::vector<status_t> results(kThreads, B_ERROR);
    for (int t = 0; t < kThreads; t++) {
        // The thread number is captured by value because the loop goes on changing it.
        threads.emplace_back([t, &results] {
            OtherSet mine(kSignature, "threads");
            status_t status = B_OK;
            for (int k = 0; k < kKeys && status == B_OK; k++) {
                // The thread number is part of the key, as in "t2-7", so no two threads write the
                // same one.
                std::string key = "t" + std::to_string(t) + "-" + std::to_string(k);
                status = PREFSetData(mine.set, key.c_str(), key.c_str(), int32(key.size() + 1),
                                     B_STRING_TYPE);
                if (status == B_OK)
                    status = PREFSaveSet(mine.set);
            }
            results[size_t(t)] = status;
        });
    }
    // The results and the stored keys may be read only after the joins.
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; t++)
        EXPECT_EQ(results[size_t(t)], B_OK) << "thread " << t;
    OtherSet reader(kSignature, "threads");
    int32 count = 0;
    ASSERT_EQ(PREFCountKeys(reader.set, &count), B_OK);
    EXPECT_EQ(count, kThreads * kKeys);
}

// The first part changes the environment and asks only for the path; the second opens a store at
// such a path and watches when folders and file appear.
TEST(StorePathTest, EnvironmentNamesTheFileAndTheFirstSaveMakesItsFolders)
{
    ScratchStore scratch;
    const std::string root = scratch.Folder();
    // LIBPREFS_DB wins when it is not empty, then XDG_CONFIG_HOME when it is an absolute path,
    // then .config under HOME. Empty and relative values are passed over, so "relative/dir" with
    // HOME "/h" gives /h/.config/libprefs/prefs.sqlite.
    const struct {
        const char* libprefsDb;  // null: unset
        const char* xdg;
        const char* home;
        std::string expected;
    } cases[] = {
        {"", nullptr, "/h", "/h/.config/libprefs/prefs.sqlite"},
        {nullptr, "relative/dir", "/h", "/h/.config/libprefs/prefs.sqlite"},
        {nullptr, "", "/h", "/h/.config/libprefs/prefs.sqlite"},
        {nullptr, "/x", "/h", "/x/libprefs/prefs.sqlite"},
        {"/elsewhere/p.db", "/x", "/h", "/elsewhere/p.db"},
    };
    for (const auto& c : cases) {
        auto put = [](const char* name, const char* value) {
            if (value != nullptr)
                setenv(name, value, 1);
            else
                unsetenv(name);
        };
        put("LIBPREFS_DB", c.libprefsDb);
        put("XDG_CONFIG_HOME", c.xdg);
        put("HOME", c.home);
        const char* path = nullptr;
        // With a null handle the path follows the environment as it is now, which lets each case
        // be checked without opening a store.
        ASSERT_EQ(PREFGetDatabasePath(nullptr, &path), B_OK);
        EXPECT_EQ(std::string(path), c.expected);
    }

    // The last case left LIBPREFS_DB set to a path outside the scratch folder. It must go before
    // the store is opened, so that XDG_CONFIG_HOME decides and the save lands under the scratch
    // folder.
    unsetenv("LIBPREFS_DB");
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    PrefHandle handle;
    ASSERT_EQ(PREFInit(kSignature, &handle), B_OK) << PREFLastError();
    const char* path = nullptr;
    ASSERT_EQ(PREFGetDatabasePath(handle, &path), B_OK);
    EXPECT_EQ(std::string(path), root + "/config/libprefs/prefs.sqlite");
    // Opening and reading make nothing; the first save makes folders and file.
    PrefSet set = nullptr;
    ASSERT_EQ(PREFLoadSet(handle, "s", true, &set), B_OK) << PREFLastError();
    struct stat info;
    // Still no folder, although the set was loaded with create.
    EXPECT_NE(stat((root + "/config").c_str(), &info), 0);
    ASSERT_EQ(PREFSetData(set, "k", "v", 1, B_RAW_TYPE), B_OK);
    ASSERT_EQ(PREFSaveSet(set), B_OK) << PREFLastError();
    PREFDisposeSet(&set);
    PREFShutdown(handle);
    EXPECT_FALSE(ReadFileBytes(root + "/config/libprefs/prefs.sqlite").empty());
    ASSERT_EQ(stat((root + "/config/libprefs").c_str(), &info), 0);
    // The mask leaves just the permission bits: the folder the save made is open to its owner
    // only.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// The largest value a key can hold, by the rule the header states.
int32 LargestValue(int64 limit, const char* name, const char* key)
{
    // Signature, set name and key count against the limit along with 64 bytes of overhead. For a
    // limit of 100000, the 16-character signature, "limits" and "big" this gives 100000 - 64 - 16
    // - 6 - 3 = 99911. The sum is done in 64 bits and narrowed at the end.
    return int32(limit - 64 - int64(std::strlen(kSignature)) - int64(std::strlen(name)) -
                 int64(std::strlen(key)));
}

TEST(StoreLimitTest, LargestValueSavesAndALargerOneIsRefusedWithoutBlockingTheSet)
{
    ScratchStore scratch;
    constexpr int64 kLimit = 100000;
    // Has to be set before PREFInit(), where the handle takes up its limit. It is unset right
    // after, so that the limit does not carry over to handles opened later.
    setenv("LIBPREFS_MAX_LENGTH", std::to_string(kLimit).c_str(), 1);
    PrefHandle handle;
    ASSERT_EQ(PREFInit(kSignature, &handle), B_OK) << PREFLastError();
    unsetenv("LIBPREFS_MAX_LENGTH");
    PrefSet set;
    ASSERT_EQ(PREFLoadSet(handle, "limits", true, &set), B_OK);
    const int32 largest = LargestValue(kLimit, "limits", "big");
    // One byte longer than the largest value, so both the refused and the accepted call read
    // within the buffer.
    std::string bytes(size_t(largest) + 1, 'x');

    EXPECT_EQ(PREFSetData(set, "big", bytes.data(), largest + 1, B_RAW_TYPE), B_BAD_VALUE);
    EXPECT_NE(std::strstr(PREFLastError(), "\"big\""), nullptr) << PREFLastError();
    // The key alone uses up the limit, so even a one-byte value must be refused.
    std::string longKey(size_t(kLimit), 'k');
    EXPECT_EQ(PREFSetData(set, longKey.c_str(), "v", 1, B_RAW_TYPE), B_BAD_VALUE);
    // Nothing refused is pending: the set's other changes save.
    ASSERT_EQ(PREFSetData(set, "small", "v", 2, B_STRING_TYPE), B_OK);
    EXPECT_EQ(PREFSaveSet(set), B_OK) << PREFLastError();

    // One byte less than the refused size is accepted and saves, which pins the limit down from
    // both sides.
    ASSERT_EQ(PREFSetData(set, "big", bytes.data(), largest, B_RAW_TYPE), B_OK);
    EXPECT_EQ(PREFSaveSet(set), B_OK) << PREFLastError();
    PREFDisposeSet(&set);
    PREFShutdown(handle);

    ASSERT_EQ(PREFInit(kSignature, &handle), B_OK);
    ASSERT_EQ(PREFLoadSet(handle, "limits", false, &set), B_OK);
    const void* data;
    int32 size;
    type_code type;
    // Read through a new handle, so the value compared is the stored one.
    ASSERT_EQ(PREFGetData(set, "big", &data, &size, &type), B_OK);
    EXPECT_EQ(size, largest);
    EXPECT_EQ(std::memcmp(data, bytes.data(), size_t(largest)), 0);
    EXPECT_EQ(PREFGetData(set, "small", &data, &size, &type), B_OK);
    PREFDisposeSet(&set);
    PREFShutdown(handle);
}

TEST(StoreLimitTest, AGigabyteValueIsRefusedAndTheLargestOneSaves)
{
    // The store's own limit, 1,000,000,000 bytes. The source is untouched
    // anonymous memory, which costs nothing until the store copies it.
    constexpr int64 kLimit = 1000000000;
    ScratchStore scratch;
    // The pages are readable and all zero, and no swap space is reserved for them, so a gigabyte
    // can be mapped without being filled first.
    void* source = mmap(nullptr, size_t(kLimit), PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS |
                        MAP_NORESERVE, -1, 0);
    ASSERT_NE(source, MAP_FAILED);
    PrefHandle handle;
    ASSERT_EQ(PREFInit(kSignature, &handle), B_OK) << PREFLastError();
    PrefSet set;
    ASSERT_EQ(PREFLoadSet(handle, "huge", true, &set), B_OK);
    // The size equals the limit, which leaves no room for the names and the overhead.
    EXPECT_EQ(PREFSetData(set, "v", source, int32(kLimit), B_RAW_TYPE), B_BAD_VALUE);
    // 1000000000 - 64 - 16 - 4 - 1 = 999999915 bytes.
    const int32 largest = LargestValue(kLimit, "huge", "v");
    ASSERT_EQ(PREFSetData(set, "v", source, largest, B_RAW_TYPE), B_OK);
    EXPECT_EQ(PREFSaveSet(set), B_OK) << PREFLastError();
    const void* data;
    int32 size;
    type_code type;
    EXPECT_EQ(PREFGetData(set, "v", &data, &size, &type), B_OK);
    EXPECT_EQ(size, largest);
    PREFDisposeSet(&set);
    PREFShutdown(handle);
    munmap(source, size_t(kLimit));
}

// Puts a closed store file into write-ahead-log mode by editing its header, reads it through the
// library, and expects the same bytes afterwards; then saves and expects the mode to have stayed.
TEST(StoreModeTest, WriteAheadLogFileStaysInItsModeWhenRead)
{
    ScratchStore scratch;
    ASSERT_EQ(StoreStrings(kSignature, "wal", {{"depth", "30"}, {"noise", "4"}}), B_OK)
        << PREFLastError();
    // Header bytes 18 and 19 (the file format's write and read versions) are
    // 2 in write-ahead-log mode, 1 in rollback mode.
    std::string file = ReadFileBytes(scratch.DbPath());
    file[18] = file[19] = 2;
    // StoreStrings() has shut its handle down by now, so no connection in this process has the
    // file open while it is swapped.
    ReplaceFile(scratch.DbPath(), file);

    PrefHandle handle;
    ASSERT_EQ(PREFInit(kSignature, &handle), B_OK) << PREFLastError();
    PrefSet set;
    ASSERT_EQ(PREFLoadSet(handle, "wal", false, &set), B_OK) << PREFLastError();
    int32 count = 0;
    ASSERT_EQ(PREFCountKeys(set, &count), B_OK);
    EXPECT_EQ(count, 2);
    const char* key;
    int32 size;
    type_code type;
    for (int32 i = 0; i < count; i++)
        EXPECT_EQ(PREFGetKeyInfo(set, i, &key, &size, &type), B_OK);
    PREFDisposeSet(&set);
    // The handle is shut down before the file is compared, because SQLite may still write to the
    // database when the last connection to a write-ahead-log file closes.
    PREFShutdown(handle);
    // Compared as a plain truth value, so a failure does not dump the binary file into the test
    // output.
    EXPECT_TRUE(ReadFileBytes(scratch.DbPath()) == file) << "reading changed the file";

    // A save keeps the mode too.
    ASSERT_EQ(StoreStrings(kSignature, "wal", {{"depth", "31"}}), B_OK) << PREFLastError();
    std::string saved = ReadFileBytes(scratch.DbPath());
    // Converted to int so that a failure prints a number instead of a control character.
    EXPECT_EQ(int(saved[18]), 2);
    EXPECT_EQ(int(saved[19]), 2);
}

}  // namespace
