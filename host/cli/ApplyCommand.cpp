/*
 * Applies the add-on's effect to one picture, or plans many such runs and hands them to a
 * BatchRunner. RunApply picks between the two, and the batch calls back into RunApplyOne for its
 * items. A single run checks the target and settles its plan before it decodes, then resolves the
 * settings, runs the effect and writes the result. Failures travel up as Result values until
 * Report turns them into an exit status, while a cancel leaves through DieCancelled and does not
 * come back. The stages share one progress line and the process-wide CancelSignals state.
 */
#include "ApplyCommand.h"

#include "AddOnOutput.h"
#include "BatchRunner.h"
#include "CancelSignals.h"
#include "CommandTable.h"
#include "EffectHost.h"
#include "Messages.h"
#include "Metadata.h"
#include "Orientation.h"
#include "OutputPlan.h"
#include "PictureFiles.h"
#include "ProgressLine.h"
#include "ProgressLooper.h"
#include "WholeNumber.h"

#include <app/MessageQueue.h>
#include <kernel/OS.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int Report(const Failure& failure)
{
    PrintError(failure.message);
    return failure.exitCode;
}

// Removes the output's temporary file and ends the process by the signal
// that cancelled it; name is the input the run was for.
[[noreturn]] void DieCancelled(PictureOutput& output, ProgressLine& progress, const std::string& name)
{
    // The process ends inside this function, so destructors in the callers do not run; the
    // progress line and the temporary file must be dealt with here, before the signal.
    progress.Finish(ProgressLine::End::Cancelled);
    PrintError(name + ": cancelled; nothing written");
    output.Discard();
    CancelSignals::DieOfSignal();
}

// Closes the progress line before the message is printed, so the error does not run into it.
int Report(const Failure& failure, ProgressLine& progress)
{
    progress.Finish(ProgressLine::End::Failed);
    return Report(failure);
}

