// The built add-on module as a host meets it: the accessor factory found by
// name, and the names the module exports (only the host-facing ones).

#include "BBitmapAccessor.h"
#include "glue_doubles.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

using glue_test::Describe;
using glue_test::RecordingInvoker;

namespace {

const char* const kModule = NUBREL_ADDON_PATH;

bool ModuleBuilt()
{
    struct stat info;
    return stat(kModule, &info) == 0;
}

TEST(AddonModule, FactoryMakesAWorkingAccessor)
{
    ASSERT_TRUE(ModuleBuilt()) << kModule << " is missing: build the Nubrel target";
    void* module = dlopen(kModule, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    using Factory = BitmapAccessor* (*)(BBitmap*, const BRect*);
    auto factory = reinterpret_cast<Factory>(dlsym(module, "Image_CreateBBitmapAccessor"));
    ASSERT_NE(factory, nullptr) << dlerror();

    BBitmap* bitmap = new BBitmap(BRect(0, 0, 9, 9), 0, B_RGB32, 40);
    const BRect section(2, 3, 20, 20);
    std::vector<BMessage> notices;
    {
        BitmapAccessor* accessor = factory(bitmap, &section);
        ASSERT_NE(accessor, nullptr);
        EXPECT_TRUE(accessor->IsValid());
        EXPECT_EQ(Describe(accessor->Bounds()), "2,3,9,9");
        EXPECT_EQ(accessor->BytesPerPixel(), 4.0f);
        auto* own = static_cast<BBitmapAccessor*>(accessor);
        EXPECT_EQ(own->Bitmap(), bitmap);
        own->SetInvokers(nullptr, new RecordingInvoker(nullptr, nullptr, &notices));
        int32 stride = 0;
        void* address = accessor->AccessBits(BRect(3, 2, 3, 7), &stride);
        EXPECT_EQ(static_cast<uint8*>(address) - static_cast<uint8*>(bitmap->Bits()), 92);
        EXPECT_EQ(stride, 40);
        delete accessor;  // through the virtual destructor: bitmap and invoker go too
    }
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(Describe(glue_test::RectField(notices[0])), "3,2,3,7");
    dlclose(module);
}

// Names of the dynamic symbols the module defines, demangled.
std::vector<std::string> ExportedNames()
{
    std::vector<std::string> names;
    const std::string command = std::string("nm -D --defined-only -C '") + kModule + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return names;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string text(line);
        if (!text.empty() && text.back() == '\n')
            text.pop_back();
        // "<address> <kind> <name>"; the name may hold spaces.
        const size_t first = text.find(' ');
        const size_t second = first == std::string::npos ? first : text.find(' ', first + 1);
        if (second != std::string::npos)
            names.push_back(text.substr(second + 1));
    }
    pclose(pipe);
    return names;
}

bool StartsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool HostFacing(const std::string& name)
{
    // The address sanitizer marks each exported variable with an indicator
    // of its own; it is as host-facing as the variable.
    const std::string indicator = "__odr_asan.";
    if (StartsWith(name, indicator))
        return HostFacing(name.substr(indicator.size()));
    // The effect's entry points and data, and the accessor factory.
    static const std::set<std::string> plain = {
        "addonName", "addonInfo", "addonCategory", "addonVersion", "GetConfigMessage",
        "Manipulate", "MakeConfig", "Image_CreateBBitmapAccessor",
    };
    // Section boundaries the linker defines in every module with data.
    static const std::set<std::string> linker = {"__bss_start", "_edata", "_end", "_init", "_fini"};
    if (plain.count(name) || linker.count(name))
        return true;
    // The two accessor classes: members, vtables and type information.
    for (const char* cls : {"BitmapAccessor", "BBitmapAccessor"}) {
        const std::string c(cls);
        if (StartsWith(name, c + "::") || name == "vtable for " + c || name == "typeinfo for " + c ||
            name == "typeinfo name for " + c)
            return true;
    }
    return false;
}

TEST(AddonModule, ExportsOnlyHostFacingNames)
{
    ASSERT_TRUE(ModuleBuilt()) << kModule << " is missing: build the Nubrel target";
    const std::vector<std::string> names = ExportedNames();
    ASSERT_FALSE(names.empty()) << "nm found no symbols in " << kModule;
    std::set<std::string> stray;
    for (const std::string& name : names)
        if (!HostFacing(name))
            stray.insert(name);
    std::string list;
    for (const std::string& name : stray)
        list += "\n  " + name;
    EXPECT_TRUE(stray.empty()) << "exported but not host-facing:" << list;

    const std::set<std::string> have(names.begin(), names.end());
    for (const char* needed : {"Image_CreateBBitmapAccessor", "vtable for BitmapAccessor", "vtable for BBitmapAccessor",
                               "BitmapAccessor::BytesPerPixel()", "BBitmapAccessor::AccessBits(BRect, int*)",
                               "typeinfo for BBitmapAccessor"})
        EXPECT_TRUE(have.count(needed)) << needed << " is not exported";
}

} // namespace
