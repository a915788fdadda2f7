#pragma once
// AddOn: one loaded effect module and its exported names, found with dlsym.
// The host never links an add-on; it knows it only by these names.
//
// Finding the file is EffectHost's (FindAddOn); Load takes the file found.
// A file that does not load, or lacks one of the required names, is refused
// with a message naming the file and what is wrong (EX_UNAVAILABLE).
//
// MakeConfig is optional: an add-on without it loads, and HasConfigView says
// so. It is the one place a host gets the add-on's configuration view.
//
// Ownership: the AddOn owns the dlopen handle and closes it when destroyed;
// everything the module hands out must be gone by then. The module keeps
// process-wide state, so runs must not overlap: one thread at a time.

#include "Result.h"

#include <app/Message.h>
#include <interface/Bitmap.h>
#include <interface/Rect.h>

#include <memory>
#include <string>
#include <vector>

class BitmapAccessor;
class BView;

class AddOn {
public:
    static constexpr const char* kFileName = "Nubrel.so";

    static Result<std::unique_ptr<AddOn>> Load(const std::string& path);
    ~AddOn();

    const std::string& Path() const { return fPath; }
    const char* Name() const { return fName; }
    const char* Info() const { return fInfo; }
    const char* Category() const { return fCategory; }
    int32 Version() const { return *fVersion; }

    status_t GetConfigMessage(BMessage* extension, BMessage* capability) const;
    status_t Manipulate(BitmapAccessor* accessor, BMessage* extension, bool checkOnly) const;
    // An accessor over the bitmap (section may be null), made by the add-on;
    // it does not own the bitmap. The caller deletes the accessor.
    std::unique_ptr<BitmapAccessor> MakeAccessor(BBitmap* bitmap, const BRect* section) const;

    // Whether the add-on exports MakeConfig.
    bool HasConfigView() const { return fMakeConfig != nullptr; }
    // The add-on's configuration view for the settings in extension (which
    // may carry "preview_invoker"); *view is null when it made none. The view
    // belongs to the caller, whose window must delete it before the AddOn
    // goes (its code lives in the module). B_NAME_NOT_FOUND without MakeConfig.
    status_t MakeConfig(BMessage* extension, BView** view) const;

private:
    AddOn() = default;

    std::string fPath;
    void* fHandle = nullptr;
    const char* fName = nullptr;
    const char* fInfo = nullptr;
    const char* fCategory = nullptr;
    const int32* fVersion = nullptr;
    status_t (*fGetConfigMessage)(BMessage*, BMessage*) = nullptr;
    status_t (*fManipulate)(BitmapAccessor*, BMessage*, bool) = nullptr;
    BitmapAccessor* (*fCreateAccessor)(BBitmap*, const BRect*) = nullptr;
    status_t (*fMakeConfig)(BMessage*, BView**) = nullptr;
};

// The folder of the running binary (/proc/self/exe), "." when it cannot be
// read; add-ons are looked for relative to it.
std::string ExecutableFolder();

// Deletes accessors through their virtual destructor.
struct AccessorDeleter {
    void operator()(BitmapAccessor* accessor) const;
};
