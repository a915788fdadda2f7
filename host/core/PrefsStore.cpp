/*
 * Opens one named set in the preferences database through libprefs, reads and edits its values,
 * and saves it. Open fills an Impl with the library handle and then with the set; the getters and
 * setters work on that set, and Save hands it to PREFSaveSet. A failed status from Open or Save
 * takes two forms: TroubleOf sorts it into a kind that callers branch on, and StoreFailure makes
 * the exit code and message. WaitNotice runs beside the calls that may block on another program.
 * Exists, DatabasePath and MoveAside need no opened store.
 */
#include "PrefsStore.h"

#include "Messages.h"

#include <libprefs.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// Keeps the libprefs types out of the header. Null means not opened, and the destructor relies on
// that to release just what Open obtained.
struct PrefsStore::Impl {
    PrefHandle handle = nullptr;
    PrefSet set = nullptr;
};

namespace {

// Callers branch on this kind rather than on the message. A status not named here falls to
// Unusable, so a new library code never leads to the advice to reset the store.
PrefsStore::Trouble TroubleOf(status_t status)
{
    switch (status) {
    case B_OK: return PrefsStore::Trouble::None;
    case B_BAD_DATA:  // damaged structure
    case B_BAD_TYPE:  // not a preferences database, or another program's
    case B_IO_ERROR:  // what SQLite calls a malformed file is read as this
        return PrefsStore::Trouble::Damaged;
    case B_BUSY: return PrefsStore::Trouble::Busy;
    case B_PERMISSION_DENIED: return PrefsStore::Trouble::Denied;
    default: return PrefsStore::Trouble::Unusable;
    }
}

// The failure of a library call that gave status after waiting waited.
Failure StoreFailure(status_t status, const std::string& path, std::chrono::steady_clock::duration waited,
                     const std::string& what)
{
    if (status == B_BUSY) {
        // Rounds to the nearest second: 29600 ms gives 30, and 400 ms gives 0. Callers that
        // measure no wait pass {}, which also gives 0.
        const long seconds = long(std::chrono::duration_cast<std::chrono::milliseconds>(waited).count() + 500) / 1000;
        return Fail(EX_TEMPFAIL, "settings store " + path + " is in use by another program; waited " +
                                     std::to_string(seconds) + " s (try again when it is done)");
    }
    // The library's own message names the file and the reason.
    const char* why = PREFLastError();
    // Without a message from the library, the path and the caller's description of the failed step
    // stand in for it.
    const std::string reason = why && *why ? std::string(why) : path + ": " + what;
    if (status == B_PERMISSION_DENIED)
        return Fail(EX_NOPERM, "settings store " + reason + " (the store is not damaged: your permissions do not allow it)");
    return Fail(EX_CONFIG, "settings store " + reason);
}

// While it lives, a library call may be waiting for another program: past
// a moment, a terminal hears that it waits, so that a wait of up to 30 s
// is not a silent hang.
class WaitNotice {
public:
    explicit WaitNotice(const std::string& path)
    {
        // No thread is started when stderr is not a terminal; the destructor recognises that by
        // fThread not being joinable.
        if (!::isatty(STDERR_FILENO))
            return;
        // The path is captured by copy because the caller's string may be a temporary, as in Save,
        // and is gone while the thread still waits.
        fThread = std::thread([this, path] {
            std::unique_lock lock(fLock);
            // The predicate is checked before sleeping, so a call that ends before this thread
            // gets here is not missed. The wait returns false only if 700 ms pass with fFinished
            // still unset; a quick call therefore prints nothing.
            if (!fDone.wait_for(lock, std::chrono::milliseconds(700), [this] { return fFinished; }))
                PrintNote("waiting for the settings store " + path + ", which another program is using...");
        });
    }
    ~WaitNotice()
    {
        if (!fThread.joinable())
            return;
        {
            // The flag is set under the lock so that the change cannot fall between the thread's
            // check and its sleep, which would lose the wake-up and hold the join for the full 700
            // ms.
            std::lock_guard lock(fLock);
            fFinished = true;
        }
        fDone.notify_all();
        // The thread uses this object's members, so it must end before they are destroyed.
        fThread.join();
    }

private:
    std::mutex fLock;
    std::condition_variable fDone;
    bool fFinished = false;
    std::thread fThread;
};

}  // namespace

bool PrefsStore::Exists()
{
    struct stat st{};
    // stat follows a symbolic link, so a link whose target is missing counts as no database.
    return ::stat(DatabasePath().c_str(), &st) == 0;
}

