// What the command does with outputs that are not plain files, with a
// process started in an unusual state (closed descriptors, a file-size
// limit, signals ignored), and with names at the length limit.

#include "AtomicFile.h"
#include "PictureFiles.h"
#include "support/HostTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <thread>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs bin/nubrel with args and the preferences of dir. setup runs in the
// child just before exec (async-signal-safe calls only); standard input is
// /dev/null and standard error is collected unless setup closes them.
// whileRunning is called about every 20 ms until the child has ended.
RunResult RunPrepared(const std::vector<std::string>& args, const ScratchDir& dir,
                      const std::function<void()>& setup, const std::function<void(pid_t)>& whileRunning = {})
{
    std::vector<std::string> env = PrefsEnv(dir);
    // The argument and environment arrays are complete before the fork, because the child may make
    // only async-signal-safe calls after it, and growing a vector allocates. Both hold borrowed
    // pointers and end with the null that execve needs.
    std::vector<char*> argv{const_cast<char*>(NUBREL_BIN)};
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e)
        envp.push_back(*e);
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    int errPipe[2];
    // Both ends close on exec, but dup2 gives the child a copy at descriptor 2 without that flag.
    // Once the parent has closed its own write end, read therefore reports the end of the stream
    // when the child closes its standard error or ends.
    if (::pipe2(errPipe, O_CLOEXEC) != 0)
        std::abort();
    const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(devNull, STDIN_FILENO);
        ::dup2(errPipe[1], STDERR_FILENO);
        // Runs after the redirections so that it can undo them. What it leaves behind outlasts
        // exec: closed descriptors, resource limits, ignored signals and changed user ids. If exec
        // itself fails, the exit code is 127.
        setup();
        ::execve(NUBREL_BIN, argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(devNull);
    ::close(errPipe[1]);
    RunResult result;
    int status = 0;
    bool ended = false;
    bool errOpen = true;
    // Both conditions are needed. The child may have ended with text still in the pipe, and with
    // standard error closed by setup the pipe ends at once while the child runs on.
    while (!ended || errOpen) {
        if (errOpen) {
            pollfd p{errPipe[0], POLLIN, 0};
            // The timeout paces the loop while the child is silent; output wakes it earlier. A
            // closed write end also counts as ready, and the read of 0 bytes that follows turns
            // errOpen off.
            if (::poll(&p, 1, 20) > 0) {
                char buffer[4096];
                const ssize_t n = ::read(errPipe[0], buffer, sizeof buffer);
                if (n > 0)
                    result.err.append(buffer, size_t(n));
                else
                    errOpen = false;
            }
        } else {
            ::usleep(20000);
        }
        // WNOHANG keeps this from waiting. whileRunning is called only while the child has not
        // been reaped, so the pid it gets still belongs to that child and cannot have passed to
        // another process.
        if (!ended && ::waitpid(pid, &status, WNOHANG) == pid)
            ended = true;
        else if (!ended && whileRunning)
            whileRunning(pid);
    }
    ::close(errPipe[0]);
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    return result;
}

bool IsPng(const std::string& path)
{
    return ReadPicture(path, DecodeLimits{}).ok();
}

mode_t TypeOf(const std::string& path)
{
    // lstat looks at the name itself, so a symlink gives S_IFLNK and not the type of its target. A
    // path that cannot be looked up gives 0, which matches none of the S_IF types the tests
    // compare with.
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

// A Unix socket bound at path; closed (the name stays) when the object goes.
struct BoundSocket {
    explicit BoundSocket(const std::string& path)
    {
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        // A path that does not fit with its terminating zero is not bound at all; the copy cut by
        // strncpy would put the socket under another name. bound then stays false, so a test
        // checks it first.
        bound = path.size() < sizeof address.sun_path &&
                ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    ~BoundSocket() { ::close(fd); }
    int fd = -1;
    bool bound = false;
};

class OutputSafety : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!AddOnBuilt())
            GTEST_SKIP() << "the add-on is not built";
        // Each test of this fixture starts with this picture as the only entry in its own folder,
        // which is why the entry lists and counts below include in.png.
        WritePng(*MakePicture(40, 30, PixelKind::RGB, 5), dir / "in.png");
    }
    ScratchDir dir;
};

