/*
 * Runs the effect for the Python module, either on a picture in memory or from one file to
 * another. TheHost opens the effect host, which the other calls take as an argument. RunOnFile
 * checks the write options, opens both ends, decodes, passes the picture to RunOnPicture and
 * writes that same picture out, so the run works in place. Failures travel as Result values, and
 * the first one ends the call. The effect's last running time is shared by the whole process.
 */
#include "HostCore.h"

#include "Metadata.h"
#include "Orientation.h"

#include "PictureFiles.h"
#include "Picture.h"

#include <app/MessageQueue.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <dlfcn.h>
#include <mutex>

namespace {

// Asks the loader which shared object contains this very function, which gives the module's folder
// and not the interpreter's. "/a/b/m.so" gives "/a/b"; a bare "m.so", or a failed lookup, gives
// ".".
std::string ModuleFolder()
{
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&ModuleFolder), &info) == 0 || !info.dli_fname)
        return ".";
    std::string path(info.dli_fname);
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

// The module's candidates: the add-on folder of the build tree and of the
// installed tree, relative to the module's own file (named by their real
// paths), then the one beside the interpreter.
AddOnSearch ModuleSearch()
{
    const std::string here = ModuleFolder();
    AddOnSearch search;
    for (const char* relative : {NUBREL_ADDON_FROM_MODULE_BUILD, NUBREL_ADDON_FROM_MODULE_INSTALL})
        search.folders.push_back(here + "/" + relative);
    search.folders.push_back(AddOnSearch::BesideBinary());
    search.realPath = true;
    return search;
}

// While the add-on runs, its diagnostic lines go nowhere: C's stdout is
// swapped for /dev/null, leaving the descriptor (and so Python's own
// output) alone.
class QuietStdout {
public:
    QuietStdout()
    {
        // Text already buffered goes out before the swap, ahead of whatever is printed after it.
        std::fflush(stdout);
        // The "e" closes the descriptor on exec, so child processes do not inherit it. If the open
        // fails, fNull stays null, the run is simply not muted and the destructor has nothing to
        // undo.
        fNull = std::fopen("/dev/null", "we");
        if (fNull) {
            fSaved = stdout;
            stdout = fNull;
        }
    }
    ~QuietStdout()
    {
        if (fNull) {
            // Put back before the close, so that stdout never points to a closed stream.
            stdout = fSaved;
            std::fclose(fNull);
        }
    }

private:
    FILE* fNull = nullptr;
    FILE* fSaved = nullptr;
};

// Atomic because a run may finish on one thread while another reads the value. It is 0 until a run
// records a time, and the latest to finish overwrites it.
std::atomic<double> gLastEffectSeconds{0};

}  // namespace

double LastEffectSeconds()
{
    return gLastEffectSeconds.load();
}

Result<const EffectHost*> TheHost()
{
    static std::mutex lock;
    // The optional tells whether opening was tried, the Result inside how it went. A failure is
    // kept like a success: later calls return it again without a new attempt. The lock makes
    // simultaneous first callers share one attempt.
    static std::optional<Result<EffectHost*>> opened;
    std::lock_guard<std::mutex> guard(lock);
    if (!opened) {
        Result<std::unique_ptr<EffectHost>> host = EffectHost::Open(ModuleSearch());
        if (!host)
            opened.emplace(host.failure());
        else
            // Kept for the life of the process: the module may be used until
            // the interpreter ends.
            opened.emplace(host->release());
    }
    if (!*opened)
        return opened->failure();
    return static_cast<const EffectHost*>(opened->value());
}

Result<std::vector<ResolvedSetting>> ResolveSettings(const EffectHost& host,
                                                     const std::vector<std::pair<std::string, int32>>& given,
                                                     const std::vector<std::pair<std::string, int32>>& preset)
{
    ResolvedRun run = host.Resolve(given, preset);
    if (!run.stored)
        return run.stored.failure();
    return std::move(run.settings);
}