namespace {

constexpr const char* kReset = "'nubrel prefs reset' moves it aside and starts a new store";

// A name for the damaged file beside it that nothing has yet.
std::string AsideName(const std::string& path, int attempt)
{
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    std::string name = path + ".damaged-" + stamp;
    return attempt == 0 ? name : name + "-" + std::to_string(attempt + 1);
}

}  // namespace

std::string PrefsStore::DatabasePath()
{
    const char* path = nullptr;
    // A null handle asks for the path without opening anything. The fallback text only fills the
    // place of a path in messages.
    if (PREFGetDatabasePath(nullptr, &path) == B_OK && path)
        return path;
    return "(unknown)";
}

Result<std::unique_ptr<PrefsStore>> PrefsStore::Open(const std::string& setName, Trouble* trouble)
{
    if (trouble)
        *trouble = Trouble::None;
    // Created before the library is called, so that an early return lets the destructor release
    // whatever was opened by then.
    std::unique_ptr<PrefsStore> store(new PrefsStore());
    store->fImpl = std::make_unique<Impl>();
    const std::string path = DatabasePath();
    const auto start = std::chrono::steady_clock::now();
    // One notice and one start time cover both library calls: the 700 ms and the reported wait run
    // from before PREFInit, not from the call that happened to block.
    WaitNotice notice(path);
    if (status_t status = PREFInit(kSignature, &store->fImpl->handle); status != B_OK) {
        // Cleared so that the destructor does not shut down a handle that PREFInit failed to open.
        store->fImpl->handle = nullptr;
        if (trouble)
            *trouble = TroubleOf(status);
        return StoreFailure(status, path, std::chrono::steady_clock::now() - start, "cannot open " + path);
    }
    if (status_t status = PREFLoadSet(store->fImpl->handle, setName.c_str(), true, &store->fImpl->set);
        status != B_OK) {
        // The handle stays set here: the destructor skips the set but still shuts the library
        // down.
        store->fImpl->set = nullptr;
        if (trouble)
            *trouble = TroubleOf(status);
        return StoreFailure(status, path, std::chrono::steady_clock::now() - start,
                            "cannot load the set \"" + setName + "\" from " + path);
    }
    return store;
}

PrefsStore::ForRun PrefsStore::OpenForRun(const std::string& setName)
{
    ForRun run;
    // With no file, run keeps its defaults: a null store, Trouble::None and an empty notice. A
    // caller tells this from a failure by trouble, not by the null store.
    if (!Exists())
        return run;
    Result<std::unique_ptr<PrefsStore>> opened = Open(setName, &run.trouble);
    if (opened) {
        run.store = std::move(*opened);
        return run;
    }
    if (run.trouble == Trouble::Busy) {
        // Going on would run with other settings than the user stored.
        run.notice = opened.failure().message;
        return run;
    }
    run.notice = opened.failure().message + "; going on with the built-in settings and the options given";
    if (run.trouble == Trouble::Damaged)
        run.notice += " (" + std::string(kReset) + ")";
    return run;
}

Result<std::string> PrefsStore::MoveAside()
{
    const std::string path = DatabasePath();
    struct stat st{};
    // lstat does not follow links, so a database path that is a symbolic link fails the
    // regular-file test below instead of being renamed.
    if (::lstat(path.c_str(), &st) != 0)
        return Fail(EX_CONFIG, path + ": cannot move the settings store aside: " + std::strerror(errno));
    if (!S_ISREG(st.st_mode))
        return Fail(EX_CONFIG, path + ": not a file; move or remove it yourself");
    // Only a taken name leads to another attempt; any other error ends the loop at once, since a
    // new name would not help.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string aside = AsideName(path, attempt);
        // Never over an earlier one: a second repair in the same second
        // takes the next free name.
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) != 0) {
            if (errno == EEXIST)
                continue;
            return Fail(EX_CONFIG, path + ": cannot move the settings store aside: " + std::strerror(errno));
        }
        // A journal belongs to its database: it goes with it, under the name
        // SQLite looks for beside the new one.
        for (const char* side : {"-journal", "-wal", "-shm"})
            ::renameat2(AT_FDCWD, (path + side).c_str(), AT_FDCWD, (aside + side).c_str(), RENAME_NOREPLACE);
        return aside;
    }
    return Fail(EX_CONFIG, path + ": cannot move the settings store aside: no free name");
}