// "photo" for "dir/photo.jpg".
std::string StemOf(const std::string& path)
{
    const std::string name = BaseName(path);
    // Only the last dot counts, so "a.tar.gz" gives "a.tar". A dot at the very start is part of
    // the name, so ".photo" stays whole.
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// Whether out may be written for in. Refused: an out that is in itself (by
// any name), unless --overwrite (EX_USAGE); a write-protected file, unless
// --overwrite (EX_CANTCREAT). With --no-clobber an existing file is kept
// and named in a note: then false, and nothing is to be done.
Result<bool> CheckTarget(const ApplyOptions& options, const std::string& in, const std::string& out)
{
    struct stat target{};
    // A trailing slash on a name that does not exist gets its own message, since the user most
    // likely meant a folder.
    if (out != "-" && out.back() == '/' && ::stat(out.c_str(), &target) != 0)
        return Fail(EX_CANTCREAT, out + ": no such folder, and OUT is a file to write (give a file name, or make "
                                        "the folder and give -o " + out + " to write each input into it)");
    // A target that stat cannot reach counts as free here; if its folder cannot be written to,
    // PictureOutput::Create reports that later.
    if (out == "-" || ::stat(out.c_str(), &target) != 0)
        return true;
    if (S_ISDIR(target.st_mode)) {
        std::string example = out;
        if (example.back() != '/')
            example += '/';
        // The example keeps the input's name if that names a known format, else it swaps the
        // ending: for OUT "shots", an input "a/cat.xyz" of no known format gives "shots/cat.png".
        example += in == "-" ? std::string("picture.png") : FormatFromName(in) ? BaseName(in) : StemOf(in) + ".png";
        return Fail(EX_CANTCREAT, out + ": a folder, not a file to write (give a file name, as " + example +
                                      ", or -o " + out + " to write each input into it under its own name)");
    }
    // Devices and pipes, such as /dev/null, hold no earlier picture to protect, so the checks
    // below do not apply to them.
    if (!S_ISREG(target.st_mode))
        return true;
    // Tested before --overwrite, so --no-clobber wins when both are set.
    if (options.noClobber) {
        PrintNote(out + ": exists; kept as it is (--no-clobber)");
        return false;
    }
    if (options.overwrite)
        return true;
    struct stat input{};
    // The same device and inode mean the same file, which also catches a symbolic or hard link
    // that comparing the names would miss.
    if (in != "-" && ::stat(in.c_str(), &input) == 0 && input.st_dev == target.st_dev &&
        input.st_ino == target.st_ino)
        return Fail(EX_USAGE, (out == in ? out + " is both IN and OUT" : out + " is the input " + in + " by another name") +
                                  "; nubrel will not write over its input (choose another OUT, or give --overwrite)");
    // AT_EACCESS asks for the effective user, the one the write is made as. Only EACCES refuses;
    // other errors are left for the write itself to report.
    if (::faccessat(AT_FDCWD, out.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES)
        return Fail(EX_CANTCREAT, out + ": write-protected; it is left alone (give --overwrite to replace it)");
    return true;
}

}  // namespace

// Bool settings are left out. An empty result means that no stored whole number is in use, and the
// callers then print nothing.
std::string StoredSettingsLine(const ResolvedRun& resolved)
{
    std::string used;
    for (const ResolvedSetting& r : resolved.settings)
        if (r.spec->type == B_INT32_TYPE && std::string(r.source) == "stored")
            used += (used.empty() ? "" : ", ") + ParameterFor(r.spec->name) + " " + std::to_string(r.value);
    return used.empty() ? "" : "using stored settings: " + used + " — nubrel prefs show";
}

// Splits the settings into those the preset supplied and those it has a value for but an option
// replaced. If depth 12 comes from the preset and noise 9 from the line, the first goes into used
// and the second into given. An option the preset says nothing about is in neither list.
std::string PresetLine(const Preset& preset, const ResolvedRun& resolved, std::optional<uint32_t> seedGiven)
{
    std::string used, given;
    for (const ResolvedSetting& r : resolved.settings) {
        if (r.spec->type != B_INT32_TYPE)
            continue;
        const std::string item = ParameterFor(r.spec->name) + " " + std::to_string(r.value);
        if (std::string(r.source) == "preset")
            used += (used.empty() ? "" : ", ") + item;
        else if (std::string(r.source) == "option" && preset.Value(r.spec->name))
            given += (given.empty() ? "" : ", ") + item;
    }
    // The seed is not among the resolved settings, so it is sorted by hand, under the same rule
    // that MakeSpec follows: the line's seed goes before the preset's.
    if (preset.seed) {
        if (seedGiven)
            given += std::string(given.empty() ? "" : ", ") + "seed " + std::to_string(*seedGiven);
        else
            used += (used.empty() ? "" : ", ") + std::string("seed ") + std::to_string(*preset.seed);
    }
    return "using preset \"" + preset.name + "\": " + (used.empty() ? "nothing" : used) +
           (given.empty() ? "" : " (given on the line: " + given + ")");
}

// Refuses an option only if it would do nothing for every one of the outputs, so a batch of mixed
// formats may carry an option that suits just some of them. Names that are not found or are not
// tied to a format are passed over.
Result<void> CheckFormatOptions(const ApplyOptions& options, const std::vector<PictureFormat>& outputs)
{
    const CommandSpec* apply = FindCommand("apply");
    for (const std::string& name : options.formatOptions) {
        const OptionSpec* option = apply ? FindOption(*apply, name) : nullptr;
        if (!option || option->formats.empty())
            continue;
        auto has = [](const std::vector<PictureFormat>& formats, PictureFormat format) {
            return std::find(formats.begin(), formats.end(), format) != formats.end();
        };
        // "lossless WebP" (or "lossy WebP") where the option needs --lossless.
        auto named = [&](PictureFormat format, bool lossless) {
            const std::string base = FormatInfo(format).name;
            return has(option->losslessFormats, format) ? (lossless ? "lossless " : "lossy ") + base : base;
        };
        // One output is enough: its format must be on the option's list and, where that format
        // needs it, --lossless must be given.
        bool useful = false;
        for (PictureFormat format : outputs)
            useful = useful || (has(option->formats, format) &&
                                (options.lossless || !has(option->losslessFormats, format)));
        if (useful)
            continue;
        // Joins the names as "A, B or C": nothing before the first, " or " before the last, a
        // comma before the others. They are named as lossless where needed, to show what would
        // make the option work.
        std::string wanted;
        for (size_t i = 0; i < option->formats.size(); ++i)
            wanted += std::string(i == 0 ? "" : i + 1 == option->formats.size() ? " or " : ", ") +
                      named(option->formats[i], true);
        return Fail(EX_USAGE, name + " does nothing for " + named(outputs.front(), options.lossless) +
                                  " output (it is for " + wanted + ")");
    }
    return Ok();
}

namespace {

// What a run settles before it reads the picture.
struct ApplyPlan {
    PictureFormat format = PictureFormat::Png;
    std::unique_ptr<EffectHost> host;
    std::vector<std::pair<std::string, int32>> given;  // checked, by setting name
    std::optional<Preset> preset;                      // --preset's
};

// The checks that need only the options come before the add-on is opened, so a mistake on the
// command line is reported without loading anything.
Result<ApplyPlan> MakePlan(const ApplyOptions& options, const std::string& out)
{
    ApplyPlan plan;
    Result<PictureFormat> format = FormatForOutput(out, options.format);
    if (!format)
        return format.failure();
    plan.format = *format;
    if (Result<void> useful = CheckFormatOptions(options, {plan.format}); !useful)
        return useful.failure();
    // Comes before the terminal test, as isatty also answers no for a closed descriptor and the
    // run would go on.
    if (out == "-" && options.stdoutClosed)
        return Fail(EX_IOERR, "standard output is closed; nothing written (give OUT a file name, or redirect it)");
    if (out == "-" && ::isatty(STDOUT_FILENO))
        return Fail(EX_USAGE, "standard output is a terminal; redirect it to a file or a pipe");
    Result<std::unique_ptr<EffectHost>> host = EffectHost::Open(AddOnSearch{options.addon});
    if (!host)
        return host.failure();
    plan.host = std::move(*host);
    // From here on the values are checked int32 numbers; options.settings still holds them as they
    // were typed.
    auto given = plan.host->CheckGiven(options.settings);
    if (!given)
        return given.failure();
    plan.given = std::move(*given);
    if (!options.preset.empty()) {
        Result<Preset> preset = Presets::Find(options.preset);
        if (!preset)
            return preset.failure();
        plan.preset = std::move(*preset);
    }
    return plan;
}

std::string VerboseRunLine(const std::string& name, const Picture& picture, const RunSpec& spec)
{
    std::string line = name + ": " + std::to_string(picture.Width()) + " x " + std::to_string(picture.Height()) +
                       " " + PixelKindName(picture.Kind()) + ", seed " + std::to_string(spec.seed);
    for (const RunSetting& s : spec.settings)
        if (s.type == B_INT32_TYPE)
            line += ", " + s.name + " " + std::to_string(s.value) + " (" + s.source + ")";
    return line;
}

// The run as the settings resolve (the option, else the store, else the
// add-on's default) and the picture allows.
Result<RunSpec> MakeSpec(const ApplyOptions& options, const ApplyPlan& plan, const Picture& picture,
                         const std::string& name)
{
    // Without a preset an empty list is passed, so one call serves both cases.
    const ResolvedRun resolved =
        plan.host->Resolve(plan.given, plan.preset ? plan.preset->values : std::vector<std::pair<std::string, int32>>());
    if (!resolved.notice.empty() && options.storeNotice)
        PrintNote(resolved.notice);
    if (!resolved.stored)
        return resolved.stored.failure();
    // storeNotice is off for the pictures of a batch, because RunBatch has already printed these
    // lines once.
    if (options.storeNotice && !options.quiet)
        if (std::string line = StoredSettingsLine(resolved); !line.empty())
            PrintNote(line);
    if (plan.preset && options.storeNotice && !options.quiet)
        PrintNote(PresetLine(*plan.preset, resolved, options.seed));
    // The seed comes from the option, else from the preset, else from random_device. An optional
    // is used so that a given seed of 0 still counts as given.
    std::optional<uint32_t> seed = options.seed;
    if (!seed && plan.preset)
        seed = plan.preset->seed;
    // Every value is sent, so the run has the settings just read and shown,
    // whatever the store holds by the time the add-on looks.
    RunSpec spec =
        MakeRunSpec(resolved.settings, seed ? *seed : std::random_device{}(), SendSettings::All);
    // Zero threads means as many as there are processors available. A batch puts its own share
    // here beforehand.
    spec.threads = options.threads > 0 ? options.threads : AvailableCpus();
    for (const std::string& note : FitToPicture(spec, picture))
        PrintNote(name + ": " + note);
    if (options.select) {
        const Selection& s = *options.select;
        const std::string given = std::to_string(s.left) + "," + std::to_string(s.top) + "," +
                                  std::to_string(s.right) + "," + std::to_string(s.bottom);
        // An empty result means that no part of the selection lies on the picture, which is an
        // error; a partial overlap only leads to a note.
        const std::optional<BRect> clipped = ClipSelection(s, picture);
        if (!clipped)
            return Fail(EX_USAGE, "--select " + given + " lies outside the " + std::to_string(picture.Width()) +
                                      " x " + std::to_string(picture.Height()) + " picture " + name);
        const std::string kept = std::to_string(int64_t(clipped->left)) + "," + std::to_string(int64_t(clipped->top)) +
                                 "," + std::to_string(int64_t(clipped->right)) + "," +
                                 std::to_string(int64_t(clipped->bottom));
        // Both texts are built in the same form, so comparing them shows whether clipping moved an
        // edge. The spec below receives the selection as it was given.
        if (kept != given)
            PrintNote(name + ": --select " + given + " reaches past the " + std::to_string(picture.Width()) + " x " +
                      std::to_string(picture.Height()) + " picture; clipped to " + kept);
        spec.selection = s;
    }
    // The add-on's diagnostic lines must never reach image bytes on stdout.
    // With --debug they are shown, marked as the add-on's (AddOnOutput).
    spec.stdoutTo = options.debug ? RunStdout::Keep : RunStdout::Discard;
    // The callback holds the picture by reference, so the picture must outlive the spec; the name
    // is copied. It prints the spec it is handed at the start, not the one being built here.
    if (options.verbose)
        spec.onStart = [&picture, name](const RunSpec& fitted) { PrintNote(VerboseRunLine(name, picture, fitted)); };
    return spec;
}

// Runs the effect with the progress bar and Ctrl-C wired to it. A cancel
// ends the process; a failure comes back.
Result<RunOutcome> ApplyEffect(const EffectHost& host, Picture& picture, const RunSpec& spec, const std::string& name,
                               PictureOutput& output, ProgressLine& progress)
{
    ProgressLooper looper(&progress);
    looper.Run();
    // Optional, so that standard output is redirected only for a debug run and can be given back
    // before this function ends.
    std::optional<AddOnOutput> addOnOutput;
    if (spec.stdoutTo == RunStdout::Keep)
        addOnOutput.emplace();
    BMessageQueue cancelQueue;
    CancelSignals::SetOnCancel([&cancelQueue] { cancelQueue.AddMessage(new BMessage(B_CANCEL)); });
    // A signal that came before the callback was set has put nothing in the queue. Checking after
    // setting it closes that gap; a signal in between may queue two cancels, and one is enough.
    if (CancelSignals::Requested())
        cancelQueue.AddMessage(new BMessage(B_CANCEL));
    RunOutcome outcome = host.Run(picture, spec, looper.Invoker(), &cancelQueue);
    // The callback refers to the local cancelQueue, so it must be gone before the queue is
    // destroyed.
    CancelSignals::SetOnCancel(nullptr);
    // Waits for the reader thread, so the add-on's last lines are printed before any message about
    // how the run ended.
    addOnOutput.reset();
    looper.Finish();
    // A request that came too late to stop a started effect still cancels the run, even if the
    // effect finished. If the effect never started, a failure is reported as such.
    if (outcome.state == RunState::Cancelled || (outcome.effectStart != 0 && CancelSignals::Requested()))
        DieCancelled(output, progress, name);
    if (!outcome.Done())
        return outcome.failure;
    return outcome;
}

// bigtime_t counts microseconds, so a difference of 1500000 gives 1.5.
double Seconds(bigtime_t from, bigtime_t to)
{
    return double(to - from) / 1e6;
}

// Decode runs from the start of the command and so includes the checks and the opening of the
// add-on. The time between decodedAt and the effect's start is in the total only, so the three
// shares need not add up to 100%.
void PrintTimings(const std::string& name, bigtime_t start, bigtime_t decodedAt, const RunOutcome& run,
                  bigtime_t end)
{
    const double total = Seconds(start, end);
    // Adding 0.5 before the cut rounds to the nearest whole: 0.25 s of 2 s is 12.5 and shows as
    // 13%.
    auto share = [&](double s) { return std::to_string(int(s / total * 100.0 + 0.5)) + "%"; };
    const double decode = Seconds(start, decodedAt), effect = Seconds(run.effectStart, run.effectEnd),
                 encode = Seconds(run.effectEnd, end);
    char line[256];
    std::snprintf(line, sizeof line, "decode %.3f s (%s), effect %.3f s (%s), encode %.3f s (%s), total %.3f s",
                  decode, share(decode).c_str(), effect, share(effect).c_str(), encode, share(encode).c_str(),
                  total);
    PrintNote(name + ": " + line);
}

// The thread count is passed on as given, zero included, unlike in MakeSpec. The cancel pointer
// lets a signal stop the encoder too.
WriteOptions WriteOptionsFor(const ApplyOptions& options, PictureFormat format)
{
    WriteOptions write;
    write.format = format;
    write.quality = options.quality;
    write.qualityGiven = options.qualityGiven;
    write.lossless = options.lossless;
    write.effort = options.effort;
    write.tiffCompression = options.tiffCompression;
    write.pngLevel = options.pngLevel;
    write.threads = options.threads;
    write.cancel = &CancelSignals::Flag();
    return write;
}

// --auto-orient and --strip on what was read.
Result<void> PrepareMetadata(const ApplyOptions& options, DecodedPicture& decoded, const std::string& name)
{
    // Turning must come before stripping, because --strip drops the orientation that tells which
    // way to turn.
    if (options.autoOrient)
        if (Result<void> upright = AutoOrient(decoded, name); !upright)
            return upright;
    if (options.strip) {
        // Added to the decoded notes, which RunApplyOne prints after this call. Orientation 1
        // means the picture is already upright, so nothing is lost.
        if (decoded.metadata.orientation != 1)
            decoded.notes.push_back("--strip drops its orientation tag (" +
                                    std::to_string(decoded.metadata.orientation) +
                                    "), so viewers show the stored pixels; --auto-orient turns them upright");
        StripMetadata(decoded.metadata);
    }
    return Ok();
}

}  // namespace

// Only options present on the line are returned, so that missing ones can fall back to other
// sources. The values stay long long, since their ranges are checked later by CheckGiven.
std::vector<std::pair<std::string, long long>> SettingsGiven(const ParsedArgs& args)
{
    std::vector<std::pair<std::string, long long>> given;
    for (const SettingInfo& info : SettingTable())
        if (std::optional<long long> value = args.Number(OptionFor(info.name)))
            given.emplace_back(info.name, *value);
    return given;
}

// Wants exactly four whole numbers, as in "10,20,300,200". Whether they make sense for the picture
// is settled in MakeSpec, once its size is known.
std::optional<Selection> ParseSelection(const std::string& text)
{
    Selection s;
    long long v[4];
    size_t at = 0;
    for (int i = 0; i < 4; ++i) {
        size_t end = text.find(',', at);
        std::string part = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (part.empty())
            return std::nullopt;
        const WholeNumber number = ParseWholeNumber(part);
        // Both limits are let through, so 2147483648 passes and 2147483649 does not.
        if (!number.ok() || number.value < -(1LL << 31) || number.value > (1LL << 31))
            return std::nullopt;
        v[i] = number.value;
        // A comma must follow each of the first three numbers and not the fourth, so "1,2,3" and
        // "1,2,3,4,5" both fail.
        if ((i < 3) != (end != std::string::npos))
            return std::nullopt;
        at = end + 1;
    }
    s.left = v[0];
    s.top = v[1];
    s.right = v[2];
    s.bottom = v[3];
    return s;
}

// Returns an exit status, except on a cancel, which ends the process from within. Both RunApply
// and the batch runner call it.
int RunApplyOne(const ApplyOptions& options, const std::string& in, const std::string& out)
{
    const bigtime_t start = system_time();
    Result<bool> wanted = CheckTarget(options, in, out);
    if (!wanted)
        return Report(wanted.failure());
    // A file kept by --no-clobber is a success, not a failure.
    if (!*wanted)
        return EX_OK;
    Result<ApplyPlan> plan = MakePlan(options, out);
    if (!plan)
        return Report(plan.failure());
    Result<PictureInput> input = OpenPictureInput(in);
    if (!input)
        return Report(input.failure());
    // Made before the work, so that a folder we cannot write to fails at once.
    Result<PictureOutput> output = PictureOutput::Create(out);
    if (!output)
        return Report(output.failure());

    const std::string name = input->name;
    ProgressLine progress(options.progress && !options.quiet, in == "-" ? name : BaseName(in));
    progress.PhaseStarted("Reading");
    // The limits are copied so that the cancel flag can be added without touching the caller's
    // options.
    DecodeLimits limits = options.limits;
    limits.cancel = &CancelSignals::Flag();
    Result<DecodedPicture> decoded = DecodeInput(*input, limits);
    // Tested before the plain failure, so that a read broken off by a signal is not reported as a
    // bad picture.
    if (CancelSignals::Requested() || decoded.IsCancelled())
        DieCancelled(*output, progress, name);
    if (!decoded)
        return Report(decoded.failure(), progress);
    if (Result<void> upright = PrepareMetadata(options, *decoded, name); !upright)
        return Report(upright.failure(), progress);
    for (const std::string& note : decoded->notes)
        PrintNote(name + ": " + note);
    // A reference into decoded, which therefore has to live until the picture is written.
    Picture& picture = *decoded->picture;
    const bigtime_t decodedAt = system_time();
    // Needs only the picture's size, so a format that cannot hold it is refused before time is
    // spent on the effect.
    if (Result<void> fits = CheckPictureFits(plan->format, picture.Width(), picture.Height(), output->Name()); !fits)
        return Report(fits.failure(), progress);

    Result<RunSpec> spec = MakeSpec(options, *plan, picture, name);
    if (!spec)
        return Report(spec.failure(), progress);
    Result<RunOutcome> run = ApplyEffect(*plan->host, picture, *spec, name, *output, progress);
    if (!run)
        return Report(run.failure(), progress);

    progress.PhaseStarted("Writing");
    std::vector<std::string> notes, lost;
    Result<void> written =
        output->Write(picture, WriteOptionsFor(options, plan->format), &notes, &decoded->metadata, &lost);
    // Printed before the result is looked at, so notes made during a write that then failed are
    // still seen.
    for (const std::string& note : notes)
        PrintNote(note);
    if (options.verbose)
        for (const std::string& note : lost)
            PrintNote(output->Name() + ": " + note);
    // A request counts only if the write failed. Once the file has been written, a late signal
    // does not turn the run into a cancel.
    if (!written.ok() && (written.IsCancelled() || CancelSignals::Requested()))
        DieCancelled(*output, progress, name);
    if (!written.ok())
        return Report(written.failure(), progress);
    progress.Finish(ProgressLine::End::Done);
    if (options.verbose)
        PrintTimings(name, start, decodedAt, *run, system_time());
    return EX_OK;
}

int RunApply(ApplyOptions options)
{
    // The suffix is tested for being given, not for having text, so an empty one also selects the
    // batch.
    if (!options.outDir.empty() || options.suffix)
        return RunBatch(std::move(options));
    if (options.paths.size() < 2)
        return Report(Fail(EX_USAGE, "apply needs IN and OUT (nubrel apply --help)"));
    if (options.paths.size() > 2)
        return Report(Fail(EX_USAGE, "apply takes one IN and one OUT, not " + std::to_string(options.paths.size()) +
                                         " names; for several inputs give -o DIR or --suffix TEXT"));
    // Installed before the run starts, so that an interrupt during reading is already noticed.
    CancelSignals::Install();
    return RunApplyOne(options, options.paths[0], options.paths[1]);
}

// Plans all the outputs first, so a problem with the names or format options ends the batch before
// any picture is read.
int RunBatch(ApplyOptions options)
{
    OutputRequest request;
    request.inputs = options.paths;
    request.outDir = options.outDir;
    request.suffix = options.suffix.value_or("");
    request.format = options.format;
    request.overwrite = options.overwrite;
    Result<std::vector<PlannedOutput>> planned = PlanOutputs(request);
    if (!planned)
        return Report(planned.failure());
    std::vector<PictureFormat> formats;
    BatchOptions batch;
    for (const PlannedOutput& p : *planned) {
        struct stat st{};
        // Skipped files are counted here too, so whether an option is accepted does not depend on
        // which outputs already exist.
        formats.push_back(p.format);
        if (options.noClobber && ::stat(p.out.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            ++batch.skipped;
            continue;
        }
        batch.items.push_back(BatchItem{p.in, p.out});
    }
    if (Result<void> useful = CheckFormatOptions(options, formats); !useful)
        return Report(useful.failure());
    batch.jobs = options.jobs;
    batch.verbose = options.verbose;
    batch.statusLine = !options.quiet;
    batch.where = options.outDir.empty() ? "beside their inputs" : "to " + options.outDir;

    // The store is said once here, not once per picture; one that another
    // program holds stops the batch before any picture is written.
    std::optional<Preset> preset;
    if (!options.preset.empty()) {
        Result<Preset> found = Presets::Find(options.preset);
        if (!found)
            return Report(found.failure());
        preset = std::move(*found);
    }
    // A failure to open the add-on or check the values is not reported here; each run meets it
    // again in MakePlan and reports it there.
    if (auto host = EffectHost::Open(AddOnSearch{options.addon})) {
        if (auto given = (*host)->CheckGiven(options.settings)) {
            const ResolvedRun resolved =
                (*host)->Resolve(*given, preset ? preset->values : std::vector<std::pair<std::string, int32>>());
            if (!resolved.notice.empty())
                PrintNote(resolved.notice);
            // Only a busy store stops the whole batch. Other store failures are left to the runs,
            // where MakeSpec returns them.
            if (!resolved.stored && resolved.trouble == PrefsStore::Trouble::Busy)
                return Report(resolved.stored.failure());
            if (!options.quiet)
                if (std::string line = StoredSettingsLine(resolved); !line.empty())
                    PrintNote(line);
            if (preset && !options.quiet)
                PrintNote(PresetLine(*preset, resolved, options.seed));
        }
    }
    // options is empty of its contents from here on, so whatever needs it, such as batch.where,
    // has to be set above.
    ApplyOptions child = std::move(options);
    child.progress = false;
    child.storeNotice = false;
    child.formatOptions.clear();  // checked above, over all the outputs
    // The callback holds child by reference, which lets the thread count below still reach the
    // runs; child must stay alive and unchanged while Run works.
    BatchRunner runner(std::move(batch), [&child](const std::string& in, const std::string& out) {
        return RunApplyOne(child, in, out);
    });
    // The workers share the processors: 8 of them with 3 workers give 2 threads each, and 2 with 4
    // workers would give 0, hence the minimum of 1. It needs the runner's worker count, so it
    // cannot come earlier.
    if (child.threads == 0)
        child.threads = std::max(1, AvailableCpus() / runner.Workers());
    return runner.Run();
}
