/*
 * Gives the host tests what they share: scratch directories, nubrel run as a child process,
 * pictures made from a seed, file helpers, a lock on a store, and JPEG bytes. A typical test makes
 * a ScratchDir, writes a picture into it, passes PrefsEnv to RunNubrel so that the store lies in
 * that directory too, and reads the results back. RunNubrel forks, and the child goes through
 * ExecNubrel while the parent gathers both output streams.
 */
#include "support/HostTestSupport.h"

#include "ByteSink.h"
#include "PictureFiles.h"
#include "PngCodec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <poll.h>
#include <unistd.h>

#include <jpeglib.h>

extern char** environ;

ScratchDir::ScratchDir()
{
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset; otherwise the directory would land in the file system root.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/nubrel-host-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    // mkdtemp writes the final name over the Xs, so it needs a writable buffer with a terminator.
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data()))
        std::abort();
    fPath = buffer.data();
}

ScratchDir::~ScratchDir()
{
    std::string command = "rm -rf '" + fPath + "'";
    if (std::system(command.c_str()) != 0)
        std::fprintf(stderr, "could not remove %s\n", fPath.c_str());
}

std::vector<std::string> ScratchDir::Entries() const
{
    return ListDir(fPath);
}

std::vector<std::string> ListDir(const std::string& path)
{
    std::vector<std::string> names;
    DIR* dir = ::opendir(path.c_str());
    if (!dir)
        return names;
    // The twelve characters compared hide the store, its side files and the copies moved aside, so
    // a list shows only what a test or a run put there. A directory that cannot be opened gives an
    // empty list.
    while (dirent* e = ::readdir(dir))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0 &&
            std::strncmp(e->d_name, "prefs.sqlite", 12) != 0)
            names.emplace_back(e->d_name);
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// Does not return: execv replaces the process, and if it fails the child ends with 127.
void ExecNubrel(const std::vector<std::string>& args, const std::vector<std::string>& env)
{
    // putenv keeps the pointer and makes no copy, so the strings must live until execv, as the
    // caller's vector does.
    for (const std::string& e : env)
        ::putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> argv{const_cast<char*>(NUBREL_BIN)};
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(NUBREL_BIN, argv.data());
    ::_exit(127);
}

RunResult RunNubrel(const std::vector<std::string>& args, const std::vector<std::string>& env,
                    const std::string& stdinPath, const std::function<void(const std::string&, int)>& onErrLine)
{
    int outPipe[2], errPipe[2];
    if (::pipe(outPipe) != 0 || ::pipe(errPipe) != 0)
        std::abort();
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(outPipe[1], STDOUT_FILENO);
        ::dup2(errPipe[1], STDERR_FILENO);
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        // With no path given the child reads /dev/null and meets end of file at once, instead of
        // sharing the test's own input.
        if (!stdinPath.empty()) {
            int fd = ::open(stdinPath.c_str(), O_RDONLY);
            ::dup2(fd, STDIN_FILENO);
        } else {
            int fd = ::open("/dev/null", O_RDONLY);
            ::dup2(fd, STDIN_FILENO);
        }
        ExecNubrel(args, env);
    }
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    RunResult result;
    std::string pendingLine;
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    // Both pipes are drained together. Reading one to its end first could hang, with the child
    // blocked on the other once that is full.
    int open = 2;
    while (open > 0) {
        // An interrupted poll is just tried again.
        if (::poll(fds, 2, -1) < 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[65536];
            ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                ::close(fds[i].fd);
                // poll passes over negative descriptors, so the closed pipe is not reported again
                // while the other still runs.
                fds[i].fd = -1;
                --open;
                continue;
            }
            if (i == 0) {
                result.out.append(buffer, size_t(n));
            } else {
                result.err.append(buffer, size_t(n));
                pendingLine.append(buffer, size_t(n));
                size_t nl;
                // A read may end in the middle of a line: "ab\ncd" hands over "ab" and keeps "cd"
                // for the next read. A last line without a newline stays in result.err but is not
                // handed over. The callback gets the pid, so it can signal the child while it
                // runs.
                while ((nl = pendingLine.find('\n')) != std::string::npos) {
                    if (onErrLine)
                        onErrLine(pendingLine.substr(0, nl), pid);
                    pendingLine.erase(0, nl + 1);
                }
            }
        }
    }
    // Reached only when both pipes have ended. Either the exit code or the signal is then set,
    // never both.
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    return result;
}

std::vector<std::string> PrefsEnv(const ScratchDir& dir)
{
    return {"LIBPREFS_DB=" + dir.Path() + "/prefs.sqlite"};
}

