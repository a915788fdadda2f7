/*
 * Applies the effect to one picture from start to finish, or hands several to BatchRunner.
 * RunApplyOne settles the output format, the add-on and the given settings before it reads any
 * input, then decodes the picture, lets the add-on change its bitmap in place, and encodes the
 * result to standard output or to an AtomicFile that is committed last. Steps that fail return a
 * Failure; Report prints its text and makes its exit code the return value. Cancel requests are
 * acted on after decoding, after the effect and after encoding, and each time the output file is
 * dropped before the process ends by the signal.
 */
#include "ApplyCommand.h"

#include "AddOn.h"
#include "AtomicFile.h"
#include "BatchRunner.h"
#include "ByteSink.h"
#include "CancelSignals.h"
#include "JpegCodec.h"
#include "Messages.h"
#include "PictureFiles.h"
#include "PngCodec.h"
#include "PrefsStore.h"
#include "ProgressLooper.h"
#include "Settings.h"

#include "BitmapAccessor.h"

#include <app/MessageQueue.h>
#include <kernel/OS.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <unistd.h>

namespace {

Result<PictureFormat> OutputFormat(const ApplyOptions& options, const std::string& out)
{
    // --format wins over the name, so --format png with OUT x.jpg writes PNG data. Whatever is not
    // "png" counts as JPEG here, so the option's value has to be checked before this call.
    if (!options.format.empty())
        return options.format == "png" ? PictureFormat::Png : PictureFormat::Jpeg;
    if (out == "-")
        return Fail(EX_USAGE, "writing to standard output needs --format png or --format jpeg");
    if (std::optional<PictureFormat> format = FormatFromName(out))
        return *format;
    return Fail(EX_USAGE, out + ": cannot tell the output format from the name (use .png, .jpg or .jpeg, or --format)");
}

// The input as a FILE*, read from the start. Standard input is read whole
// into memory first, since sniffing the format needs to look ahead.
struct OpenedInput {
    FilePtr file;
    std::vector<char> memory;  // backs file for standard input
    std::string name;
};

Result<OpenedInput> OpenInput(const std::string& in)
{
    OpenedInput input;
    if (in == "-") {
        input.name = "standard input";
        char buffer[65536];
        for (;;) {
            ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (n < 0) {
                // A signal that interrupts the read is no error; the same read is tried again.
                if (errno == EINTR)
                    continue;
                return Fail(EX_IOERR, "standard input: cannot read: " + std::string(std::strerror(errno)));
            }
            if (n == 0)
                break;
            input.memory.insert(input.memory.end(), buffer, buffer + n);
        }
        if (input.memory.empty())
            return Fail(EX_DATAERR, "standard input: no data");
        // fmemopen reads straight from this buffer without copying it, so memory must not grow or
        // be freed while file is open. Returning input moves the vector, which keeps its buffer at
        // the same address.
        input.file.reset(fmemopen(input.memory.data(), input.memory.size(), "rb"));
        if (!input.file)
            return Fail(EX_OSERR, "standard input: cannot buffer: " + std::string(std::strerror(errno)));
        return input;
    }
    input.name = in;
    Result<FilePtr> file = OpenPictureFile(in);
    if (!file)
        return file.failure();
    input.file = std::move(*file);
    return input;
}

// bigtime_t counts microseconds: from 1000000 to 3500000 gives 2.5.
double Seconds(bigtime_t from, bigtime_t to)
{
    return double(to - from) / 1e6;
}

// Points standard output at another descriptor while the add-on runs, so
// that its diagnostic lines never reach image bytes on standard output.
class StdoutDiversion {
public:
    explicit StdoutDiversion(bool toStderr)
    {
        // Text already buffered belongs to the old standard output, so it is flushed before the
        // descriptor changes.
        std::fflush(stdout);
        fSaved = ::dup(STDOUT_FILENO);
        // Standard error is duplicated so that both branches yield a descriptor of our own, which
        // can be closed after dup2 without closing standard error itself.
        int target = toStderr ? ::dup(STDERR_FILENO) : ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (target >= 0) {
            ::dup2(target, STDOUT_FILENO);
            ::close(target);
        }
    }
    ~StdoutDiversion()
    {
        // What the add-on printed may still sit in the stdio buffer; flushed only after the switch
        // back, it would land among the image bytes.
        std::fflush(stdout);
        if (fSaved >= 0) {
            ::dup2(fSaved, STDOUT_FILENO);
            ::close(fSaved);
        }
    }

private:
    int fSaved = -1;
};

int Report(const Failure& failure)
{
    PrintError(failure.message);
    return failure.exitCode;
}

}  // namespace

