#include "Commands.h"
#include "EffectHost.h"
#include "Messages.h"

#include "BitmapAccessor.h"

#include <app/Message.h>

#include <cstdio>

int RunInfo(const std::string& addonPath)
{
    Result<std::unique_ptr<AddOn>> loaded = FindAddOn(AddOnSearch{addonPath});
    if (!loaded) {
        PrintError(loaded.failure().message);
        return loaded.failure().exitCode;
    }
    const AddOn& addOn = **loaded;
    std::printf("Add-on:   %s\nName:     %s\nVersion:  %d\nCategory: %s\nInfo:     %s\n", addOn.Path().c_str(),
                addOn.Name(), int(addOn.Version()), addOn.Category(), addOn.Info());

    BMessage extension, capability;
    addOn.GetConfigMessage(&extension, &capability);
    std::printf("\nHost values it asks for:\n");
    for (int32 i = 0;; ++i) {
        const char* name = nullptr;
        type_code type = 0;
        if (capability.GetInfo(B_ANY_TYPE, i, &name, &type) != B_OK)
            break;
        int32 wanted = 0;
        if (type == B_INT32_TYPE && capability.FindInt32(name, 0, &wanted) == B_OK)
            std::printf("  %-18s %s\n", name, type_code_name(type_code(wanted)).String());
        else
            std::printf("  %-18s (given as %s)\n", name, type_code_name(type).String());
    }

    Result<Settings> settings = Settings::FromAddOn(addOn);
    std::printf("\nSettings (extension message key, type, default; the option that sets it):\n");
    if (settings) {
        for (const SettingSpec& spec : settings->Specs()) {
            if (spec.type == B_BOOL_TYPE)
                std::printf("  %-18s bool   %-6s (no option)\n", spec.key.c_str(), spec.defaultValue ? "true" : "false");
            else
                std::printf("  %-18s int32  %-6d %s %d..%d\n", spec.key.c_str(), int(spec.defaultValue),
                            spec.option.c_str(), int(spec.min), int(spec.max));
        }
    }

    // Ask with check-only calls, which touch neither pixels nor settings.
    static const color_space kCandidates[] = {B_GRAY1, B_GRAY8, B_CMAP8, B_RGB15, B_RGB16, B_RGB24, B_RGB32,
                                              B_RGBA15, B_RGBA32, B_RGB15_BIG, B_RGB16_BIG, B_RGB24_BIG,
                                              B_RGB32_BIG, B_RGBA15_BIG, B_RGBA32_BIG};
    std::printf("\nPixel formats it accepts:\n");
    for (color_space space : kCandidates) {
        BBitmap bitmap(BRect(0, 0, 3, 3), space);
        if (!bitmap.IsValid())
            continue;
        std::unique_ptr<BitmapAccessor> accessor = addOn.MakeAccessor(&bitmap, nullptr);
        if (accessor && addOn.Manipulate(accessor.get(), nullptr, true) == B_OK)
            std::printf("  %-14s 0x%04x\n", color_space_name(space), unsigned(space));
    }
    std::printf("\nThe host hands it grey pictures as B_GRAY8, colour as B_RGB24 and pictures with alpha as B_RGBA32.\n");
    return 0;
}