PrefsStore::~PrefsStore()
{
    if (!fImpl)
        return;
    // Released in the reverse of the order of opening: the set was loaded through the handle.
    if (fImpl->set)
        PREFDisposeSet(&fImpl->set);
    if (fImpl->handle)
        PREFShutdown(fImpl->handle);
}

std::optional<PrefsStore::Value> PrefsStore::Get(const std::string& key) const
{
    // data points into memory the library owns, so the bytes are copied into the Value. Any status
    // but B_OK reads as no value, not only a missing key.
    const void* data = nullptr;
    int32 size = 0;
    type_code type = 0;
    if (PREFGetData(fImpl->set, key.c_str(), &data, &size, &type) != B_OK)
        return std::nullopt;
    Value v;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    // The library keeps at least 8 zero bytes after every value.
    v.bytes.assign(bytes, bytes + std::max<int32>(size, 0));
    v.type = type;
    return v;
}

std::optional<int32> PrefsStore::GetInt32(const std::string& key) const
{
    auto v = Get(key);
    if (!v)
        return std::nullopt;
    // A value shorter than four bytes is filled up with zeros, and the type is not looked at. The
    // single byte 1 that SetBool stores becomes 01 00 00 00, which is 1 on a little-endian
    // machine.
    uint8_t four[4] = {0, 0, 0, 0};
    std::memcpy(four, v->bytes.data(), std::min<size_t>(4, v->bytes.size()));
    int32 value;
    std::memcpy(&value, four, 4);
    return value;
}

std::vector<std::string> PrefsStore::Keys() const
{
    std::vector<std::string> keys;
    int32 count = 0;
    // A failed count gives an empty list, the same as a set without keys; a key whose information
    // cannot be read is left out.
    if (PREFCountKeys(fImpl->set, &count) != B_OK)
        return keys;
    for (int32 i = 0; i < count; ++i) {
        const char* key = nullptr;
        int32 size = 0;
        type_code type = 0;
        if (PREFGetKeyInfo(fImpl->set, i, &key, &size, &type) == B_OK && key)
            keys.emplace_back(key);
    }
    return keys;
}

Result<void> PrefsStore::SetInt32(const std::string& key, int32 value)
{
    // Stores the four bytes in the machine's own order, as GetInt32 copies them back.
    if (status_t status = PREFSetData(fImpl->set, key.c_str(), &value, 4, B_INT32_TYPE); status != B_OK)
        return StoreFailure(status, Path(), {}, "cannot set " + key);
    return Ok();
}

Result<void> PrefsStore::SetBool(const std::string& key, bool value)
{
    uint8_t byte = value ? 1 : 0;
    if (status_t status = PREFSetData(fImpl->set, key.c_str(), &byte, 1, B_BOOL_TYPE); status != B_OK)
        return StoreFailure(status, Path(), {}, "cannot set " + key);
    return Ok();
}

Result<void> PrefsStore::SetText(const std::string& key, const std::string& text)
{
    // The length goes with the text, so it must fit an int32.
    if (status_t status = PREFSetData(fImpl->set, key.c_str(), text.data(), int32(text.size()), B_STRING_TYPE);
        status != B_OK)
        return StoreFailure(status, Path(), {}, "cannot set " + key);
    return Ok();
}

Result<void> PrefsStore::Remove(const std::string& key)
{
    status_t rc = PREFRemoveKey(fImpl->set, key.c_str());
    // A key that is already absent counts as removed, so removing twice succeeds.
    if (rc != B_OK && rc != B_NAME_NOT_FOUND)
        return StoreFailure(rc, Path(), {}, "cannot remove " + key);
    return Ok();
}

Result<void> PrefsStore::Save(Trouble* trouble)
{
    if (trouble)
        *trouble = Trouble::None;
    const auto start = std::chrono::steady_clock::now();
    status_t status = B_OK;
    {
        WaitNotice notice(Path());
        status = PREFSaveSet(fImpl->set);
    }
    if (status != B_OK) {
        if (trouble)
            *trouble = TroubleOf(status);
        return StoreFailure(status, Path(), std::chrono::steady_clock::now() - start, "cannot save to " + Path());
    }
    return Ok();
}

std::string PrefsStore::Path() const
{
    // Asks the open handle first, so messages name the file this store really uses.
    const char* path = nullptr;
    if (PREFGetDatabasePath(fImpl->handle, &path) == B_OK && path)
        return path;
    return DatabasePath();
}
