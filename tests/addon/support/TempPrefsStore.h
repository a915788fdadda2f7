#pragma once
// TempPrefsStore: a private preferences store for one test.

#include <string>

// Points LIBPREFS_DB at a database file in a fresh temporary folder for the
// object's lifetime, so that a test never reads what another one stored.
// The folder and file are removed at destruction; the previous value of the
// variable comes back.
class TempPrefsStore {
public:
    TempPrefsStore();
    ~TempPrefsStore();
    TempPrefsStore(const TempPrefsStore&) = delete;
    TempPrefsStore& operator=(const TempPrefsStore&) = delete;

    const std::string& Path() const { return fPath; }
    const std::string& Folder() const { return fFolder; }

private:
    std::string fFolder;
    std::string fPath;
    std::string fPrevious;
    bool fHadPrevious = false;
};
