/*
 * Claims a numbered lock file for this window and fits a remembered frame to the screen. The
 * constructor tries the slots from 0 upwards and keeps the descriptor of the first it can lock;
 * that open descriptor is the claim, and closing it gives the slot up. If nothing can be locked,
 * the index stays 0 and no descriptor is held.
 */
#include "WindowSlot.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The folder of the lock files, made if missing; empty when it is not a
// folder of this user's alone.
std::string LockFolder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string folder = runtime && *runtime ? std::string(runtime) + "/nubrel-gui"
                                             : "/tmp/nubrel-gui-" + std::to_string(::getuid());
    ::mkdir(folder.c_str(), 0700);
    // The mkdir result is ignored since the folder usually exists; this check decides. lstat does
    // not follow a symbolic link, and a mode such as 0750 is refused.
    struct stat st{};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
        (st.st_mode & 077) != 0)
        return "";
    return folder;
}

}  // namespace

WindowSlot::WindowSlot()
{
    const std::string folder = LockFolder();
    if (folder.empty())
        return;
    for (int i = 0; i < kSlots; ++i) {
        const std::string path = folder + "/slot-" + std::to_string(i);
        // A flock lasts while any copy of the descriptor is open, so O_CLOEXEC keeps an executed
        // child from holding the slot on.
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            return;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            fIndex = i;
            fFd = fd;
            return;
        }
        ::close(fd);
    }
}

BRect WindowSlot::FitToScreen(BRect frame, BRect screen)
{
    if (!screen.IsValid())
        return frame;
    // The title bar the window manager adds sits above the frame.
    constexpr float kTitle = 32;
    constexpr float kEdge = 8;
    const float width = std::min(frame.Width(), screen.Width() - 2 * kEdge);
    const float height = std::min(frame.Height(), screen.Height() - kTitle - kEdge);
    // On a screen from 0 to 1919, a frame 800 wide at left 1500 moves to 1919 - 8 - 800 = 1111.
    float left = std::min(frame.left, screen.right - kEdge - width);
    float top = std::min(frame.top, screen.bottom - kEdge - height);
    left = std::max(left, screen.left + kEdge);
    top = std::max(top, screen.top + kTitle);
    return BRect(left, top, left + width, top + height);
}

WindowSlot::~WindowSlot()
{
    if (fFd >= 0)
        ::close(fFd);
}
