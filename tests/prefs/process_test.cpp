// The store across processes, each a client that knows only libprefs.h:
// values persist from one process to the next, processes saving at once keep
// every key and all get their turn, a file held too long gives B_BUSY, and a
// writer killed in the middle of its saves leaves a set that is wholly one
// save or the next, in a sound file.

#include "support/PrefsTestSupport.h"

#include <libprefs.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace {

constexpr const char* kSignature = "x-vnd.test.process";

class ProcessTest : public testing::Test {
protected:
    ScratchStore store;
};

TEST_F(ProcessTest, ValuesPersistFromOneProcessToTheNext)
{
    ASSERT_EQ(RunProgram({ClientPath(), "put", kSignature, "nubrel", "depth=35", "noise=4"}), 0);
    ASSERT_EQ(RunProgram({ClientPath(), "put", kSignature, "nubrel", "noise=5"}), 0);
    std::string output;
    EXPECT_EQ(RunProgram({ClientPath(), "get", kSignature, "nubrel", "depth"}, &output), 0);
    EXPECT_EQ(output, "35\n");
    output.clear();
    EXPECT_EQ(RunProgram({ClientPath(), "list", kSignature, "nubrel"}, &output), 0);
    EXPECT_EQ(output, "depth 43535452 3\nnoise 43535452 2\n");
    EXPECT_EQ(RunProgram({ClientPath(), "get", kSignature, "other", "depth"}), 2);
}

// Starts `processes` clients that each load the set before any of them
// saves, so that every one holds a stale copy (a save that wrote back more
// than its own keys would lose the others'), then lets them all save
// `rounds` keys at once, one save a key. Checks that every client succeeded
// and that the set holds every key.
void RaceAndCheck(int processes, int rounds)
{
    std::vector<std::unique_ptr<ChildProcess>> clients;
    for (int i = 0; i < processes; i++)
        clients.push_back(std::make_unique<ChildProcess>(std::vector<std::string>{
            ClientPath(), "race", kSignature, "shared", "p" + std::to_string(i),
            std::to_string(rounds)}));
    for (auto& client : clients) {
        std::string line;
        ASSERT_TRUE(client->ReadLine(&line));
        ASSERT_EQ(line, "ready");
    }
    for (auto& client : clients)
        client->CloseInput();
    int failed = 0;
    for (auto& client : clients) {
        int status = client->Wait();
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            failed++;
    }
    EXPECT_EQ(failed, 0) << "of " << processes << " processes";

    PrefHandle handle;
    ASSERT_EQ(PREFInit(kSignature, &handle), B_OK);
    PrefSet set;
    ASSERT_EQ(PREFLoadSet(handle, "shared", false, &set), B_OK);
    int32 count = 0;
    ASSERT_EQ(PREFCountKeys(set, &count), B_OK);
    EXPECT_EQ(count, processes * rounds);
    for (int i = 0; i < processes; i++) {
        for (int round = 0; round < rounds; round++) {
            std::string key = "p" + std::to_string(i) + "-" + std::to_string(round);
            const void* data;
            int32 size;
            type_code type;
            ASSERT_EQ(PREFGetData(set, key.c_str(), &data, &size, &type), B_OK) << key;
            EXPECT_EQ(std::string(static_cast<const char*>(data)), key);
        }
    }
    PREFDisposeSet(&set);
    PREFShutdown(handle);
}

TEST_F(ProcessTest, EightProcessesSavingDifferentKeysAtOnceKeepEveryKey)
{
    RaceAndCheck(8, 5);
}

TEST_F(ProcessTest, SixtyFourProcessesSavingAtOnceAllGetTheirTurn)
{
    RaceAndCheck(64, 50);
}

