/*
 * Opens the add-on once for the process and runs the effect on rows of bytes. WeaveHost and
 * WeaveRows both take gLock and then go through OpenLocked, which keeps the host or the failure of
 * the first try. WeaveRows checks the values, copies the rows into a Picture, runs the effect
 * there and copies the result back.
 */
#include "WeaveRun.h"

#include "AddOnPlace.h"
#include "LayerPixels.h"
#include "Picture.h"

#include <dlfcn.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace {

std::mutex gLock;  // one run at a time, and the host's opening

// The folder of this module's own file, its links followed.
std::string ModuleFolder()
{
    // The address of a function in this module makes dladdr name the module's file and not the
    // program that loaded it.
    Dl_info info{};
    if (!::dladdr(reinterpret_cast<void*>(&ModuleFolder), &info) || !info.dli_fname)
        return ".";
    char resolved[PATH_MAX];
    const std::string path = ::realpath(info.dli_fname, resolved) ? resolved : info.dli_fname;
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

// The caller must hold gLock, which guards both statics. The host is not replaced once set, so the
// pointer stays good after the lock is released.
Result<const EffectHost*> OpenLocked()
{
    static std::unique_ptr<EffectHost> host;
    static std::string failure;
    if (host)
        return host.get();
    // A failure is kept too: later calls repeat its message without a new search, so an add-on
    // installed meanwhile is found only by a new process.
    if (!failure.empty())
        return Fail(EX_UNAVAILABLE, failure);
    Result<std::unique_ptr<EffectHost>> opened = OpenAddOnFor(
        SearchAround(ModuleFolder(), {NUBREL_GEGL_ADDON_BUILD, NUBREL_GEGL_ADDON_INSTALL}),
        "the GEGL operation nubrel:weave", "GIMP (or gegl)");
    if (!opened) {
        failure = opened.failure().message;
        return opened.failure();
    }
    host = std::move(*opened);
    return host.get();
}

}  // namespace

Result<const EffectHost*> WeaveHost()
{
    std::lock_guard lock(gLock);
    return OpenLocked();
}

Result<void> WeaveRows(uint8_t* rows, size_t stride, int32 width, int32 height, int channels,
                       const std::vector<std::pair<std::string, int32>>& values, uint32 seed)
{
    std::lock_guard lock(gLock);
    // Not WeaveHost, which would lock gLock a second time on this thread; std::mutex does not
    // allow that.
    Result<const EffectHost*> host = OpenLocked();
    if (!host)
        return host.failure();
    std::vector<std::pair<std::string, long long>> given(values.begin(), values.end());
    Result<std::vector<std::pair<std::string, int32>>> checked = (*host)->CheckGiven(given);
    if (!checked)
        return checked.failure();
    const std::optional<PixelKind> kind = KindForChannels(channels);
    if (!kind)
        return Fail(EX_SOFTWARE, std::to_string(channels) + " channels a pixel: not a format the effect takes");
    Picture picture(width, height, *kind);
    if (!picture.IsValid())
        return Fail(EX_OSERR, "not enough memory for the " + std::to_string(width) + " x " + std::to_string(height) +
                                  " picture");
    LayerRowsToPicture(rows, stride, 0, 0, width, height, picture);
    RunSpec spec = (*host)->MakeHeldSpec(*checked, seed);
    spec.stdoutTo = RunStdout::Discard;
    RunOutcome outcome = (*host)->Run(picture, spec);
    if (outcome.state != RunState::Done)
        return Fail(EX_SOFTWARE, outcome.failure.message.empty() ? "the run was cancelled" : outcome.failure.message);
    // The only write to rows, after the last possible failure, so a caller that gets a failure
    // still has its input.
    PictureToLayerRows(picture, 0, 0, width, height, rows, stride);
    return Ok();
}