TEST_F(OutputSafety, AFifoIsWrittenIntoAndStaysAFifo)
{
    const std::string fifo = dir / "out.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    // Opened before the run, so that a FIFO replaced by a file cannot leave
    // the reader waiting: it gives up once the run is over and all is read.
    const int readEnd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(readEnd, 0);
    std::atomic<bool> runOver{false};
    std::string received;
    // Drains the FIFO while the command runs. Before a writer opens it, poll times out and n is
    // -1, so the loop goes on; when the last writer closes, read gives 0 and the loop ends. If no
    // writer ever came, the first timeout after runOver ends it.
    std::thread reader([&] {
        for (;;) {
            pollfd p{readEnd, POLLIN, 0};
            const int ready = ::poll(&p, 1, 50);
            char buffer[65536];
            const ssize_t n = ready > 0 ? ::read(readEnd, buffer, sizeof buffer) : -1;
            if (n > 0)
                received.append(buffer, size_t(n));
            else if (n == 0 || (ready == 0 && runOver))
                break;
        }
    });
    RunResult run = RunNubrel({"apply", "-q", "--format", "png", dir / "in.png", fifo}, PrefsEnv(dir));
    runOver = true;
    reader.join();
    ::close(readEnd);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // Writing a temporary file and renaming it over the name could also exit with 0, but would
    // leave a regular file here.
    EXPECT_EQ(TypeOf(fifo), mode_t(S_IFIFO));
    WriteFile(dir / "received.png", received);
    EXPECT_TRUE(IsPng(dir / "received.png")) << received.size() << " bytes";
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"in.png", "out.fifo", "received.png"}));
}

TEST_F(OutputSafety, CtrlCWhileWaitingForAFifosReaderEndsTheRun)
{
    const std::string fifo = dir / "out.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    int ticks = 0;
    // Nobody has the FIFO open for reading, so the command's open for writing blocks. At about 20
    // ms a tick, 25 ticks are 0.5 s and 250 are 5 s.
    RunResult run = RunPrepared({"apply", "-q", "--format", "png", dir / "in.png", fifo}, dir, [] {},
                                [&](pid_t pid) {
                                    // One SIGINT after 0.5 s, when the command waits in the open; still
                                    // going 5 s later, it has failed.
                                    if (++ticks == 25)
                                        ::kill(pid, SIGINT);
                                    // SIGKILL cannot be caught, so even a hung command lets
                                    // RunPrepared return, and run.signal is then not SIGINT, which
                                    // fails the check below.
                                    if (ticks == 250)
                                        ::kill(pid, SIGKILL);
                                });
    EXPECT_EQ(run.signal, SIGINT) << run.err;
    EXPECT_EQ(TypeOf(fifo), mode_t(S_IFIFO));
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"in.png", "out.fifo"}));
}

TEST_F(OutputSafety, DevStdoutOnAPipeIsWrittenInto)
{
    // /dev/stdout leads through /proc's link to a pipe that has no path.
    RunResult run = RunNubrel({"apply", "-q", "--format", "png", dir / "in.png", "/dev/stdout"}, PrefsEnv(dir));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    WriteFile(dir / "received.png", run.out);
    EXPECT_TRUE(IsPng(dir / "received.png")) << run.out.size() << " bytes";
}

TEST_F(OutputSafety, ACharacterDeviceIsWrittenIntoAndStaysADevice)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "making a device node needs root";
    // The same device as /dev/null, under a name of our own.
    const std::string device = dir / "null";
    ASSERT_EQ(::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0) << std::strerror(errno);
    RunResult run = RunNubrel({"apply", "-q", "--format", "png", dir / "in.png", device}, PrefsEnv(dir));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(TypeOf(device), mode_t(S_IFCHR));
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"in.png", "null"}));
}

TEST_F(OutputSafety, OtherSpecialFilesAreRefusedAndLeftAlone)
{
    BoundSocket socket(dir / "out.sock");
    ASSERT_TRUE(socket.bound);
    std::vector<std::string> refused{dir / "out.sock"};
    if (::geteuid() == 0) {
        // A block device number nothing uses; it is never opened.
        ASSERT_EQ(::mknod((dir / "out.blk").c_str(), S_IFBLK | 0600, makedev(240, 77)), 0);
        refused.push_back(dir / "out.blk");
    }
    for (const std::string& out : refused) {
        const mode_t type = TypeOf(out);
        RunResult run = RunNubrel({"apply", "-q", "--format", "png", dir / "in.png", out}, PrefsEnv(dir));
        EXPECT_EQ(run.exitCode, EX_CANTCREAT) << out << ": " << run.err;
        EXPECT_NE(run.err.find(out + ": is a "), std::string::npos) << run.err;
        EXPECT_EQ(TypeOf(out), type) << out;
    }
    EXPECT_EQ(dir.Entries().size(), refused.size() + 1);
}

