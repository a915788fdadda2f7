#include "HostCore.h"

#include "EffectHost.h"
#include "PictureFiles.h"
#include "PrefsStore.h"
#include "Picture.h"

#include <app/MessageQueue.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <mutex>
#include <sys/stat.h>

namespace {

std::string ModuleFolder()
{
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&ModuleFolder), &info) == 0 || !info.dli_fname)
        return ".";
    std::string path(info.dli_fname);
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

bool IsFile(const std::string& path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

Result<std::unique_ptr<AddOn>> FindAddOn()
{
    const char* env = std::getenv("NUBREL_ADDON_PATH");
    if (!env || !*env) {
        const std::string here = ModuleFolder();
        for (const char* relative : {NUBREL_ADDON_FROM_MODULE_BUILD, NUBREL_ADDON_FROM_MODULE_INSTALL}) {
            std::string candidate = here + "/" + relative + "/" + AddOn::kFileName;
            if (IsFile(candidate)) {
                char resolved[PATH_MAX];
                return AddOn::Load(::realpath(candidate.c_str(), resolved) ? std::string(resolved) : candidate);
            }
        }
    }
    return FindAddOn(AddOnSearch{});
}

// While the add-on runs, its diagnostic lines go nowhere: C's stdout is
// swapped for /dev/null, leaving the descriptor (and so Python's own
// output) alone.
class QuietStdout {
public:
    QuietStdout()
    {
        std::fflush(stdout);
        fNull = std::fopen("/dev/null", "we");
        if (fNull) {
            fSaved = stdout;
            stdout = fNull;
        }
    }
    ~QuietStdout()
    {
        if (fNull) {
            stdout = fSaved;
            std::fclose(fNull);
        }
    }

private:
    FILE* fNull = nullptr;
    FILE* fSaved = nullptr;
};

std::atomic<double> gLastEffectSeconds{0};

// ".png, .jpg, .jpeg, ...": every extension of the formats, for messages.
std::string ExtensionList()
{
    std::string list;
    for (const PictureFormatInfo& info : PictureFormats()) {
        const std::string extensions = info.extensions;
        for (size_t at = 0; at < extensions.size();) {
            const size_t end = std::min(extensions.find(' ', at), extensions.size());
            list += (list.empty() ? "." : ", .") + extensions.substr(at, end - at);
            at = end + 1;
        }
    }
    return list;
}

}  // namespace

double LastEffectSeconds()
{
    return gLastEffectSeconds.load();
}

Result<const LoadedAddOn*> TheAddOn()
{
    static std::mutex lock;
    static std::optional<Result<LoadedAddOn*>> loaded;
    std::lock_guard<std::mutex> guard(lock);
    if (!loaded) {
        Result<std::unique_ptr<AddOn>> addOn = FindAddOn();
        if (!addOn) {
            loaded.emplace(addOn.failure());
        } else {
            Result<Settings> settings = Settings::FromAddOn(**addOn);
            if (!settings)
                loaded.emplace(settings.failure());
            else
                // Kept for the life of the process: the module may be used
                // until the interpreter ends.
                loaded.emplace(new LoadedAddOn{std::move(*addOn), std::move(*settings)});
        }
    }
    if (!*loaded)
        return loaded->failure();
    return static_cast<const LoadedAddOn*>(loaded->value());
}

Result<std::vector<ResolvedSetting>> ResolveSettings(const LoadedAddOn& loaded,
                                                     const std::vector<std::pair<std::string, int32>>& given)
{
    std::unique_ptr<PrefsStore> store;
    if (auto opened = PrefsStore::Open(loaded.settings.SetName()))
        store = std::move(*opened);
    std::vector<ResolvedSetting> resolved = loaded.settings.Resolve(given, store.get());
    store.reset();
    if (Result<void> stored = Settings::CheckStored(resolved); !stored)
        return stored.failure();
    return resolved;
}

