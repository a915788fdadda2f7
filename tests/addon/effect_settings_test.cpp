// Settings: the overlay from the extension message and the settings store.

#include "Config.h"
#include "support/RecordingAccessor.h"
#include "support/TempPrefsStore.h"

#include <libprefs.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <sys/stat.h>

namespace {

// The checks are EXPECT, so one call reports each field that differs instead of stopping at the
// first.
void ExpectPrefs(const Prefs& actual, const Prefs& expected)
{
    EXPECT_EQ(actual.depth, expected.depth);
    EXPECT_EQ(actual.noise, expected.noise);
    EXPECT_EQ(actual.max_shift, expected.max_shift);
    EXPECT_EQ(actual.repeats, expected.repeats);
    EXPECT_EQ(actual.preview, expected.preview);
}

// Stores raw values in the effect's set, as another program might.
void Store(const std::vector<std::pair<const char*, std::vector<uint8>>>& values)
{
    PrefHandle handle = nullptr;
    // A failed ASSERT returns from this helper only. The calling test carries on and then fails on
    // what it loads.
    ASSERT_EQ(PREFInit(kPrefsSignature, &handle), B_OK) << PREFLastError();
    PrefSet set = nullptr;
    // The true lets the set be created, since most callers start from a store that holds nothing
    // yet.
    ASSERT_EQ(PREFLoadSet(handle, kPrefsSetName, true, &set), B_OK);
    for (const auto& [key, bytes] : values)
        ASSERT_EQ(PREFSetData(set, key, bytes.data(), int32(bytes.size()), B_RAW_TYPE), B_OK);
    // LoadPrefs opens the store by itself, so the values must be saved before the set is dropped.
    // The set goes before the handle it was loaded through.
    ASSERT_EQ(PREFSaveSet(set), B_OK);
    PREFDisposeSet(&set);
    PREFShutdown(handle);
}

// The bytes keep the machine's own order, so Int(45) is 45, 0, 0, 0 on a little-endian one.
std::vector<uint8> Int(int32 value)
{
    std::vector<uint8> bytes(4);
    std::memcpy(bytes.data(), &value, 4);
    return bytes;
}

// DefaultPrefs is a global that several tests overwrite, so it is saved before and put back after
// each test; without that, results would depend on test order. No field of filled equals its
// counterpart in builtIn, so a field that a load failed to set, or set when it should not, shows
// up in the comparison.
class SettingsTest : public testing::Test {
protected:
    void SetUp() override { saved = DefaultPrefs; }
    void TearDown() override { DefaultPrefs = saved; }

    TempPrefsStore store;
    Prefs saved;
    const Prefs builtIn = {20, 10, 1, 2, false};
    const Prefs filled = {-7, -8, -9, -10, true};
};

TEST_F(SettingsTest, DefaultsAtLoad)
{
    ExpectPrefs(DefaultPrefs, builtIn);
}

TEST_F(SettingsTest, EmptyStoreGivesTheDefaults)
{
    // Starting from filled proves that the load wrote each field; a record that began as builtIn
    // would pass even if nothing were written.
    Prefs prefs = filled;
    EXPECT_EQ(LoadPrefs(&prefs), B_OK);
    ExpectPrefs(prefs, builtIn);

    // The current defaults, the view's preview flag included.
    DefaultPrefs.preview = true;
    // Only the two changed fields differ from builtIn in the second result, which shows that the
    // load reads DefaultPrefs at the time of the call and not a fixed set of constants.
    DefaultPrefs.depth = 33;
    LoadPrefs(&prefs);
    ExpectPrefs(prefs, {33, 10, 1, 2, true});
}

TEST_F(SettingsTest, EachStoredKeyAloneReplacesItsField)
{
    struct Case {
        const char* key;
        std::vector<uint8> bytes;
        Prefs expected;
    };
    const Case cases[] = {
        {"depth", Int(45), {45, 10, 1, 2, false}},
        {"noise", Int(3), {20, 3, 1, 2, false}},
        {"max_shift", Int(5), {20, 10, 5, 2, false}},
        {"repeats", Int(-1), {20, 10, 1, -1, false}},
        {"preview", {1}, {20, 10, 1, 2, true}},
        // Longer values give their first bytes.
        {"depth", {9, 0, 0, 0, 0xff, 0xff}, {9, 10, 1, 2, false}},
        // Shorter values are skipped.
        {"depth", {9, 0}, builtIn},
        {"noise", {}, builtIn},
        {"preview", {}, builtIn},
        // The key of the extension message is not a stored key.
        {"nubrel/depth", Int(45), builtIn},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << " of " << c.bytes.size() << " bytes");
        // Each case needs a fresh store. In a shared one the depth of 45 from the first case would
        // still be there for the second, giving {45, 3, 1, 2, false} instead of {20, 3, 1, 2,
        // false}.
        TempPrefsStore own;
        Store({{c.key, c.bytes}});
        Prefs prefs = filled;
        // A value that is too short is not an error: the result is still B_OK and the field keeps
        // its default.
        EXPECT_EQ(LoadPrefs(&prefs), B_OK);
        ExpectPrefs(prefs, c.expected);
    }
}