Result<void> RunOnPicture(const EffectHost& host, Picture& picture, const PictureRequest& request,
                          BInvoker* progress, BMessageQueue* cancel)
{
    ResolvedRun run = host.Resolve(request.given, request.preset);
    if (!run.stored)
        return run.stored.failure();
    // MakeSpec fills in the whole spec first and the request then overrides parts of it: a thread
    // count of 0 or less, or no selection, leaves MakeSpec's own choice.
    RunSpec spec = host.MakeSpec(run, request.seed);
    if (request.threads > 0)
        spec.threads = request.threads;
    if (request.select) {
        const auto& e = *request.select;
        spec.selection = Selection{e[0], e[1], e[2], e[3]};
    }
    // Declared outside the block so that it outlives quiet, whose destructor gives stdout back as
    // soon as the run returns.
    RunOutcome outcome;
    {
        // The run's own descriptor diversion would swallow Python's output
        // too (the progress callback prints while the run goes on).
        QuietStdout quiet;
        outcome = host.Run(picture, spec, progress, cancel);
    }
    // A start of 0 means no effect time was recorded, and the previous figure stays. Otherwise the
    // difference is scaled to seconds: 1500000 becomes 1.5.
    if (outcome.effectStart != 0)
        gLastEffectSeconds.store(double(outcome.effectEnd - outcome.effectStart) / 1e6);
    // Appended before the state is looked at, so a cancelled or failed run delivers its notes as
    // well.
    if (request.notes)
        request.notes->insert(request.notes->end(), outcome.notes.begin(), outcome.notes.end());
    switch (outcome.state) {
    case RunState::Done: return Ok();
    case RunState::Cancelled: return Failure::Cancelled();
    case RunState::Failed: break;
    }
    return outcome.failure;
}

const char* WriteOptionName(WriteOption option)
{
    // These are the spellings that the error messages of WriteOptionsFor show to the Python
    // caller.
    switch (option) {
    case WriteOption::Quality: return "quality";
    case WriteOption::Lossless: return "lossless";
    case WriteOption::Compression: return "compression";
    case WriteOption::PngLevel: return "png_level";
    case WriteOption::Effort: return "effort";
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
    // Only a real contradiction fails; a format that repeats what the name already says is
    // accepted.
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
    // lossless is a plain bool, so an explicit false counts as not given; the others are
    // optionals, for which any value counts.
    auto given = [&](WriteOption option) {
        switch (option) {
        case WriteOption::Quality: return request.quality.has_value();
        case WriteOption::Lossless: return request.lossless;
        case WriteOption::Compression: return request.compression.has_value();
        case WriteOption::PngLevel: return request.pngLevel.has_value();
        case WriteOption::Effort: return request.effort.has_value();
        }
        return false;
    };
    // Needs a test of its own, because the loop below looks at one option at a time and would not
    // notice the pair.
    if (request.effort && request.pngLevel)
        return Fail(EX_USAGE, request.dst + ": effort and png_level both set PNG's level; give one of them (effort "
                                            "is for PNG and lossless WebP)");
    // An option that would have no effect on the chosen format is refused, not silently ignored.
    for (WriteOption option : kFileWriteOptions) {
        if (!given(option) || FormatTakes(write.format, option, request.lossless))
            continue;
        const bool lossy = FormatTakes(write.format, option);  // it wants lossless
        return Fail(EX_USAGE, request.dst + ": " + WriteOptionName(option) + " does nothing for " +
                                  (lossy ? "lossy " : "") + FormatInfo(write.format).name + " output (it is for " +
                                  FormatsForText(option) + ")");
    }
    write.quality = request.quality.value_or(write.quality);
    // Lets the writer tell a quality the caller asked for from a default that happens to be equal.
    write.qualityGiven = request.quality.has_value();
    write.lossless = request.lossless;
    write.effort = request.effort;
    write.tiffCompression = request.compression.value_or(write.tiffCompression);
    write.pngLevel = request.pngLevel.value_or(write.pngLevel);
    return write;
}

}  // namespace

Result<void> RunOnFile(const EffectHost& host, const FileRequest& request, const RunControls& controls)
{
    // Judged before any file is touched, so a bad combination of options leaves no output behind.
    Result<WriteOptions> checked = WriteOptionsFor(request);
    if (!checked)
        return checked.failure();
    WriteOptions write = *checked;
    write.threads = request.run.threads;
    // The writer watches controls.cancelled, while the run further down takes the message queue in
    // controls.cancel.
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
    // Done while the metadata is still whole, so ahead of StripMetadata, and before the run, so
    // that the effect and the selection's coordinates apply to the picture after turning.
    if (request.autoOrient)
        if (Result<void> upright = AutoOrient(*decoded, input->name); !upright)
            return upright;
    if (request.strip)
        StripMetadata(decoded->metadata);
    Result<void> ran = RunOnPicture(host, *decoded->picture, request.run, controls.progress, controls.cancel);
    if (!ran)
        return ran;
    // The last chance to stop: a false answer returns Cancelled before Write is called. With no
    // callback set, writing goes ahead.
    if (controls.beforeCommit && !controls.beforeCommit())
        return Failure::Cancelled();
    std::vector<std::string> notes;
    Result<void> written = output->Write(*decoded->picture, write, &notes, &decoded->metadata);
    if (!written.ok())
        return written.failure();
    return Ok();
}