// Reads four whole numbers in the order left, top, right, bottom. "10,20,109,69" is an area of 100
// x 50 pixels, since RunApplyOne counts the right and bottom edges as inside. Edges in the wrong
// order pass here and are refused there.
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
        char* stop = nullptr;
        // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
        // reject a good number.
        errno = 0;
        v[i] = std::strtoll(part.c_str(), &stop, 10);
        if (*stop != '\0' || errno == ERANGE || v[i] < -(1LL << 31) || v[i] > (1LL << 31))
            return std::nullopt;
        // A comma must follow each of the first three numbers and none the fourth: "1,2,3" fails
        // at the third number, "1,2,3,4,5" at the fourth.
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

// Returns an exit code, or ends the process by the signal when cancelled. Everything that can be
// refused cheaply comes first, so that a wrong option does not cost a decode.
int RunApplyOne(const ApplyOptions& options, const std::string& in, const std::string& out)
{
    const bigtime_t start = system_time();
    Result<PictureFormat> format = OutputFormat(options, out);
    if (!format)
        return Report(format.failure());
    if (out == "-" && ::isatty(STDOUT_FILENO))
        return Report(Fail(EX_USAGE, "standard output is a terminal; redirect it to a file or a pipe"));

    Result<std::unique_ptr<AddOn>> addOn = AddOn::Find(options.addon);
    if (!addOn)
        return Report(addOn.failure());
    Result<Settings> settings = Settings::FromAddOn(**addOn);
    if (!settings)
        return Report(settings.failure());
    std::vector<std::pair<std::string, int32>> given;
    for (const auto& [name, value] : options.settings) {
        const SettingSpec* spec = settings->ByName(name);
        if (!spec)
            return Report(Fail(EX_UNAVAILABLE, (*addOn)->Path() + ": the add-on has no setting \"" + name + "\""));
        // Values from the command line are checked here, before any input is read; stored values
        // are checked separately once the store has been opened.
        Result<int32> checked = Settings::Check(*spec, value, spec->option);
        if (!checked)
            return Report(checked.failure());
        given.emplace_back(spec->name, *checked);
    }

    Result<OpenedInput> input = OpenInput(in);
    if (!input)
        return Report(input.failure());

    // The output's temporary file is made before the work, so that a folder
    // we cannot write to fails at once.
    std::optional<AtomicFile> outFile;
    if (out != "-") {
        Result<AtomicFile> created = AtomicFile::Create(out);
        if (!created)
            return Report(created.failure());
        outFile.emplace(std::move(*created));
    }

    Result<DecodedPicture> decoded = DecodeSniffed(input->file.get(), input->name, options.limits);
    // The file goes before the memory it may be reading from. Both are released now so that the
    // encoded input does not take up memory during the effect.
    input->file.reset();
    input->memory = {};
    if (!decoded)
        return Report(decoded.failure());
    for (const std::string& note : decoded->notes)
        PrintNote(input->name + ": " + note);
    Picture& picture = *decoded->picture;
    const bigtime_t decodedAt = system_time();
    // Catches a request that came while the input was being read or decoded. The output file is
    // dropped by hand because a process that ends by a signal runs no destructors.
    if (CancelSignals::Requested()) {
        outFile.reset();
        CancelSignals::DieOfSignal();
    }

    // Settings as the run will resolve them, to check what the store holds.
    std::unique_ptr<PrefsStore> store;
    // A store that cannot be opened is not fatal: store stays null, and the reason is shown only
    // in verbose mode.
    if (auto opened = PrefsStore::Open(settings->SetName()))
        store = std::move(*opened);
    else if (options.verbose)
        PrintNote(opened.failure().message + " (the built-in settings apply)");
    std::vector<ResolvedSetting> resolved = settings->Resolve(given, store.get());
    store.reset();
    for (const ResolvedSetting& r : resolved) {
        // Given values have passed Settings::Check already, so only stored integers need the range
        // test.
        if (r.spec->type != B_INT32_TYPE || std::string(r.source) != "stored")
            continue;
        if (r.value < r.spec->min || r.value > r.spec->max)
            return Report(Fail(EX_CONFIG, "stored setting " + r.spec->name + " = " + std::to_string(r.value) +
                                              " is outside " + std::to_string(r.spec->min) + ".." +
                                              std::to_string(r.spec->max) +
                                              "; change it with 'nubrel prefs set' or 'nubrel prefs reset'"));
    }

    BMessage extension;
    // Only settings given on the command line go into the message; stored and built-in values are
    // left out, apart from a reduced max_shift below. The names in given come from specs found
    // earlier, so the lookup is not tested again.
    for (const auto& [name, value] : given) {
        const SettingSpec* spec = settings->ByName(name);
        if (spec->type == B_BOOL_TYPE)
            extension.AddBool(spec->key.c_str(), value != 0);
        else
            extension.AddInt32(spec->key.c_str(), value);
    }
    // The shifts wrap around the picture and assume they fit in it.
    const int32 smallest = std::min(picture.Width(), picture.Height());
    for (ResolvedSetting& r : resolved) {
        if (r.spec->name == "max_shift" && r.value > smallest) {
            PrintNote(input->name + ": max-shift " + std::to_string(r.value) + " reduced to " +
                      std::to_string(smallest) + " to fit the " + std::to_string(picture.Width()) + " x " +
                      std::to_string(picture.Height()) + " picture");
            // AddInt32 on a name already present would append a second value, so the given one is
            // removed first; when there is none, the removal changes nothing. With a 40 x 300
            // picture, a shift of 64 becomes 40.
            extension.RemoveName(r.spec->key.c_str());
            extension.AddInt32(r.spec->key.c_str(), smallest);
            r.value = smallest;
        }
    }
    if (options.select) {
        Selection s = *options.select;
        // Clamps to the picture with inclusive edges: on 100 x 50 pixels, -5,10,200,80 becomes
        // 0,10,99,49.
        s.left = std::max<int64_t>(s.left, 0);
        s.top = std::max<int64_t>(s.top, 0);
        s.right = std::min<int64_t>(s.right, picture.Width() - 1);
        s.bottom = std::min<int64_t>(s.bottom, picture.Height() - 1);
        // A selection fully outside crosses over when clamped: 120..130 on a width of 100 becomes
        // 120..99. Edges given in the wrong order end up here too.
        if (s.left > s.right || s.top > s.bottom)
            return Report(Fail(EX_USAGE, "--select " + std::to_string(options.select->left) + "," +
                                             std::to_string(options.select->top) + "," +
                                             std::to_string(options.select->right) + "," +
                                             std::to_string(options.select->bottom) + " lies outside the " +
                                             std::to_string(picture.Width()) + " x " +
                                             std::to_string(picture.Height()) + " picture " + input->name));
        extension.AddRect("selection_rect", BRect(float(s.left), float(s.top), float(s.right), float(s.bottom)));
    }

    const bool draw = options.progress && !options.quiet && ::isatty(STDERR_FILENO);
    ProgressLooper looper(draw);
    looper.Run();
    BMessageQueue cancelQueue;
    // The message carries bare pointers, so looper and cancelQueue must outlive the Manipulate
    // call that receives it.
    extension.AddPointer("progress_invoker", looper.Invoker());
    extension.AddPointer("cancel_queue", &cancelQueue);
    const rgb_color black = make_color(0, 0, 0, 255), white = make_color(255, 255, 255, 255);
    extension.AddData("foreground_color", B_RGB_COLOR_TYPE, &black, sizeof black);
    extension.AddData("background_color", B_RGB_COLOR_TYPE, &white, sizeof white);

    std::unique_ptr<BitmapAccessor> accessor = (*addOn)->MakeAccessor(picture.Bitmap(), nullptr);
    if (!accessor || !accessor->IsValid())
        return Report(Fail(EX_UNAVAILABLE, (*addOn)->Path() + ": the add-on made no usable accessor"));
    // A trial call without a message asks whether the add-on takes this kind of pixels; the real
    // run below passes the settings and false.
    if ((*addOn)->Manipulate(accessor.get(), nullptr, true) != B_OK)
        return Report(Fail(EX_UNAVAILABLE, (*addOn)->Path() + ": the add-on does not take " +
                                               PixelKindName(picture.Kind()) + " pictures (" +
                                               color_space_name(ColorSpaceFor(picture.Kind())) + ")"));

    // Without --seed a random one is drawn; the verbose line prints it, so that the same seed can
    // be given again.
    uint32_t seed = options.seed ? *options.seed : std::random_device{}();
    if (options.verbose) {
        std::string line = input->name + ": " + std::to_string(picture.Width()) + " x " +
                           std::to_string(picture.Height()) + " " + PixelKindName(picture.Kind()) +
                           ", seed " + std::to_string(seed);
        for (const ResolvedSetting& r : resolved)
            if (r.spec->type == B_INT32_TYPE)
                line += ", " + r.spec->name + " " + std::to_string(r.value) + " (" + r.source + ")";
        PrintNote(line);
    }

    CancelSignals::SetOnCancel([&cancelQueue] { cancelQueue.AddMessage(new BMessage(B_CANCEL)); });
    // A signal that came before the callback was set has queued nothing, so the flag is looked at
    // once more after setting it. In the other order, a signal between the two steps would be
    // missed.
    if (CancelSignals::Requested())
        cancelQueue.AddMessage(new BMessage(B_CANCEL));
    status_t status;
    const bigtime_t effectStart = system_time();
    {
        StdoutDiversion diversion(options.verbose);
        // srand sets process-wide state, so it is called directly before the run.
        std::srand(seed);
        status = (*addOn)->Manipulate(accessor.get(), &extension, false);
    }
    const bigtime_t effectEnd = system_time();
    // The callback refers to the local cancelQueue and must be gone before this function returns.
    CancelSignals::SetOnCancel(nullptr);
    looper.Finish(status == B_OK && !CancelSignals::Requested());
    accessor.reset();

    // The flag counts even when the add-on reports success, so a request that came too late to
    // stop the effect still prevents any output.
    if (status == B_CANCELED || CancelSignals::Requested()) {
        PrintError(input->name + ": cancelled; nothing written");
        outFile.reset();
        CancelSignals::DieOfSignal();
    }
    if (status != B_OK)
        return Report(Fail(EX_SOFTWARE, (*addOn)->Path() + ": the effect failed: " + strstatus(status)));

    int fd = outFile ? outFile->Fd() : STDOUT_FILENO;
    ByteSink sink(fd, out == "-" ? std::string("standard output") : out);
    Result<void> written = Ok();
    if (*format == PictureFormat::Png) {
        PngEncodeOptions png;
        png.level = options.pngLevel;
        png.threads = options.threads > 0 ? options.threads : AvailableCpus();
        png.cancel = &CancelSignals::Flag();
        written = EncodePng(picture, sink, png);
    } else {
        if (picture.Kind() == PixelKind::RGBA || picture.Kind() == PixelKind::GreyAlpha)
            PrintNote(sink.Name() + ": JPEG has no alpha channel; the alpha channel is left out");
        JpegEncodeOptions jpeg;
        jpeg.quality = options.quality;
        jpeg.cancel = &CancelSignals::Flag();
        written = EncodeJpeg(picture, sink, jpeg);
    }
    // Finish runs only after a complete encode, and its own failure replaces the good result, so
    // that late write errors are not lost.
    if (written.ok())
        written = sink.Finish();
    // A failure with exit code 0 stands for an encoder stopped by the cancel flag. Passed to
    // Report, it would return 0 and look like success.
    if (CancelSignals::Requested() || (!written.ok() && written.failure().exitCode == 0)) {
        PrintError(input->name + ": cancelled; nothing written");
        outFile.reset();
        CancelSignals::DieOfSignal();
    }
    if (!written.ok())
        return Report(written.failure());
    // The commit comes last, after every check for failure or cancelling, so an incomplete picture
    // never takes the output's name.
    if (outFile) {
        Result<void> committed = outFile->Commit();
        if (!committed)
            return Report(committed.failure());
    }
    const bigtime_t end = system_time();
    if (options.verbose) {
        const double total = Seconds(start, end);
        // Rounds to the nearest whole percent: 0.5 s of 2 s gives 25%. The time between decoding
        // and the effect belongs to no share, so the three can add up to less than 100%.
        auto share = [&](double s) { return std::to_string(int(s / total * 100.0 + 0.5)) + "%"; };
        char line[256];
        const double decode = Seconds(start, decodedAt), effect = Seconds(effectStart, effectEnd),
                     encode = Seconds(effectEnd, end);
        std::snprintf(line, sizeof line, "decode %.3f s (%s), effect %.3f s (%s), encode %.3f s (%s), total %.3f s",
                      decode, share(decode).c_str(), effect, share(effect).c_str(), encode,
                      share(encode).c_str(), total);
        PrintNote(input->name + ": " + line);
    }
    return EX_OK;
}

// An output folder selects the batch, which calls for no signal set-up here. A single picture
// needs Install before RunApplyOne, which relies on the cancel flag throughout.
int RunApply(ApplyOptions options)
{
    if (!options.outDir.empty())
        return BatchRunner(options).Run();
    if (options.paths.size() != 2)
        return Report(Fail(EX_USAGE, "apply takes IN and OUT (or -o DIR and several inputs); see nubrel apply --help"));
    CancelSignals::Install();
    return RunApplyOne(options, options.paths[0], options.paths[1]);
}