TEST_F(SettingsTest, SaveThenLoadRoundTripsTheIntegers)
{
    DefaultPrefs = {31, 0, 4, 7, true};
    EXPECT_EQ(SavePrefs(), B_OK);
    // Changing the defaults between save and load tells the two sources apart: 31, 0, 4 and 7 can
    // only come from the store, while a preview of false can only come from here, as it was true
    // when saved. The noise of 0 also shows that a stored zero counts as a value.
    DefaultPrefs = {1, 1, 1, 1, false};
    Prefs prefs = filled;
    LoadPrefs(&prefs);
    // preview was never saved, so it comes from DefaultPrefs.
    ExpectPrefs(prefs, {31, 0, 4, 7, false});

    // What the set holds: four 'LONG' values of 4 bytes each.
    PrefHandle handle = nullptr;
    ASSERT_EQ(PREFInit(kPrefsSignature, &handle), B_OK);
    PrefSet set = nullptr;
    // With false the set is not created, so this load succeeds only if SavePrefs made it.
    ASSERT_EQ(PREFLoadSet(handle, kPrefsSetName, false, &set), B_OK);
    int32 count = 0;
    PREFCountKeys(set, &count);
    EXPECT_EQ(count, 4);
    const std::pair<const char*, int32> expected[] = {{"depth", 31}, {"noise", 0}, {"max_shift", 4}, {"repeats", 7}};
    for (const auto& [key, value] : expected) {
        const void* data = nullptr;
        int32 size = 0;
        type_code type = 0;
        ASSERT_EQ(PREFGetData(set, key, &data, &size, &type), B_OK) << key;
        EXPECT_EQ(size, 4);
        EXPECT_EQ(type, type_code(0x4C4F4E47));
        int32 stored = 0;
        // The data pointer is filled in by the set, so the value is copied out while the set is
        // still loaded.
        std::memcpy(&stored, data, 4);
        EXPECT_EQ(stored, value);
    }
    PREFDisposeSet(&set);
    PREFShutdown(handle);
}

TEST_F(SettingsTest, SaveKeepsOtherKeysAndLoadTakesAStoredPreview)
{
    Store({{"preview", {1}}, {"colour", {1, 2, 3}}});
    // preview is false here and 1 in the store, so the true expected below shows that a stored
    // preview wins over the default.
    DefaultPrefs = {5, 6, 0, 3, false};
    SavePrefs();
    Prefs prefs = filled;
    LoadPrefs(&prefs);
    ExpectPrefs(prefs, {5, 6, 0, 3, true});

    PrefHandle handle = nullptr;
    ASSERT_EQ(PREFInit(kPrefsSignature, &handle), B_OK);
    PrefSet set = nullptr;
    ASSERT_EQ(PREFLoadSet(handle, kPrefsSetName, false, &set), B_OK);
    int32 count = 0;
    PREFCountKeys(set, &count);
    // Two keys stored beforehand, preview and colour, plus the four integers that SavePrefs adds.
    EXPECT_EQ(count, 6);
    PREFDisposeSet(&set);
    PREFShutdown(handle);
}