std::unique_ptr<Picture> MakePicture(int32 width, int32 height, PixelKind kind, uint32_t seed)
{
    auto picture = std::make_unique<Picture>(width, height, kind);
    // The standard fixes this generator's sequence, so a seed gives the same grain everywhere, and
    // rand() is left undisturbed.
    std::mt19937 random(seed);
    for (int32 y = 0; y < height; ++y) {
        uint8_t* row = picture->Row(y);
        for (int32 x = 0; x < width; ++x) {
            uint8_t* p = row + size_t(x) * size_t(picture->BytesPerPixel());
            // Smooth ramps with some grain, so filters and clamping both matter.
            uint8_t grey = uint8_t((x * 7 + y * 3 + int(random() % 40)) & 0xFF);
            switch (kind) {
            case PixelKind::Grey:
                p[0] = grey;
                break;
            // Grey with alpha is laid out as four bytes, the grey repeated three times, unlike the
            // single byte of plain grey.
            case PixelKind::GreyAlpha:
                p[0] = p[1] = p[2] = grey;
                p[3] = uint8_t(random());
                break;
            case PixelKind::RGB:
                p[0] = grey;
                p[1] = uint8_t(random());
                p[2] = uint8_t(255 - grey);
                break;
            case PixelKind::RGBA:
                p[0] = grey;
                p[1] = uint8_t(random());
                p[2] = uint8_t(255 - grey);
                p[3] = uint8_t(random());
                break;
            }
        }
    }
    return picture;
}

// The assertions leave only this function, so a caller goes on after a failure unless it checks
// for one.
void WritePng(const Picture& picture, const std::string& path)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path;
    ByteSink sink(fd, path);
    ASSERT_TRUE(EncodePng(picture, sink, PngEncodeOptions{}).ok());
    ASSERT_TRUE(sink.Finish().ok());
    ::close(fd);
}

std::unique_ptr<Picture> ReadPicture(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return nullptr;
    Result<DecodedPicture> decoded = DecodeSniffed(f, path, DecodeLimits{});
    std::fclose(f);
    if (!decoded.ok())
        return nullptr;
    return std::move(decoded->picture);
}

// A file that cannot be opened reads as an empty string; use Exists to tell it from an empty file.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// stat follows links, so a link whose target is gone counts as missing.
bool Exists(const std::string& path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0;
}

bool AddOnBuilt()
{
    return Exists(NUBREL_ADDON_PATH);
}

// Only the host tests, which run the lock program, are given its path.
#ifdef PREFS_LOCK_BIN
HeldStore::HeldStore(const std::string& path)
{
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0)
        return;
    fPid = ::fork();
    if (fPid == 0) {
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::close(in[1]);
        ::close(out[0]);
        ::execl(PREFS_LOCK_BIN, PREFS_LOCK_BIN, path.c_str(), "exclusive", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    // The write end stays open for the object's lifetime; closing it in the destructor gives the
    // child end of file, and waitpid then waits for it to go.
    fHold = in[1];
    char word[7] = {};
    // Blocks until the child reports. If the child ends without a word, read returns 0 and fLocked
    // is false.
    fLocked = ::read(out[0], word, 6) == 6 && std::string(word) == "locked";
    ::close(out[0]);
}

HeldStore::~HeldStore()
{
    ::close(fHold);
    int status = 0;
    if (fPid > 0)
        ::waitpid(fPid, &status, 0);
}
#endif

std::string JpegFixtureBytes(const JpegFixture& fixture)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    // libjpeg's standard handler ends the process on a fatal error, so no return codes are checked
    // here.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(fixture.width);
    cinfo.image_height = JDIMENSION(fixture.height);
    cinfo.input_components = fixture.components;
    cinfo.in_color_space = J_COLOR_SPACE(fixture.colourSpace);
    // Needs the input colour space set above, and resets the quality and scan settings, so the
    // fixture's own choices must follow.
    jpeg_set_defaults(&cinfo);
    if (fixture.quality > 0)
        jpeg_set_quality(&cinfo, fixture.quality, TRUE);
    if (fixture.progressive)
        jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    // The profile must go in after the start of compression and before the first scanline.
    if (!fixture.icc.empty())
        jpeg_write_icc_profile(&cinfo, fixture.icc.data(), unsigned(fixture.icc.size()));
    // Every scanline repeats this one row, which must hold width times components bytes.
    std::vector<unsigned char> row(fixture.row.begin(), fixture.row.end());
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // buffer and size are final only after jpeg_finish_compress. libjpeg allocated the memory, and
    // freeing it is left to us.
    std::string out(reinterpret_cast<char*>(buffer), size);
    std::free(buffer);
    return out;
}
