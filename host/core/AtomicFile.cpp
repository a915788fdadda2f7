#include "AtomicFile.h"

#include "CancelSignals.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kTemporarySuffix[] = ".nubrel-XXXXXX";
// As the kernel: a chain of more links than this is a loop.
constexpr int kMaxLinks = 40;

std::string FolderOf(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string BaseOf(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// target with every link in its last component followed, the way open()
// would follow them. A link to nothing gives the path it names, which a
// write then creates. A relative link is read from the link's own folder;
// leaving that folder's path unresolved is fine, the kernel resolves it the
// same way.
Result<std::string> FollowLinks(const std::string& target)
{
    std::string path = target;
    for (int hops = 0; hops <= kMaxLinks; ++hops) {
        struct stat st{};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        std::vector<char> buffer(PATH_MAX + 1);
        const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
        if (n < 0)
            return Fail(EX_CANTCREAT, target + ": cannot follow the link: " + std::strerror(errno));
        if (n == 0 || size_t(n) >= buffer.size())
            return Fail(EX_CANTCREAT, target + ": cannot follow the link: " + std::strerror(ENAMETOOLONG));
        const std::string to(buffer.data(), size_t(n));
        path = to[0] == '/' ? to : FolderOf(path) + "/" + to;
    }
    return Fail(EX_CANTCREAT, target + ": cannot follow the link: " + std::strerror(ELOOP));
}

// The longest name the folder's file system takes.
size_t NameLimit(const std::string& folder)
{
    const long max = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    return max > 0 ? size_t(max) : size_t(NAME_MAX);
}

// ".<base>.nubrel-XXXXXX", with base cut short (at a character boundary
// of UTF-8) so that the name fits the folder's name limit.
std::string TemporaryPattern(const std::string& folder, const std::string& base)
{
    const size_t limit = NameLimit(folder);
    const size_t fixed = 1 + sizeof kTemporarySuffix - 1;
    size_t keep = base.size();
    if (fixed + keep > limit) {
        keep = limit > fixed ? limit - fixed : 0;
        while (keep > 0 && (static_cast<unsigned char>(base[keep]) & 0xC0) == 0x80)
            --keep;
    }
    return folder + "/." + base.substr(0, keep) + kTemporarySuffix;
}

const char* KindOf(mode_t mode)
{
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISFIFO(mode))
        return "a FIFO";
    return "not a regular file";
}

bool IsStream(mode_t mode)
{
    return S_ISCHR(mode) || S_ISFIFO(mode);
}

// Opens a device or FIFO for writing. A FIFO without a reader is waited
// for, as a shell's redirection would, but in steps, so that a cancel
// meanwhile (Ctrl-C) ends the process at once rather than the open holding
// out for a second signal.
int OpenStream(const std::string& path, bool fifo)
{
    if (!fifo)
        return ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    for (;;) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            return fd;
        }
        if (errno != ENXIO && errno != EINTR)
            return -1;
        if (CancelSignals::Requested())
            CancelSignals::DieOfSignal();
        ::usleep(20 * 1000);
    }
}

}  // namespace

AtomicFile::AtomicFile(std::string target, std::string place, std::string temp, int fd)
    : fTarget(std::move(target)), fPlace(std::move(place)), fTemp(std::move(temp)), fFd(fd)
{
    if (!fTemp.empty())
        CancelSignals::SetTemporaryFile(fTemp.c_str());
}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : fTarget(std::move(other.fTarget)),
      fPlace(std::move(other.fPlace)),
      fTemp(std::move(other.fTemp)),
      fFd(other.fFd),
      fDone(other.fDone)
{
    other.fFd = -1;
    other.fDone = true;
    if (!fDone && !fTemp.empty())
        CancelSignals::SetTemporaryFile(fTemp.c_str());
}

AtomicFile::~AtomicFile()
{
    Discard();
}

Result<AtomicFile> AtomicFile::Create(const std::string& target, Devices devices)
{
    // stat and open follow the links themselves, /proc's fd links included;
    // FollowLinks is only for finding the folder of a file to replace.
    struct stat st{};
    if (::stat(target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return Fail(EX_CANTCREAT, target + ": is a folder");
        if (devices == Devices::WriteInto && IsStream(st.st_mode)) {
            // No O_CREAT or O_TRUNC: should the name have become a regular
            // file meanwhile, opening it changes nothing and it is replaced
            // below like any other.
            int fd = OpenStream(target, S_ISFIFO(st.st_mode));
            if (fd < 0)
                return Fail(EX_CANTCREAT, target + ": cannot open: " + std::strerror(errno));
            if (::fstat(fd, &st) == 0 && IsStream(st.st_mode))
                return AtomicFile(target, target, "", fd);
            ::close(fd);
            if (::stat(target.c_str(), &st) != 0)
                st = {};
        }
        if (st.st_mode != 0 && !S_ISREG(st.st_mode))
            return Fail(EX_CANTCREAT, target + ": is " + std::string(KindOf(st.st_mode)) +
                                          ", not a regular file; it is left alone");
    }
    Result<std::string> place = FollowLinks(target);
    if (!place)
        return place.failure();
    const std::string folder = FolderOf(*place);
    // The temporary name always fits, so only the rename would find this,
    // after all the work.
    if (BaseOf(*place).size() > NameLimit(folder))
        return Fail(EX_CANTCREAT, target + ": cannot create: " + std::strerror(ENAMETOOLONG));
    std::string pattern = TemporaryPattern(folder, BaseOf(*place));
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    int fd = ::mkostemp(buffer.data(), O_CLOEXEC);
    if (fd < 0)
        return Fail(EX_CANTCREAT, target + ": cannot create the output file in " + folder + ": " +
                                      std::strerror(errno));
    return AtomicFile(target, *place, std::string(buffer.data()), fd);
}

void AtomicFile::Discard()
{
    if (fDone)
        return;
    fDone = true;
    if (fFd >= 0)
        ::close(fFd);
    fFd = -1;
    if (!fTemp.empty()) {
        ::unlink(fTemp.c_str());
        CancelSignals::SetTemporaryFile(nullptr);
    }
}

Result<void> AtomicFile::Commit()
{
    auto failWith = [this](const char* what) {
        const int e = errno;
        Discard();
        return Fail(EX_IOERR, fTarget + ": " + what + ": " + std::strerror(e));
    };
    if (fTemp.empty()) {
        // A device or FIFO: the bytes are already where they go.
        const int fd = fFd;
        fFd = -1;
        fDone = true;
        if (::close(fd) != 0)
            return failWith("cannot close");
        return Ok();
    }
    // A new file gets the mode a plain create would give it; a replaced
    // one keeps its own.
    mode_t mode;
    struct stat st{};
    if (::stat(fPlace.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    if (::fchmod(fFd, mode) != 0)
        return failWith("cannot set the file mode");
    if (::fsync(fFd) != 0)
        return failWith("cannot flush to disk");
    if (::close(fFd) != 0) {
        fFd = -1;
        return failWith("cannot close");
    }
    fFd = -1;
    if (::rename(fTemp.c_str(), fPlace.c_str()) != 0)
        return failWith("cannot rename the finished file into place");
    fDone = true;
    CancelSignals::SetTemporaryFile(nullptr);
    int dir = ::open(FolderOf(fPlace).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return Ok();
}
