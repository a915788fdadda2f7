/*
 * Saves the old LIBPREFS_DB before replacing it and restores it before deleting the folder, so
 * overlapping objects must end in reverse order of creation.
 */
#include "support/TempPrefsStore.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>

TempPrefsStore::TempPrefsStore()
{
    if (const char* previous = std::getenv("LIBPREFS_DB")) {
        fHadPrevious = true;
        fPrevious = previous;
    }
    char pattern[] = "/tmp/nubrel-prefs-XXXXXX";
    if (!mkdtemp(pattern))
        throw std::runtime_error("mkdtemp failed");
    fFolder = pattern;
    fPath = fFolder + "/prefs.sqlite";
    setenv("LIBPREFS_DB", fPath.c_str(), 1);
}

TempPrefsStore::~TempPrefsStore()
{
    if (fHadPrevious)
        setenv("LIBPREFS_DB", fPrevious.c_str(), 1);
    else
        unsetenv("LIBPREFS_DB");
    // The error_code overload reports a failed removal instead of throwing from the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(fFolder, ignored);
}