Result<WorkEnd> RunOnPicture(const LoadedAddOn& loaded, Picture& picture, const PictureRequest& request,
                             BInvoker* progress, BMessageQueue* cancel)
{
    Result<std::vector<ResolvedSetting>> resolved = ResolveSettings(loaded, request.given);
    if (!resolved)
        return resolved.failure();
    RunSpec spec = MakeRunSpec(*resolved, request.seed);
    if (request.select) {
        const auto& e = *request.select;
        spec.selection = Selection{e[0], e[1], e[2], e[3]};
    }
    RunOutcome outcome;
    {
        // The run's own descriptor diversion would swallow Python's output
        // too (the progress callback prints while the run goes on).
        QuietStdout quiet;
        outcome = RunEffect(*loaded.addOn, picture, spec, progress, cancel);
    }
    if (outcome.effectStart != 0)
        gLastEffectSeconds.store(double(outcome.effectEnd - outcome.effectStart) / 1e6);
    switch (outcome.state) {
    case RunState::Done: return WorkEnd::Done;
    case RunState::Cancelled: return WorkEnd::Cancelled;
    case RunState::Failed: break;
    }
    return outcome.failure;
}

const char* WriteOptionName(WriteOption option)
{
    switch (option) {
    case WriteOption::Quality: return "quality";
    case WriteOption::Lossless: return "lossless";
    case WriteOption::Compression: return "compression";
    case WriteOption::PngLevel: return "png_level";
    }
    return "";
}

namespace {

// The format to write and its options, with the command's checks: a name
// that tells a format wins, and format= must agree with it.
Result<WriteOptions> WriteOptionsFor(const FileRequest& request)
{
    WriteOptions write;
    const std::optional<PictureFormat> named = FormatFromName(request.dst);
    if (request.format && named && *named != *request.format)
        return Fail(EX_USAGE, "format=\"" + std::string(FormatInfo(*request.format).option) + "\" contradicts the name " +
                                  request.dst + " (a " + FormatInfo(*named).name + " name); change one of them");
    if (named)
        write.format = *named;
    else if (request.format)
        write.format = *request.format;
    else
        return Fail(EX_USAGE, request.dst + ": cannot tell the output format from the name (use " + ExtensionList() +
                                  ", or format=)");
    auto given = [&](WriteOption option) {
        switch (option) {
        case WriteOption::Quality: return request.quality.has_value();
        case WriteOption::Lossless: return request.lossless;
        case WriteOption::Compression: return request.compression.has_value();
        case WriteOption::PngLevel: return request.pngLevel.has_value();
        }
        return false;
    };
    for (WriteOption option : kFileWriteOptions)
        if (given(option) && !FormatTakes(write.format, option))
            return Fail(EX_USAGE, request.dst + ": " + WriteOptionName(option) + " does nothing for " +
                                      FormatInfo(write.format).name + " output (it is for " + FormatsForText(option) +
                                      ")");
    write.quality = request.quality.value_or(write.quality);
    write.lossless = request.lossless;
    write.tiffCompression = request.compression.value_or(write.tiffCompression);
    write.pngLevel = request.pngLevel.value_or(write.pngLevel);
    return write;
}

}  // namespace

Result<WorkEnd> RunOnFile(const LoadedAddOn& loaded, const FileRequest& request, const RunControls& controls)
{
    Result<WriteOptions> checked = WriteOptionsFor(request);
    if (!checked)
        return checked.failure();
    WriteOptions write = *checked;
    write.threads = request.threads;
    write.cancel = controls.cancelled;
    // "-" is a file of that name here, never standard input or output.
    auto plain = [](const std::string& path) { return path == "-" ? std::string("./-") : path; };
    Result<PictureInput> input = OpenPictureInput(plain(request.src));
    if (!input)
        return input.failure();
    // Made before the work, so that a folder that cannot be written to
    // fails at once.
    Result<PictureOutput> output = PictureOutput::Create(plain(request.dst));
    if (!output)
        return output.failure();
    DecodeLimits limits;
    limits.maxPixels = request.maxPixels;
    Result<DecodedPicture> decoded = DecodeInput(*input, limits);
    if (!decoded)
        return decoded.failure();
    Result<WorkEnd> ran = RunOnPicture(loaded, *decoded->picture, request.run, controls.progress, controls.cancel);
    if (!ran || *ran == WorkEnd::Cancelled)
        return ran;
    if (controls.beforeCommit && !controls.beforeCommit())
        return WorkEnd::Cancelled;
    std::vector<std::string> notes;
    Result<void> written = output->Write(*decoded->picture, write, &notes);
    if (written.IsCancelled())
        return WorkEnd::Cancelled;
    if (!written.ok())
        return written.failure();
    return WorkEnd::Done;
}
