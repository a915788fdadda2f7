/*
 * Prints a report on the add-on in use: its path, the settings store's path, the options that set
 * its settings and the picture formats that can be read or written. RunInfo loads the add-on first
 * and gives up if that fails; the add-on stays loaded until the report ends. The option and format
 * parts come from the command table and the codec list, so a new option or codec appears here
 * without a change. With debug set, the add-on is also asked directly about its own values and
 * pixel formats.
 */
#include "Commands.h"
#include "CommandTable.h"
#include "EffectHost.h"
#include "HelpText.h"
#include "Messages.h"
#include "PrefsStore.h"

#include "BitmapAccessor.h"

#include <app/Message.h>

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

// What the add-on says of itself in its own terms: its name, number and
// text, the host values it asks for, its settings' message keys and the
// pixel formats it accepts. For --debug.
void PrintInternals(const AddOn& addOn, const Settings* settings)
{
    std::printf("\nThe add-on's own details:\nName:     %s\nVersion:  %d\nCategory: %s\nInfo:     %s\n", addOn.Name(),
                int(addOn.Version()), addOn.Category(), addOn.Info());

    BMessage extension, capability;
    addOn.GetConfigMessage(&extension, &capability);
    std::printf("\nHost values it asks for:\n");
    // No count is asked for: GetInfo fails once i passes the last name, and that ends the loop.
    for (int32 i = 0;; ++i) {
        const char* name = nullptr;
        type_code type = 0;
        if (capability.GetInfo(B_ANY_TYPE, i, &name, &type) != B_OK)
            break;
        // An int32 entry holds a type code as its value, so the type printed is the one wanted,
        // not int32. An entry of another type is described by the type it was stored with.
        int32 wanted = 0;
        if (type == B_INT32_TYPE && capability.FindInt32(name, 0, &wanted) == B_OK)
            std::printf("  %-18s %s\n", name, type_code_name(type_code(wanted)).String());
        else
            std::printf("  %-18s (given as %s)\n", name, type_code_name(type).String());
    }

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
        // BRect edges are inclusive, so 0 to 3 makes a bitmap of 4 by 4 pixels, enough for a check
        // that reads none of them.
        BBitmap bitmap(BRect(0, 0, 3, 3), space);
        if (!bitmap.IsValid())
            continue;
        std::unique_ptr<BitmapAccessor> accessor = addOn.MakeAccessor(&bitmap, nullptr);
        if (accessor && addOn.Manipulate(accessor.get(), nullptr, true) == B_OK)
            std::printf("  %-14s 0x%04x\n", color_space_name(space), unsigned(space));
    }
    std::printf("\nThe host hands it grey pictures as B_GRAY8, colour as B_RGB24 and pictures with alpha as B_RGBA32.\n");
}

// Each format: its name endings, whether nubrel reads and writes it, and
// the apply options that change how it is written.
void PrintFormats()
{
    const CommandSpec* apply = FindCommand("apply");
    std::printf("\nFormats (an input is told by its content, an output by its name or --format):\n");
    // The first pass finds the longest name, so that the second can pad the others to it.
    int nameWidth = 0;
    for (const Codec& codec : Codecs())
        nameWidth = std::max(nameWidth, int(std::strlen(codec.name)));
    for (const Codec& codec : Codecs()) {
        std::string endings;
        for (const std::string& ext : ExtensionsOf(codec))
            endings += (endings.empty() ? "." : " .") + ext;
        std::string does = codec.decode && codec.encode ? "reads and writes" : codec.decode ? "reads" : "writes";
        std::string options;
        // If the table has no apply command, this walks an empty list and the formats are still
        // printed. An option that names several formats is listed under each of them.
        for (const OptionSpec& option : apply ? apply->options : std::vector<OptionSpec>())
            if (std::find(option.formats.begin(), option.formats.end(), codec.format) != option.formats.end())
                options += " " + option.name;
        std::printf("  %-*s %-12s %s%s\n", nameWidth, codec.name, endings.c_str(), does.c_str(),
                    options.empty() ? "" : (", with" + options).c_str());
    }
}

}  // namespace

int RunInfo(const std::string& addonPath, bool debug)
{
    Result<std::unique_ptr<AddOn>> loaded = FindAddOn(AddOnSearch{addonPath});
    if (!loaded) {
        PrintError(loaded.failure().message);
        return loaded.failure().exitCode;
    }
    const AddOn& addOn = **loaded;
    const std::string store = PrefsStore::DatabasePath();
    // realpath allocates its result, which is copied before the free below. It gives null when the
    // path cannot be resolved; the path is then shown as the add-on reports it, and freeing null
    // does nothing.
    char* real = ::realpath(addOn.Path().c_str(), nullptr);
    const std::string where = real ? real : addOn.Path();
    std::free(real);
    std::printf("nubrel %s\n\nAdd-on:          %s (%s)\nSettings store:  %s%s\n", NUBREL_VERSION_STRING,
                where.c_str(), addOn.Name(), store.c_str(),
                PrefsStore::Exists() ? "" : " (none yet; nubrel prefs set makes it)");

    // Failing to read the settings is not fatal: their part is left out, the formats still follow
    // and the exit status stays 0.
    Result<Settings> settings = Settings::FromAddOn(addOn);
    const CommandSpec* apply = FindCommand("apply");
    if (settings && apply) {
        std::printf("\nSettings (a run takes the option, else the stored value, else the default; "
                    "nubrel prefs show):\n");
        // OptionLine's "--depth N  0..255, ...", in two columns.
        const SettingDefaults defaults = DefaultsOf(*settings);
        std::vector<std::pair<std::string, std::string>> rows;
        size_t width = 0;
        for (const OptionSpec& option : apply->options)
            if (!option.setting.empty() && settings->ByName(option.setting)) {
                const std::string line = OptionLine(option, defaults);
                // The first double space parts the option from its text, so OptionLine must always
                // put one there. For "--depth N  0..255, ..." gap is 9: the left column takes
                // characters 0 to 8 and the right one starts at 11.
                const size_t gap = line.find("  ");
                rows.emplace_back(line.substr(0, gap), line.substr(gap + 2));
                width = std::max(width, gap);
            }
        for (const auto& [names, text] : rows)
            std::printf("  %-*s  %s\n", int(width), names.c_str(), text.c_str());
    }
    PrintFormats();
    if (debug)
        PrintInternals(addOn, settings ? &*settings : nullptr);
    else
        std::printf("\nnubrel info --debug also shows the add-on's own details.\n");
    return 0;
}
