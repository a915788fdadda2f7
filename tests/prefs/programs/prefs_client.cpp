// A small client of libprefs that knows nothing but libprefs.h, run by the
// tests as a separate process:
//   prefs_client put SIG SET KEY=VALUE...   store strings and save
//   prefs_client get SIG SET KEY            print a string value
//   prefs_client list SIG SET               print "KEY TYPE SIZE" lines
//   prefs_client race SIG SET PREFIX N      load, print "ready", wait for the
//                                           end of stdin, then save PREFIX-0..N-1
//                                           one save each
//   prefs_client churn SIG SET KEYS SIZE    forever: give every key the next
//                                           generation's value, save, print the
//                                           generation
// Exit status 0 on success, 1 on a library failure, 2 on a missing key or set.

#include <libprefs.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The exit status follows the library status alone: a missing key or set gives 2, other failures
// 1. Put, Get and Race call this before they dispose of the set, so that no further library call
// comes between the failure and its message.
int Failed(const char* what, status_t status)
{
    std::fprintf(stderr, "prefs_client: %s failed (%d): %s\n", what, int(status),
                 PREFLastError());
    return status == B_NAME_NOT_FOUND ? 2 : 1;
}

// Opens the set; the caller owns both results.
status_t Open(const char* signature, const char* name, bool create, PrefHandle* handle,
              PrefSet* set)
{
    status_t status = PREFInit(signature, handle);
    if (status != B_OK)
        return status;
    status = PREFLoadSet(*handle, name, create, set);
    // Callers return at once when this function fails, so a handle whose set did not load has to
    // be shut down here or it would leak.
    if (status != B_OK)
        PREFShutdown(*handle);
    return status;
}

status_t PutString(PrefSet set, const std::string& key, const std::string& value)
{
    // The size counts the terminating zero: "abc" is stored as 4 bytes, and an empty string as 1.
    return PREFSetData(set, key.c_str(), value.c_str(), int32(value.size() + 1), B_STRING_TYPE);
}

// The pairs gather in the loaded set and reach the store in one save after the loop. A pair that
// fails ends the loop and skips that save, so the pairs before it are not stored either. With no
// pairs at all the set is still saved, which creates it empty.
int Put(const char* signature, const char* name, int count, char** pairs)
{
    PrefHandle handle;
    PrefSet set;
    if (status_t status = Open(signature, name, true, &handle, &set); status != B_OK)
        return Failed("open", status);
    status_t status = B_OK;
    for (int i = 0; i < count && status == B_OK; i++) {
        std::string pair = pairs[i];
        // The first equals sign splits the pair, so "a=b=c" stores "b=c" under "a", and "a="
        // stores an empty string.
        size_t equals = pair.find('=');
        if (equals == std::string::npos) {
            std::fprintf(stderr, "prefs_client: \"%s\" is not KEY=VALUE\n", pairs[i]);
            status = B_BAD_VALUE;
            break;
        }
        status = PutString(set, pair.substr(0, equals), pair.substr(equals + 1));
    }
    if (status == B_OK)
        status = PREFSaveSet(set);
    int result = status == B_OK ? 0 : Failed("put", status);
    PREFDisposeSet(&set);
    PREFShutdown(handle);
    return result;
}

int Get(const char* signature, const char* name, const char* key)
{
    PrefHandle handle;
    PrefSet set;
    // Opened without create, so that asking for an unknown set ends with exit status 2 instead of
    // an empty set.
    if (status_t status = Open(signature, name, false, &handle, &set); status != B_OK)
        return Failed("open", status);
    const void* data;
    int32 size;
    type_code type;
    status_t status = PREFGetData(set, key, &data, &size, &type);
    int result = 0;
    // Printed while the set is still open, because the pointer came from the set. The output stops
    // at the value's first zero byte.
    if (status == B_OK)
        std::printf("%s\n", static_cast<const char*>(data));
    else
        result = Failed("get", status);
    PREFDisposeSet(&set);
    PREFShutdown(handle);
    return result;
}

