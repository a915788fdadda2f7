#pragma once
// Helpers for the host tests: a scratch folder, running bin/nubrel and
// collecting what it says, and writing and reading small pictures.

#include "Picture.h"
#include "support/PictureCompare.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// A fresh folder under the system's temporary folder, removed with its
// contents when the object goes.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    const std::string& Path() const { return fPath; }
    std::string operator/(const std::string& name) const { return fPath + "/" + name; }
    std::vector<std::string> Entries() const;

private:
    std::string fPath;
};

struct RunResult {
    int exitCode = -1;  // when it exited
    int signal = 0;     // when a signal ended it
    std::string out;
    std::string err;
};

// Runs bin/nubrel with args. env entries ("NAME=value") are added to the
// environment; stdinPath, if not empty, is opened as standard input.
// onErrLine, if set, sees each line of standard error as it arrives, with
// the child's pid (to send it signals).
// In a forked child: puts `env` into the environment and becomes the
// command with `args` (exit 127 when it cannot be run).
[[noreturn]] void ExecNubrel(const std::vector<std::string>& args, const std::vector<std::string>& env);

RunResult RunNubrel(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                    const std::string& stdinPath = "",
                    const std::function<void(const std::string&, int pid)>& onErrLine = {});

// Every test gets its own preferences database inside dir.
std::vector<std::string> PrefsEnv(const ScratchDir& dir);

// Small pictures with pseudo-random pixels (fixed by seed).
std::unique_ptr<Picture> MakePicture(int32 width, int32 height, PixelKind kind, uint32_t seed);
void WritePng(const Picture& picture, const std::string& path);
std::unique_ptr<Picture> ReadPicture(const std::string& path);
std::string ReadFile(const std::string& path);

// A JPEG written straight with libjpeg, every row the same: for colour
// spaces, markers and modes our own encoder never writes. colourSpace is
// libjpeg's J_COLOR_SPACE; quality 0 keeps libjpeg's default; icc, when
// not empty, is embedded; row holds width * components samples.
struct JpegFixture {
    int width = 0, height = 0, components = 0;
    int colourSpace = 0;
    bool progressive = false;
    int quality = 0;
    std::vector<uint8_t> icc;
    std::vector<uint8_t> row;
};
std::string JpegFixtureBytes(const JpegFixture& fixture);
void WriteFile(const std::string& path, const std::string& bytes);
bool Exists(const std::string& path);
// The names in a folder, sorted, without the preferences database's files.
std::vector<std::string> ListDir(const std::string& path);
bool AddOnBuilt();

// Holds the preferences file's exclusive lock (readers kept out too), as
// another program in the middle of a write, until the object goes.
class HeldStore {
public:
    explicit HeldStore(const std::string& path);
    ~HeldStore();
    HeldStore(const HeldStore&) = delete;
    HeldStore& operator=(const HeldStore&) = delete;
    bool Locked() const { return fLocked; }

private:
    int fPid = -1;
    int fHold = -1;
    bool fLocked = false;
};
