#include "HostCore.h"

#include "AtomicFile.h"
#include "ByteSink.h"
#include "JpegCodec.h"
#include "PictureFiles.h"
#include "PngCodec.h"
#include "PrefsStore.h"
#include "PythonRun.h"

#include "BitmapAccessor.h"
#include "Picture.h"

#include <app/MessageQueue.h>

#include <algorithm>
#include <cstdio>
#include <climits>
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
    return AddOn::Find(std::string());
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

}  // namespace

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
    for (const ResolvedSetting& r : resolved) {
        if (r.spec->type != B_INT32_TYPE || std::string(r.source) != "stored")
            continue;
        if (r.value < r.spec->min || r.value > r.spec->max)
            return Fail(EX_CONFIG, "stored setting " + r.spec->name + " = " + std::to_string(r.value) +
                                       " is outside " + std::to_string(r.spec->min) + ".." +
                                       std::to_string(r.spec->max) +
                                       "; change it with 'nubrel prefs set' or 'nubrel prefs reset'");
    }
    return resolved;
}

Result<WorkEnd> RunOnPicture(const LoadedAddOn& loaded, Picture& picture, const PictureRequest& request,
                             BInvoker* progress, BMessageQueue* cancel)
{
    const AddOn& addOn = *loaded.addOn;
    Result<std::vector<ResolvedSetting>> resolvedOr = ResolveSettings(loaded, request.given);
    if (!resolvedOr)
        return resolvedOr.failure();
    std::vector<ResolvedSetting>& resolved = *resolvedOr;
    BMessage extension;
    for (const auto& [name, value] : request.given) {
        const SettingSpec* spec = loaded.settings.ByName(name);
        extension.AddInt32(spec->key.c_str(), value);
    }
    const int32 smallest = std::min(picture.Width(), picture.Height());
    for (ResolvedSetting& r : resolved)
        if (r.spec->name == "max_shift" && r.value > smallest) {
            extension.RemoveName(r.spec->key.c_str());
            extension.AddInt32(r.spec->key.c_str(), smallest);
        }
    if (request.select) {
        auto s = *request.select;
        s[0] = std::max<int64_t>(s[0], 0);
        s[1] = std::max<int64_t>(s[1], 0);
        s[2] = std::min<int64_t>(s[2], picture.Width() - 1);
        s[3] = std::min<int64_t>(s[3], picture.Height() - 1);
        if (s[0] > s[2] || s[1] > s[3])
            return Fail(EX_USAGE, "the selection lies outside the picture");
        extension.AddRect("selection_rect", BRect(float(s[0]), float(s[1]), float(s[2]), float(s[3])));
    }
    if (progress)
        extension.AddPointer("progress_invoker", progress);
    extension.AddPointer("cancel_queue", cancel);
    const rgb_color black = make_color(0, 0, 0, 255), white = make_color(255, 255, 255, 255);
    extension.AddData("foreground_color", B_RGB_COLOR_TYPE, &black, sizeof black);
    extension.AddData("background_color", B_RGB_COLOR_TYPE, &white, sizeof white);
    std::unique_ptr<BitmapAccessor> accessor = addOn.MakeAccessor(picture.Bitmap(), nullptr);
    if (!accessor || !accessor->IsValid())
        return Fail(EX_UNAVAILABLE, addOn.Path() + ": the add-on made no usable accessor");
    if (addOn.Manipulate(accessor.get(), nullptr, true) != B_OK)
        return Fail(EX_UNAVAILABLE, addOn.Path() + ": the add-on does not take " + PixelKindName(picture.Kind()) +
                                        " pictures");
    status_t status;
    {
        QuietStdout quiet;
        std::srand(request.seed);
        status = addOn.Manipulate(accessor.get(), &extension, false);
    }
    if (status == B_CANCELED)
        return WorkEnd::Cancelled;
    if (status != B_OK)
        return Fail(EX_SOFTWARE, addOn.Path() + ": the effect failed: " + strstatus(status));
    return WorkEnd::Done;
}

Result<WorkEnd> RunOnFile(const LoadedAddOn& loaded, const FileRequest& request, BInvoker* progress,
                          BMessageQueue* cancel)
{
    PictureFormat format;
    if (!request.format.empty())
        format = request.format == "png" ? PictureFormat::Png : PictureFormat::Jpeg;
    else if (std::optional<PictureFormat> named = FormatFromName(request.dst))
        format = *named;
    else
        return Fail(EX_USAGE, request.dst + ": cannot tell the output format from the name (use .png, .jpg or .jpeg, or format=)");
    Result<FilePtr> input = OpenPictureFile(request.src);
    if (!input)
        return input.failure();
    Result<AtomicFile> output = AtomicFile::Create(request.dst);
    if (!output)
        return output.failure();
    DecodeLimits limits;
    limits.maxPixels = request.maxPixels;
    Result<DecodedPicture> decoded = DecodeSniffed(input->get(), request.src, limits);
    input->reset();
    if (!decoded)
        return decoded.failure();
    Picture& picture = *decoded->picture;
    PictureRequest run = request.run;
    run.name = request.src;
    Result<WorkEnd> ran = RunOnPicture(loaded, picture, run, progress, cancel);
    if (!ran || *ran == WorkEnd::Cancelled)
        return ran;
    std::atomic<bool> stop{cancel->FindMessage(B_CANCEL) != nullptr};
    if (stop)
        return WorkEnd::Cancelled;
    ByteSink sink(output->Fd(), request.dst);
    Result<void> written = Ok();
    if (format == PictureFormat::Png) {
        PngEncodeOptions png;
        png.level = request.pngLevel;
        png.threads = AvailableCpus();
        png.cancel = &stop;
        written = EncodePng(picture, sink, png);
    } else {
        JpegEncodeOptions jpeg;
        jpeg.quality = request.quality;
        jpeg.cancel = &stop;
        written = EncodeJpeg(picture, sink, jpeg);
    }
    if (written.ok())
        written = sink.Finish();
    if (!written.ok())
        return written.failure();
    if (cancel->FindMessage(B_CANCEL))
        return WorkEnd::Cancelled;
    Result<void> committed = output->Commit();
    if (!committed)
        return committed.failure();
    return WorkEnd::Done;
}