TEST_F(OutputSafety, TheWindowsPathsNeverReplaceNorWaitForAFifo)
{
    const std::string fifo = dir / "pipe.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    ::alarm(20);  // a wait on the FIFO ends the test instead of hanging it
    const auto picture = MakePicture(4, 4, PixelKind::RGB, 1);
    Result<void> save = WritePicture(*picture, fifo, WriteOptions{}, nullptr);
    ASSERT_FALSE(save.ok());
    EXPECT_EQ(save.failure().exitCode, EX_CANTCREAT);
    EXPECT_EQ(save.failure().message, fifo + ": is a FIFO, not a regular file; it is left alone");
    EXPECT_FALSE(AtomicFile::Create(fifo).ok());
    // No writer: the open returns at once and the FIFO reads as empty.
    Result<DecodedPicture> read = ReadPicture(fifo, DecodeLimits{});
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.failure().exitCode, EX_DATAERR);
    EXPECT_EQ(read.failure().message, fifo + ": empty file, not a picture");
    ::alarm(0);
    EXPECT_EQ(TypeOf(fifo), mode_t(S_IFIFO));
}

TEST_F(OutputSafety, ClosedStandardDescriptorsNeverReceiveThePicture)
{
    // --max-shift 1000 makes the command print a note on standard error.
    const std::vector<std::vector<int>> closedSets = {{0, 2}, {1, 2}, {0, 1, 2}, {2}};
    // open returns the lowest free descriptor. With 2 closed, a file the command opens could
    // become descriptor 2, and the note meant for standard error would land inside it. The sets
    // leave different gaps for this.
    for (const std::vector<int>& closed : closedSets) {
        std::string which = "closed:";
        for (int fd : closed)
            which += " " + std::to_string(fd);
        // The output is removed at the end of each round, so no round can pass on the picture of
        // the one before.
        const std::string out = dir / "out.png";
        RunResult run = RunPrepared({"apply", "--max-shift", "1000", "--seed", "1", dir / "in.png", out}, dir, [&] {
            for (int fd : closed)
                ::close(fd);
        });
        EXPECT_EQ(run.exitCode, 0) << which << ": " << run.err;
        EXPECT_TRUE(IsPng(out)) << which;
        ::unlink(out.c_str());
    }
}

TEST_F(OutputSafety, StandardOutputClosedForDashIsAnError)
{
    RunResult run = RunPrepared({"apply", "--format", "png", dir / "in.png", "-"}, dir, [] { ::close(1); });
    EXPECT_EQ(run.exitCode, EX_IOERR) << run.err;
    EXPECT_NE(run.err.find("standard output is closed"), std::string::npos) << run.err;
}

TEST_F(OutputSafety, StandardErrorWhoseReaderWentAwayCostsNoOutput)
{
    // As `nubrel ... 2>&1 | head -1`: every message after the first finds
    // no reader. -v and the stretched shift make notes; the batch's workers
    // write their own.
    ASSERT_EQ(::mkdir((dir / "o").c_str(), 0755), 0);
    // Element 6 tells the two forms apart: after apply, -v and two options with their values (0 to
    // 5) comes either the output path or -o. The checks below use it to choose the expected name,
    // r.png as given or in.png taken from the input.
    const std::vector<std::vector<std::string>> runs = {
        {"apply", "-v", "--max-shift", "1000", "--seed", "1", dir / "in.png", dir / "o/r.png"},
        {"apply", "-v", "--max-shift", "1000", "--seed", "1", "-o", dir / "o", dir / "in.png"},
    };
    for (const std::vector<std::string>& args : runs) {
        RunResult run = RunPrepared(args, dir, [] {
            int fds[2];
            // Closing both pipe ends after the dup2 leaves descriptor 2 as a write end with no
            // reader, so a write to it raises SIGPIPE or, when that is ignored, fails with EPIPE.
            // This also replaces the pipe of RunPrepared, so run.err is empty.
            if (::pipe(fds) == 0) {
                ::dup2(fds[1], STDERR_FILENO);
                ::close(fds[0]);
                ::close(fds[1]);
            }
        });
        EXPECT_EQ(run.signal, 0) << args[6];
        EXPECT_EQ(run.exitCode, 0) << args[6];
        EXPECT_EQ(ListDir(dir / "o"), (std::vector<std::string>{args[6] == "-o" ? "in.png" : "r.png"}));
        EXPECT_TRUE(IsPng(dir / (args[6] == "-o" ? "o/in.png" : "o/r.png")));
        for (const std::string& name : ListDir(dir / "o"))
            ::unlink((dir / "o/" + name).c_str());
    }
}