TEST_F(ProcessTest, FileHeldPastTheWaitGivesBusyAndKeepsTheChange)
{
    ASSERT_EQ(StoreStrings(kSignature, "held", {{"k", "old"}}), B_OK) << PREFLastError();
    constexpr int kWaitMs = 300;
    setenv("LIBPREFS_BUSY_TIMEOUT_MS", std::to_string(kWaitMs).c_str(), 1);
    PrefHandle handle;
    ASSERT_EQ(PREFInit(kSignature, &handle), B_OK) << PREFLastError();
    unsetenv("LIBPREFS_BUSY_TIMEOUT_MS");
    PrefSet set;
    ASSERT_EQ(PREFLoadSet(handle, "held", false, &set), B_OK) << PREFLastError();
    ASSERT_EQ(PREFSetData(set, "k", "new", 4, B_STRING_TYPE), B_OK);

    ChildProcess holder({LockHolderPath(), store.DbPath()});
    std::string line;
    ASSERT_TRUE(holder.ReadLine(&line));
    ASSERT_EQ(line, "locked");
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(PREFSaveSet(set), B_BUSY);
    // It gave up only once the whole wait had passed.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kWaitMs));
    EXPECT_NE(std::strstr(PREFLastError(), store.DbPath().c_str()), nullptr) << PREFLastError();
    EXPECT_NE(std::strstr(PREFLastError(), "locked"), nullptr) << PREFLastError();

    // Once the other process lets go, the pending change goes through.
    holder.CloseInput();
    EXPECT_EQ(holder.Wait(), 0);
    EXPECT_EQ(PREFSaveSet(set), B_OK) << PREFLastError();
    PREFDisposeSet(&set);
    PREFShutdown(handle);
    std::string output;
    EXPECT_EQ(RunProgram({ClientPath(), "get", kSignature, "held", "k"}, &output), 0);
    EXPECT_EQ(output, "new\n");
}

TEST_F(ProcessTest, WriterKilledMidSaveLeavesOneWholeSave)
{
    constexpr int kKeys = 40;
    constexpr int kWords = 1024;  // 4 KiB a value: a save spans many pages
    // A save takes tens of milliseconds here (every commit syncs the disk
    // several times); killing at different delays after a reported save
    // lands the kill at different points of the next one. The delays only
    // spread the kills: what is checked holds wherever a kill lands.
    int killedMidSave = 0;
    for (int delayMs : {0, 3, 8, 15, 25, 40, 60}) {
        SCOPED_TRACE("killed " + std::to_string(delayMs) + " ms after a save");
        ChildProcess writer({ClientPath(), "churn", kSignature, "churned",
                             std::to_string(kKeys), std::to_string(kWords)});
        int lastReported = 0;
        std::string line;
        while (lastReported < 2 && writer.ReadLine(&line))
            lastReported = std::stoi(line);
        ASSERT_GE(lastReported, 2);
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        writer.Kill(SIGKILL);
        while (writer.ReadLine(&line))  // saves finished before the kill
            lastReported = std::stoi(line);
        writer.Wait();
        struct stat info;
        if (stat((store.DbPath() + "-journal").c_str(), &info) == 0)
            killedMidSave++;

        PrefHandle handle;
        ASSERT_EQ(PREFInit(kSignature, &handle), B_OK) << PREFLastError();
        PrefSet set;
        ASSERT_EQ(PREFLoadSet(handle, "churned", false, &set), B_OK) << PREFLastError();
        std::set<int32> generations;
        int32 count = 0;
        PREFCountKeys(set, &count);
        EXPECT_EQ(count, kKeys);
        for (int k = 0; k < kKeys; k++) {
            std::string key = "k" + std::to_string(k);
            const void* data;
            int32 size;
            type_code type;
            ASSERT_EQ(PREFGetData(set, key.c_str(), &data, &size, &type), B_OK) << key;
            ASSERT_EQ(size, int32(kWords * sizeof(int32)));
            const int32* words = static_cast<const int32*>(data);
            for (int w = 0; w < kWords; w++)
                generations.insert(words[w]);
        }
        PREFDisposeSet(&set);
        PREFShutdown(handle);

        // Every byte of the set comes from one save: the last one reported
        // finished, or the one under way when the kill came.
        ASSERT_EQ(generations.size(), 1u);
        int32 generation = *generations.begin();
        EXPECT_GE(generation, lastReported);
        EXPECT_LE(generation, lastReported + 1);
        EXPECT_EQ(RunProgram({IntegrityCheckerPath(), store.DbPath()}), 0);
    }
    RecordProperty("killed_mid_save", killedMidSave);
}

}  // namespace