// A store that will not open: the record stays exactly as the caller left
// it, and nothing is written.
TEST_F(SettingsTest, DamagedOrUnopenableStoreLeavesTheRecord)
{
    {
        // The inner block closes the stream, which puts the text on disk before LoadPrefs opens
        // the file.
        std::ofstream damaged(store.Path(), std::ios::binary);
        damaged << "this is not a preferences database, not even close to one........";
    }
    Prefs prefs = filled;
    EXPECT_NE(LoadPrefs(&prefs), B_OK);
    ExpectPrefs(prefs, filled);
    EXPECT_NE(SavePrefs(), B_OK);
    std::ifstream after(store.Path(), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(after)), std::istreambuf_iterator<char>());
    // rfind with position 0 can match only at the start, so this is a prefix test: the failed save
    // has not replaced the file's beginning.
    EXPECT_EQ(text.rfind("this is not a preferences database", 0), 0u);

    // A folder in place of the file.
    TempPrefsStore folder;
    // mkdir fails if the path already exists, so this also relies on a new TempPrefsStore not
    // having created its file yet.
    ASSERT_EQ(mkdir(folder.Path().c_str(), 0700), 0);
    prefs = filled;
    EXPECT_NE(LoadPrefs(&prefs), B_OK);
    ExpectPrefs(prefs, filled);
}

// Each case begins with filled, so a field whose key is absent must keep its negative number or
// its true. A stored type matters as much as the name: BMessage looks a field up by both, so a
// float under nubrel/depth is not found as an int32 and depth stays -7.
TEST_F(SettingsTest, MessageOverlayOfEachKey)
{
    struct Case {
        const char* what;
        std::function<void(BMessage&)> fill;
        Prefs expected;
    };
    const Case cases[] = {
        {"nothing", [](BMessage&) {}, filled},
        {"depth", [](BMessage& m) { m.AddInt32("nubrel/depth", 3); }, {3, -8, -9, -10, true}},
        {"noise", [](BMessage& m) { m.AddInt32("nubrel/noise", 0); }, {-7, 0, -9, -10, true}},
        {"max_shift", [](BMessage& m) { m.AddInt32("nubrel/max_shift", 99); }, {-7, -8, 99, -10, true}},
        {"repeats", [](BMessage& m) { m.AddInt32("nubrel/repeats", 0); }, {-7, -8, -9, 0, true}},
        {"preview", [](BMessage& m) { m.AddBool("nubrel/preview", false); }, {-7, -8, -9, -10, false}},
        {"wrong types", [](BMessage& m) {
             m.AddFloat("nubrel/depth", 3);
             m.AddInt32("nubrel/preview", 0);
             m.AddInt16("nubrel/noise", 1);
         }, filled},
        {"bare keys", [](BMessage& m) { m.AddInt32("depth", 3); }, filled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BMessage message;
        c.fill(message);
        Prefs prefs = filled;
        // Passing nullptr for the invoker is allowed when only the settings are wanted.
        PrefsFromMessage(&prefs, &message, nullptr);
        ExpectPrefs(prefs, c.expected);
    }
}

// The caller's pointer is replaced only when the message carries one; otherwise the earlier
// invoker stays in place. Only addresses are compared, and neither invoker is invoked.
TEST_F(SettingsTest, MessageGivesTheProgressInvoker)
{
    BInvoker host;
    BInvoker earlier;
    BInvoker* progress = &earlier;
    Prefs prefs = filled;
    BMessage without;
    PrefsFromMessage(&prefs, &without, &progress);
    EXPECT_EQ(progress, &earlier);

    BMessage with;
    with.AddPointer("progress_invoker", &host);
    PrefsFromMessage(&prefs, &with, &progress);
    EXPECT_EQ(progress, &host);
}

} // namespace
