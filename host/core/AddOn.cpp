/*
 * Loads an add-on from a shared library and forwards calls to the functions found in it. Load
 * resolves the symbols once and keeps their addresses beside the handle; the destructor closes the
 * handle, after which those addresses must not be used, so an AddOn has to outlive whatever relies
 * on its library.
 */
#include "AddOn.h"

#include "BBitmapAccessor.h"
#include "BitmapAccessor.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool IsFile(const std::string& path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::string ExecutableFolder()
{
    std::vector<char> buffer(4096);
    ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n <= 0)
        return ".";
    // readlink adds no terminating zero, so the length comes from n. A path of /opt/app/host gives
    // /opt/app.
    std::string path(buffer.data(), size_t(n));
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

Result<std::unique_ptr<AddOn>> AddOn::Load(const std::string& path)
{
    if (!IsFile(path))
        return Fail(EX_UNAVAILABLE, path + ": add-on file not found");
    // dlopen searches the library path for names without a slash.
    std::string openPath = path.find('/') == std::string::npos ? "./" + path : path;
    // RTLD_NOW makes unresolved functions fail here rather than at a first call; RTLD_LOCAL keeps
    // symbols of the same name in several add-ons apart.
    void* handle = ::dlopen(openPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        return Fail(EX_UNAVAILABLE, path + ": not a loadable add-on: " + (why ? why : "unknown error"));
    }
    // Owns the handle from here on, so a return for missing symbols closes the library.
    std::unique_ptr<AddOn> addOn(new AddOn());
    addOn->fPath = path;
    addOn->fHandle = handle;

    std::string missing;
    // Gathers the names not found instead of stopping at the first, so that one message lists them
    // all.
    auto find = [&](const char* symbol) -> void* {
        ::dlerror();
        void* address = ::dlsym(handle, symbol);
        if (!address)
            missing += (missing.empty() ? "" : ", ") + std::string(symbol);
        return address;
    };
    addOn->fName = static_cast<const char*>(find("addonName"));
    addOn->fInfo = static_cast<const char*>(find("addonInfo"));
    addOn->fCategory = static_cast<const char*>(find("addonCategory"));
    addOn->fVersion = static_cast<const int32*>(find("addonVersion"));
    addOn->fGetConfigMessage =
        reinterpret_cast<status_t (*)(BMessage*, BMessage*)>(find("GetConfigMessage"));
    addOn->fManipulate = reinterpret_cast<status_t (*)(BitmapAccessor*, BMessage*, bool)>(find("Manipulate"));
    addOn->fCreateAccessor =
        reinterpret_cast<BitmapAccessor* (*)(BBitmap*, const BRect*)>(find("Image_CreateBBitmapAccessor"));
    if (!missing.empty())
        return Fail(EX_UNAVAILABLE, path + ": not a usable add-on: it lacks " + missing);
    // Optional, so it bypasses find and may stay null; MakeConfig then returns B_NAME_NOT_FOUND.
    addOn->fMakeConfig = reinterpret_cast<status_t (*)(BMessage*, BView**)>(::dlsym(handle, "MakeConfig"));
    return addOn;
}

AddOn::~AddOn()
{
    if (fHandle)
        ::dlclose(fHandle);
}

status_t AddOn::GetConfigMessage(BMessage* extension, BMessage* capability) const
{
    return fGetConfigMessage(extension, capability);
}

status_t AddOn::Manipulate(BitmapAccessor* accessor, BMessage* extension, bool checkOnly) const
{
    return fManipulate(accessor, extension, checkOnly);
}

std::unique_ptr<BitmapAccessor> AddOn::MakeAccessor(BBitmap* bitmap, const BRect* section) const
{
    BitmapAccessor* accessor = fCreateAccessor(bitmap, section);
    // The cast is unchecked: the add-on's function must return a BBitmapAccessor.
    if (accessor)
        static_cast<BBitmapAccessor*>(accessor)->SetDispose(false);
    return std::unique_ptr<BitmapAccessor>(accessor);
}

status_t AddOn::MakeConfig(BMessage* extension, BView** view) const
{
    // Cleared first, so that the caller sees null when the add-on has no MakeConfig.
    if (view)
        *view = nullptr;
    if (!fMakeConfig)
        return B_NAME_NOT_FOUND;
    return fMakeConfig(extension, view);
}

void AccessorDeleter::operator()(BitmapAccessor* accessor) const
{
    // Deleting needs the complete type, which this file includes.
    delete accessor;
}
