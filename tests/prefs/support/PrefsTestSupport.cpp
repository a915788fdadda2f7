/*
 * Gives the tests a private store, whole-file reads and writes, and other processes to share the
 * store with. A scratch store names its database in the environment, and both the library in this
 * process and the programs started later inherit that setting, so the scratch store has to exist
 * first. Programs run behind a pair of pipes: the parent reads lines from one and ends the child's
 * input by closing the other. Forked bodies run test code directly and report through their exit
 * status.
 */
#include "support/PrefsTestSupport.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

ScratchStore::ScratchStore()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && base[0] == '/' ? base : "/tmp") +
                          "/prefs-test-XXXXXX";
    // mkdtemp() overwrites the X's in place, so it needs a writable, zero-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    folder = buffer.data();
    dbPath = folder + "/prefs.sqlite";
    setenv("LIBPREFS_DB", dbPath.c_str(), 1);
}

ScratchStore::~ScratchStore()
{
    std::error_code ignored;
    // The error-code form does not throw on a file system error, which matters in a destructor.
    std::filesystem::remove_all(folder, ignored);
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void WriteFileBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// The rename swaps the file in one step, so a reader finds the old bytes or the new ones, never a
// part. A process that already has the file open keeps the old one.
void ReplaceFile(const std::string& path, const std::string& bytes)
{
    std::string aside = path + ".new";
    WriteFileBytes(aside, bytes);
    if (std::rename(aside.c_str(), path.c_str()) != 0)
        throw std::runtime_error("rename failed: " + path);
}

// Stores the strings in one save with their terminating zeros. After the first failure the
// remaining values and the save are skipped, and that failure is returned.
status_t StoreStrings(const char* signature, const char* name,
                      const std::vector<std::pair<std::string, std::string>>& values)
{
    PrefHandle handle;
    status_t status = PREFInit(signature, &handle);
    if (status != B_OK)
        return status;
    PrefSet set;
    status = PREFLoadSet(handle, name, true, &set);
    if (status == B_OK) {
        for (const auto& [key, text] : values) {
            if (status == B_OK)
                status = PREFSetData(set, key.c_str(), text.c_str(), int32(text.size() + 1),
                                     B_STRING_TYPE);
        }
        if (status == B_OK)
            status = PREFSaveSet(set);
        PREFDisposeSet(&set);
    }
    PREFShutdown(handle);
    return status;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv)
{
    int toChild[2];
    int fromChild[2];
    // Close-on-exec keeps the pipe ends out of the programs started. A child that inherited the
    // write end of its own input would never see that input end.
    if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    pid = fork();
    if (pid == 0) {
        // The copies made by dup2() do not carry the close-on-exec flag, so standard input and
        // output survive the exec.
        dup2(toChild[0], STDIN_FILENO);
        dup2(fromChild[1], STDOUT_FILENO);
        std::vector<char*> args;
        for (const std::string& arg : argv)
            args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        // Reached only if the exec failed. _exit() leaves without running the parent's exit
        // handlers or flushing its copied buffers.
        _exit(127);
    }
    // While the parent held the child's write end, reading the output would never reach its end.
    close(toChild[0]);
    close(fromChild[1]);
    input = toChild[1];
    output = fromChild[0];
}

ChildProcess::~ChildProcess()
{
    if (input >= 0)
        close(input);
    if (output >= 0)
        close(output);
    if (pid > 0) {
        // A child not yet waited for is killed, then reaped so that no zombie stays behind.
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

// Bytes read past the newline wait in pending for the next call: after "1\n2\n" arrives in one
// read, the second call returns "2" without reading. Text with no newline at the end of the output
// is not returned.
bool ChildProcess::ReadLine(std::string* line)
{
    for (;;) {
        size_t end = pending.find('\n');
        if (end != std::string::npos) {
            *line = pending.substr(0, end);
            pending.erase(0, end + 1);
            return true;
        }
        char buffer[256];
        ssize_t got = read(output, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        pending.append(buffer, size_t(got));
    }
}

void ChildProcess::CloseInput()
{
    if (input >= 0)
        close(input);
    // Marks the descriptor as closed, so the destructor does not close a number that may have been
    // reused.
    input = -1;
}

void ChildProcess::Kill(int signal)
{
    if (pid > 0)
        kill(pid, signal);
}

// Returns the raw wait status, to be taken apart with WIFEXITED and its kin, or -1 if the child
// was already waited for.
int ChildProcess::Wait()
{
    int status = -1;
    if (pid > 0) {
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        pid = -1;
    }
    return status;
}

std::string ClientPath()
{
    return std::string(NUBREL_BUILD_DIR) + "/bin/prefs_client";
}

std::string IntegrityCheckerPath()
{
    return std::string(NUBREL_BUILD_DIR) + "/bin/prefs_integrity";
}

std::string LockHolderPath()
{
    return std::string(NUBREL_BUILD_DIR) + "/bin/prefs_lock";
}

// The output is read to its end before the wait, since a child facing a full pipe would block and
// never exit. A program ended by a signal gives -1.
int RunProgram(const std::vector<std::string>& argv, std::string* output)
{
    ChildProcess child(argv);
    child.CloseInput();
    std::string line;
    while (child.ReadLine(&line)) {
        if (output != nullptr)
            *output += line + "\n";
    }
    int status = child.Wait();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace {

int RunForked(const std::function<int()>& body, bool unprivileged)
{
    pid_t child = fork();
    if (child == 0) {
        if (unprivileged && geteuid() == 0) {
            const gid_t nobody = 65534;
            // The order matters: setgroups() and setgid() need the privileges that setuid() gives
            // up.
            if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0)
                _exit(120);
        }
        // _exit() keeps the child from returning into the test runner and from running destructors
        // such as the one that removes the scratch folder.
        _exit(body());
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int RunInChild(const std::function<int()>& body)
{
    return RunForked(body, false);
}

int RunUnprivileged(const std::function<int()>& body)
{
    return RunForked(body, true);
}