TEST_F(OutputSafety, AWriteProtectedOutputIsKeptUnlessOverwrite)
{
    // As an ordinary user: root may write anything, so a root test runs
    // nubrel as nobody, in a folder anyone may write to.
    const bool root = ::geteuid() == 0;
    // Replacing a file by rename needs write permission on the folder and none on the file, so an
    // ordinary user could replace out.png in both runs. The first refusal is thus the command's
    // own choice, based on the mode 0444.
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0777), 0);
    ASSERT_EQ(::chmod((dir / "in.png").c_str(), 0644), 0);
    WriteFile(dir / "out.png", "keep me");
    ASSERT_EQ(::chmod((dir / "out.png").c_str(), 0444), 0);
    auto asUser = [root] {
        // The group goes first: once setuid has given up root, setgid would no longer be allowed.
        // Exit code 126 keeps a failure here apart from the 127 of a failed exec.
        if (root && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(126);
    };
    RunResult refused = RunPrepared({"apply", "-q", dir / "in.png", dir / "out.png"}, dir, asUser);
    EXPECT_EQ(refused.exitCode, EX_CANTCREAT) << refused.err;
    EXPECT_NE(refused.err.find(dir / "out.png: write-protected"), std::string::npos) << refused.err;
    EXPECT_EQ(ReadFile(dir / "out.png"), "keep me");
    RunResult over = RunPrepared({"apply", "-q", "--overwrite", dir / "in.png", dir / "out.png"}, dir, asUser);
    EXPECT_EQ(over.exitCode, 0) << over.err;
    EXPECT_TRUE(IsPng(dir / "out.png"));
    struct stat st{};
    ASSERT_EQ(::stat((dir / "out.png").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
}

TEST_F(OutputSafety, AFileSizeLimitIsAnIoErrorThatLeavesNothing)
{
    WritePng(*MakePicture(300, 300, PixelKind::RGB, 6), dir / "big.png");
    WriteFile(dir / "out.png", "keep me");
    RunResult run = RunPrepared({"apply", "-q", dir / "big.png", dir / "out.png"}, dir, [] {
        // 64 KiB is 65536 bytes, against 300 * 300 * 3 = 270000 bytes of pixels before
        // compression. A write beyond the limit raises SIGXFSZ, which kills by default; only if
        // that is caught, blocked or ignored does the write return EFBIG. Hence the checks for
        // signal 0 and the EFBIG text.
        const rlimit limit{64 * 1024, 64 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exitCode, EX_IOERR) << run.err;
    EXPECT_NE(run.err.find(dir / "out.png: cannot write: " + std::strerror(EFBIG)), std::string::npos) << run.err;
    EXPECT_EQ(ReadFile(dir / "out.png"), "keep me");
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"big.png", "in.png", "out.png"}));
}

TEST_F(OutputSafety, SignalsIgnoredAtStartStayIgnored)
{
    // Long enough that many signals land while the effect runs.
    WritePng(*MakePicture(1200, 900, PixelKind::RGB, 4), dir / "big.png");
    int sent = 0;
    RunResult run = RunPrepared(
        {"apply", "-q", "--repeats", "100", "--max-shift", "500", dir / "big.png", dir / "out.png"}, dir,
        [] {
            // exec resets caught signals to their default but keeps ignored ones ignored, as under
            // nohup. Handlers of the command's own must not override that.
            std::signal(SIGINT, SIG_IGN);
            std::signal(SIGHUP, SIG_IGN);
        },
        [&](pid_t pid) {
            ::kill(pid, (sent++ % 2) ? SIGHUP : SIGINT);
        });
    // Even counts send SIGINT and odd ones SIGHUP, so 4 means two of each. A run too short for
    // that would prove nothing.
    EXPECT_GE(sent, 4);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(IsPng(dir / "out.png"));
}

TEST_F(OutputSafety, ASymlinkedOutputReplacesItsTargetAndStays)
{
    ASSERT_EQ(::mkdir((dir / "real").c_str(), 0755), 0);
    WriteFile(dir / "real/target.png", "old");
    ASSERT_EQ(::chmod((dir / "real/target.png").c_str(), 0640), 0);
    // Link texts are relative to the folder that holds the link. link.png leads to
    // real/target.png; chain.png leads to real/to-new.png, whose text new.png is then resolved
    // inside real, so the new file is real/new.png and not a new.png beside the chain.
    ASSERT_EQ(::symlink("real/target.png", (dir / "link.png").c_str()), 0);
    // A chain of links, the last pointing at a file not made yet.
    ASSERT_EQ(::symlink("new.png", (dir / "real/to-new.png").c_str()), 0);
    ASSERT_EQ(::symlink("real/to-new.png", (dir / "chain.png").c_str()), 0);

    for (const char* link : {"link.png", "chain.png"}) {
        RunResult run = RunNubrel({"apply", "-q", dir / "in.png", dir / link}, PrefsEnv(dir));
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(TypeOf(dir / link), mode_t(S_IFLNK)) << link;
    }
    char to[64] = {};
    ASSERT_GT(::readlink((dir / "link.png").c_str(), to, sizeof to - 1), 0);
    EXPECT_STREQ(to, "real/target.png");
    EXPECT_TRUE(IsPng(dir / "real/target.png"));
    EXPECT_TRUE(IsPng(dir / "real/new.png"));
    struct stat st{};
    ASSERT_EQ(::stat((dir / "real/target.png").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"chain.png", "in.png", "link.png", "real"}));
    EXPECT_EQ(ListDir(dir / "real"), (std::vector<std::string>{"new.png", "target.png", "to-new.png"}));
}

