#pragma once
// Helpers for the preferences tests: a scratch store per test, file bytes,
// and child processes.

#include <libprefs.h>

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

// A fresh folder with LIBPREFS_DB pointing at a file inside it, so that test
// cases running in parallel processes never share a database. Removes the
// folder when it goes.
class ScratchStore {
public:
    ScratchStore();
    ~ScratchStore();
    ScratchStore(const ScratchStore&) = delete;
    ScratchStore& operator=(const ScratchStore&) = delete;

    const std::string& Folder() const { return folder; }
    const std::string& DbPath() const { return dbPath; }

private:
    std::string folder;
    std::string dbPath;
};

std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);
// Puts a new file with `bytes` in the place of `path` (written aside, then
// renamed over it), as a user copying a file in would: the store sees a file
// it has never written to.
void ReplaceFile(const std::string& path, const std::string& bytes);

// Saves `values` (key, text) into set `name` of `signature` through a handle
// of its own; returns the first failing status.
status_t StoreStrings(const char* signature, const char* name,
                      const std::vector<std::pair<std::string, std::string>>& values);

// A program run with pipes on its stdin and stdout. Kills and reaps the
// process if the test ends early.
class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string>& argv);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool ReadLine(std::string* line);  // false at the end of its output
    void CloseInput();
    void Kill(int signal);
    int Wait();  // the wait status

private:
    pid_t pid = -1;
    int input = -1;
    int output = -1;
    std::string pending;
};

// The test client (written against libprefs.h alone), the integrity checker
// and the lock holder.
std::string ClientPath();
std::string IntegrityCheckerPath();
std::string LockHolderPath();

// Runs a program to the end and returns its exit code (-1 when it did not
// exit normally); its stdout goes to *output when given.
int RunProgram(const std::vector<std::string>& argv, std::string* output = nullptr);

// Runs `body` in a forked child and returns its result, or -1 when the child
// died. Changes the child makes to its own limits stay in the child.
int RunInChild(const std::function<int()>& body);

// The same, in a child that, when the tests run as root, first turns into an
// unprivileged user, so that file permissions apply.
int RunUnprivileged(const std::function<int()>& body);
