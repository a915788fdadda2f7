#include "AtomicFile.h"

#include "CancelSignals.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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

}  // namespace

AtomicFile::AtomicFile(std::string target, std::string temp, int fd)
    : fTarget(std::move(target)), fTemp(std::move(temp)), fFd(fd)
{
    CancelSignals::SetTemporaryFile(fTemp.c_str());
}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : fTarget(std::move(other.fTarget)), fTemp(std::move(other.fTemp)), fFd(other.fFd), fDone(other.fDone)
{
    other.fFd = -1;
    other.fDone = true;
    if (!fDone)
        CancelSignals::SetTemporaryFile(fTemp.c_str());
}

AtomicFile::~AtomicFile()
{
    Discard();
}

Result<AtomicFile> AtomicFile::Create(const std::string& target)
{
    struct stat st{};
    if (::stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return Fail(EX_CANTCREAT, target + ": is a folder");
    const std::string folder = FolderOf(target);
    std::string pattern = folder + "/." + BaseOf(target) + ".nubrel-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    int fd = ::mkostemp(buffer.data(), O_CLOEXEC);
    if (fd < 0)
        return Fail(EX_CANTCREAT, target + ": cannot create the output file in " + folder + ": " +
                                      std::strerror(errno));
    return AtomicFile(target, std::string(buffer.data()), fd);
}

void AtomicFile::Discard()
{
    if (fDone)
        return;
    fDone = true;
    if (fFd >= 0)
        ::close(fFd);
    fFd = -1;
    ::unlink(fTemp.c_str());
    CancelSignals::SetTemporaryFile(nullptr);
}

Result<void> AtomicFile::Commit()
{
    auto failWith = [this](const char* what) {
        const int e = errno;
        Discard();
        return Fail(EX_IOERR, fTarget + ": " + what + ": " + std::strerror(e));
    };
    // A new file gets the mode a plain create would give it; a replaced
    // one keeps its own.
    mode_t mode;
    struct stat st{};
    if (::stat(fTarget.c_str(), &st) == 0) {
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
    if (::rename(fTemp.c_str(), fTarget.c_str()) != 0)
        return failWith("cannot rename the finished file into place");
    fDone = true;
    CancelSignals::SetTemporaryFile(nullptr);
    int dir = ::open(FolderOf(fTarget).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return Ok();
}