TEST(AtomicFileLinks, ALoopOfLinksIsRefused)
{
    ScratchDir dir;
    ASSERT_EQ(::symlink("b", (dir / "a").c_str()), 0);
    ASSERT_EQ(::symlink("a", (dir / "b").c_str()), 0);
    Result<AtomicFile> file = AtomicFile::Create(dir / "a");
    ASSERT_FALSE(file.ok());
    EXPECT_EQ(file.failure().exitCode, EX_CANTCREAT);
    EXPECT_EQ(file.failure().message, dir / "a: cannot follow the link: " + std::strerror(ELOOP));
}

TEST_F(OutputSafety, NamesUpToTheLimitWork)
{
    std::string utf8 = "x";
    while (utf8.size() + 2 + 4 <= 255)
        utf8 += "\xc3\xa9";  // é, two bytes: the cut must not split one
    // The names have 255, 255 and 244 bytes: utf8 grows from 1 in steps of 2 until it holds 251,
    // and .png adds 4. A temporary name adds a dot and 14 bytes, so at most 240 bytes of the name
    // fit and even the third is cut. In the second, pairs start at odd offsets; a cut at 240 would
    // split the one at 239 and must move back.
    const std::string names[] = {std::string(251, 'a') + ".png", utf8 + ".png", std::string(240, 'b') + ".png"};
    for (const std::string& name : names) {
        Result<AtomicFile> file = AtomicFile::Create(dir / name);
        ASSERT_TRUE(file.ok()) << name.size() << ": " << file.failure().message;
        const std::string temp = BaseName(file->TemporaryPath());
        EXPECT_LE(temp.size(), 255u);
        // ".<the start of name>.nubrel-XXXXXX", cut between characters.
        const std::string stem = temp.substr(1, temp.size() - 1 - std::strlen(".nubrel-XXXXXX"));
        EXPECT_EQ(name.compare(0, stem.size(), stem), 0) << temp;
        // In UTF-8 a byte of the form 10xxxxxx continues a character. If the first byte left out
        // is one, the stem ends in the middle of a character.
        EXPECT_NE(static_cast<unsigned char>(name[stem.size()]) & 0xC0, 0x80) << "a character cut in two: " << temp;
        file->Discard();

        RunResult run = RunNubrel({"apply", "-q", dir / "in.png", dir / name}, PrefsEnv(dir));
        EXPECT_EQ(run.exitCode, 0) << name.size() << ": " << run.err;
        EXPECT_TRUE(IsPng(dir / name)) << name.size();
    }
    EXPECT_EQ(dir.Entries().size(), 4u);
}

TEST_F(OutputSafety, ANameOverTheLimitIsRefusedBeforeTheRun)
{
    // Found when the output is made, not after the picture was computed.
    const std::string name = std::string(252, 'c') + ".png";
    // 252 + 4 = 256 bytes, one more than a file name may have.
    Result<AtomicFile> file = AtomicFile::Create(dir / name);
    ASSERT_FALSE(file.ok());
    EXPECT_EQ(file.failure().exitCode, EX_CANTCREAT);
    EXPECT_EQ(file.failure().message, dir / name + ": cannot create: " + std::strerror(ENAMETOOLONG));

    RunResult run = RunNubrel({"apply", "-q", dir / "in.png", dir / name}, PrefsEnv(dir));
    EXPECT_EQ(run.exitCode, EX_CANTCREAT) << run.err;
    EXPECT_NE(run.err.find(std::strerror(ENAMETOOLONG)), std::string::npos) << run.err;
    // Just in.png is there: neither refusal left a temporary file.
    EXPECT_EQ(dir.Entries().size(), 1u);
}

}  // namespace