int List(const char* signature, const char* name)
{
    PrefHandle handle;
    PrefSet set;
    if (status_t status = Open(signature, name, false, &handle, &set); status != B_OK)
        return Failed("open", status);
    int32 count = 0;
    PREFCountKeys(set, &count);
    for (int32 i = 0; i < count; i++) {
        const char* key;
        int32 size;
        type_code type;
        // The type is printed as eight hex digits, zero-padded, and the size in bytes, terminating
        // zero included for strings.
        if (PREFGetKeyInfo(set, i, &key, &size, &type) == B_OK)
            std::printf("%s %08x %d\n", key, unsigned(type), int(size));
    }
    PREFDisposeSet(&set);
    PREFShutdown(handle);
    return 0;
}

// The set is loaded before "ready" is printed, so clients started together can all hold the same
// old contents before the first of them saves. Their saves then have to merge by key.
int Race(const char* signature, const char* name, const char* prefix, int rounds)
{
    PrefHandle handle;
    PrefSet set;
    if (status_t status = Open(signature, name, true, &handle, &set); status != B_OK)
        return Failed("open", status);
    std::printf("ready\n");
    // Output to a pipe is buffered. Without the flush the parent would wait for "ready" while this
    // process waits for the parent to close its input.
    std::fflush(stdout);
    char ignored[64];
    // What arrives is thrown away; only the end of the input or a read error ends the wait.
    while (read(STDIN_FILENO, ignored, sizeof ignored) > 0) {
    }
    int result = 0;
    for (int round = 0; round < rounds && result == 0; round++) {
        // Prefix "p" with 3 rounds gives p-0, p-1 and p-2, each stored with its own name as the
        // value.
        std::string key = std::string(prefix) + "-" + std::to_string(round);
        status_t status = PutString(set, key, key);
        if (status == B_OK)
            status = PREFSaveSet(set);
        if (status != B_OK)
            result = Failed("race save", status);
    }
    PREFDisposeSet(&set);
    PREFShutdown(handle);
    return result;
}

// One save gives each key the same generation in each word, so a reader that finds two generations
// side by side has seen half a save. The loop ends only on a library failure or when the process
// is killed.
int Churn(const char* signature, const char* name, int keys, int size)
{
    PrefHandle handle;
    PrefSet set;
    if (status_t status = Open(signature, name, true, &handle, &set); status != B_OK)
        return Failed("open", status);
    // The size counts 32-bit words, not bytes: 1000 makes values of 4000 bytes. Anything below 1
    // becomes 1.
    std::vector<int32> value(size_t(size < 1 ? 1 : size));
    for (int32 generation = 1;; generation++) {
        for (int32& word : value)
            word = generation;
        for (int k = 0; k < keys; k++) {
            std::string key = "k" + std::to_string(k);
            status_t status = PREFSetData(set, key.c_str(), value.data(),
                                          int32(value.size() * sizeof(int32)), B_INT32_TYPE);
            if (status != B_OK)
                return Failed("churn set", status);
        }
        if (status_t status = PREFSaveSet(set); status != B_OK)
            return Failed("churn save", status);
        // Printed only after the save has returned, and flushed at once, so a generation the
        // parent has read is one whose save succeeded.
        std::printf("%d\n", int(generation));
        std::fflush(stdout);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    std::string command = argc > 1 ? argv[1] : "";
    // The program name, command, signature and set make up the first four arguments, so the pairs
    // start at index 4 and there may be none.
    if (command == "put" && argc >= 4)
        return Put(argv[2], argv[3], argc - 4, argv + 4);
    if (command == "get" && argc == 5)
        return Get(argv[2], argv[3], argv[4]);
    if (command == "list" && argc == 4)
        return List(argv[2], argv[3]);
    if (command == "race" && argc == 6)
        return Race(argv[2], argv[3], argv[4], std::atoi(argv[5]));
    if (command == "churn" && argc == 6)
        return Churn(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]));
    std::fprintf(stderr,
                 "usage: prefs_client put|get|list|race|churn SIGNATURE SET [ARGS...]\n");
    return 64;
}
