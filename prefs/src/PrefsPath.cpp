/*
 * Works out from the environment which database file to use, and makes the folders above it.
 * Resolving a path creates nothing on disk; that is left to CreateParentFolders, so a caller can
 * look for a file without leaving folders behind.
 */
#include "PrefsPath.h"

#include "PrefsError.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace prefs {

namespace {

// Returns an absolute path, or an empty string when neither source gives one.
std::string HomeFolder()
{
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/')
        return home;
    // No usable HOME (a daemon, a stripped environment): ask the user database.
    long bufferSize = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system states no limit, hence the fallback size. The strings in
    // the entry point into this buffer, so the result must be copied out before it goes.
    std::vector<char> buffer(bufferSize > 0 ? size_t(bufferSize) : 16384);
    struct passwd entry;
    struct passwd* result = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 &&
        result != nullptr && result->pw_dir != nullptr && result->pw_dir[0] == '/')
        return result->pw_dir;
    return std::string();
}

}  // namespace

// Errors not listed, such as ENOSPC, become B_IO_ERROR.
status_t StatusFromErrno(int error)
{
    switch (error) {
        case EACCES:
        case EPERM:
        case EROFS:
            return B_PERMISSION_DENIED;
        case ENOMEM:
            return B_NO_MEMORY;
        case ENOTDIR:
        case EISDIR:
            return B_BAD_TYPE;
        case ENOENT:
            return B_NAME_NOT_FOUND;
        default:
            return B_IO_ERROR;
    }
}

status_t ResolveDatabasePath(std::string* path)
{
    const char* explicitPath = std::getenv("LIBPREFS_DB");
    // An empty variable counts as unset. Any other value is taken as it stands, even a relative
    // path.
    if (explicitPath != nullptr && explicitPath[0] != '\0') {
        *path = explicitPath;
        return B_OK;
    }
    std::string config;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && xdg[0] == '/') {
        config = xdg;
    } else {
        std::string home = HomeFolder();
        if (home.empty())
            return Fail(B_NAME_NOT_FOUND,
                        "no preferences folder: neither LIBPREFS_DB, XDG_CONFIG_HOME nor a home "
                        "folder is known");
        config = home + "/.config";
    }
    *path = config + "/libprefs/prefs.sqlite";
    return B_OK;
}

status_t CreateParentFolders(const std::string& path)
{
    size_t end = path.find_last_of('/');
    if (end == std::string::npos || end == 0)
        return B_OK;  // in the current folder or the root
    std::string folder = path.substr(0, end);
    struct stat info;
    if (stat(folder.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode))
            return B_OK;
        return Fail(B_BAD_TYPE, folder + ": not a folder, so it cannot hold " + path);
    }
    // Walk down from the top, creating what is missing; EEXIST covers another
    // process creating the same folder at the same moment.
    for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        // For /a/b/c.sqlite the folder is /a/b: the first pass makes /a, and the last, with no
        // slash left, makes /a/b.
        std::string part = folder.substr(0, slash);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            // Copied at once, since building the message may change errno.
            int error = errno;
            return Fail(StatusFromErrno(error),
                        part + ": cannot create the preferences folder: " + std::strerror(error));
        }
        if (slash == std::string::npos)
            break;
    }
    // mkdir also reports EEXIST for a plain file of that name, so only this check shows that a
    // folder is really there.
    if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return Fail(B_BAD_TYPE, folder + ": not a folder, so it cannot hold " + path);
    return B_OK;
}

}  // namespace prefs
