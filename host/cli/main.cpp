// nubrel: applies the Nubrel effect add-on to pictures from the command line.

#include "ApplyCommand.h"
#include "Commands.h"
#include "Messages.h"
#include "PanelCommand.h"
#include "Settings.h"
#include "GuiCommand.h"

#include <CLI/CLI.hpp>

#include <sysexits.h>

#include <optional>

namespace {

int UsageError(const std::string& message, const std::string& command)
{
    PrintError(message + " (see 'nubrel " + command + "--help')");
    return EX_USAGE;
}

// Everything the command line can hold, filled in by CLI11.
struct CommandLine {
    ApplyOptions apply;
    std::vector<std::optional<long long>> settingValues;  // by SettingRanges()
    std::string select;
    uint64_t maxPixels = DecodeLimits{}.maxPixels;
    std::string infoAddon;
    PrefsOptions prefs;
    PanelOptions panel;
    GuiOptions gui;
    CLI::App* applyCmd = nullptr;
    CLI::App* infoCmd = nullptr;
    CLI::App* prefsCmd = nullptr;
    CLI::App* panelCmd = nullptr;
    CLI::App* guiCmd = nullptr;
};

void AddApplyCommand(CLI::App& app, CommandLine& line)
{
    ApplyOptions& apply = line.apply;
    const std::span<const SettingRange> ranges = SettingRanges();
    line.settingValues.resize(ranges.size());
    CLI::App* applyCmd = app.add_subcommand("apply", "apply the effect to IN and write OUT (PNG, JPEG, TIFF or WebP by its name)");
    line.applyCmd = applyCmd;
    applyCmd->add_option("paths", apply.paths, "IN OUT, or the inputs when -o is given ('-': standard input/output)")
        ->required();
    applyCmd->add_option("-o,--out-dir", apply.outDir, "write each input to DIR/<name>.<ext>");
    applyCmd->add_option("-j,--jobs", apply.jobs, "with -o: run N pictures at once, each in its own process")
        ->check(CLI::Range(1, 256));
    for (size_t i = 0; i < ranges.size(); ++i)
        applyCmd->add_option(OptionFor(ranges[i].name), line.settingValues[i],
                             std::string(ranges[i].help) + " (" + std::to_string(ranges[i].min) + ".." +
                                 std::to_string(ranges[i].max) + ")")
            ->check(CLI::Range(int(ranges[i].min), int(ranges[i].max)));
    applyCmd->add_option("--seed", apply.seed, "seed for the random generator: same input, settings and seed give the same picture");
    applyCmd->add_option("--select", line.select, "work on the rectangle L,T,R,B only (inclusive pixel edges)");
    applyCmd->add_option("--format", apply.format, "output format, needed when OUT is '-'")
        ->transform(CLI::IsMember({"png", "jpeg", "jpg", "tiff", "tif", "webp"}, CLI::ignore_case));
    applyCmd->add_option("--quality", apply.quality, "JPEG and WebP quality (1..100, default 90)")->check(CLI::Range(1, 100));
    applyCmd->add_flag("--lossless", apply.lossless, "WebP: lossless (--quality is then the effort)");
    applyCmd->add_option_function<std::string>(
                "--compression",
                [&apply](const std::string& value) {
                    apply.tiffCompression = value == "deflate" ? TiffCompression::Deflate : TiffCompression::Lzw;
                },
                "TIFF compression: lzw (default) or deflate")
        ->transform(CLI::IsMember({"lzw", "deflate"}, CLI::ignore_case));
    applyCmd->add_option("--png-level", apply.pngLevel, "PNG compression level (0..9, default 3)")->check(CLI::Range(0, 9));
    applyCmd->add_option("--threads", apply.threads, "threads for PNG compression (default: the CPUs available)")
        ->check(CLI::Range(1, 1024));
    applyCmd->add_option("--max-pixels", line.maxPixels, "refuse pictures with more pixels (default 268435456)")
        ->check(CLI::Range(uint64_t(1), uint64_t(1) << 40));
    applyCmd->add_flag("-q,--quiet", apply.quiet, "no progress bar");
    applyCmd->add_flag("-v,--verbose", apply.verbose, "say the seed, the settings used and the time of each step");
    applyCmd->add_option("--addon", apply.addon, "the add-on file to use");
}

void AddOtherCommands(CLI::App& app, CommandLine& line)
{
    line.infoCmd = app.add_subcommand("info", "describe the add-on: name, version, settings, pixel formats");
    line.infoCmd->add_option("--addon", line.infoAddon, "the add-on file to describe");

    line.prefsCmd = app.add_subcommand("prefs", "show or change the stored settings");
    line.prefsCmd->add_option("action", line.prefs.action, "show | set KEY=VALUE... | reset | path")
        ->required()
        ->check(CLI::IsMember({"show", "set", "reset", "path"}));
    line.prefsCmd->add_option("assignments", line.prefs.assignments, "KEY=VALUE pairs for set (depth=30 max_shift=2)");
    line.prefsCmd->add_option("--addon", line.prefs.addon, "the add-on whose settings to use");

    line.panelCmd = app.add_subcommand(
        "panel", "open the add-on's settings panel in a window (Escape closes it); prints the settings it holds on close");
    line.panelCmd->add_option("--addon", line.panel.addon, "the add-on whose panel to open");

    line.guiCmd = app.add_subcommand("gui", "open a window with the picture, the settings panel, live preview, Apply and Save As");
    line.guiCmd->add_option("image", line.gui.image, "the picture to open (PNG, JPEG, TIFF or WebP)");
    line.guiCmd->add_option("--seed", line.gui.seed, "the first seed (New seed picks another; the seed field takes any)");
    line.guiCmd->add_option("--addon", line.gui.addon, "the add-on to use");
}

// The checks CLI11 cannot make, then the apply command.
int Apply(CommandLine& line)
{
    ApplyOptions& apply = line.apply;
    const std::span<const SettingRange> ranges = SettingRanges();
    for (size_t i = 0; i < ranges.size(); ++i)
        if (line.settingValues[i])
            apply.settings.emplace_back(ranges[i].name, *line.settingValues[i]);
    if (!line.select.empty()) {
        apply.select = ParseSelection(line.select);
        if (!apply.select)
            return UsageError("--select wants L,T,R,B (four whole numbers), not \"" + line.select + "\"", "apply ");
        if (apply.select->right < apply.select->left || apply.select->bottom < apply.select->top)
            return UsageError("--select " + line.select + " is empty (right below left or bottom above top)", "apply ");
    }
    if (apply.outDir.empty() && apply.jobs != 1)
        return UsageError("-j needs -o DIR", "apply ");
    apply.limits.maxPixels = line.maxPixels;
    return RunApply(std::move(apply));
}

bool IsCommand(const std::string& word)
{
    return word == "apply" || word == "info" || word == "prefs" || word == "panel" || word == "gui";
}

}  // namespace

int main(int argc, char** argv)
{
    CLI::App app{"Applies the Nubrel effect (a woven pile relief with grain and wandering rows and "
                 "columns) to PNG, JPEG, TIFF and WebP pictures.",
                 "nubrel"};
    app.set_version_flag("--version", std::string("nubrel ") + NUBREL_VERSION_STRING);
    app.require_subcommand(1);
    app.footer("Exit status: 0 done, 64 usage, 65 bad data, 66 cannot open input, 69 add-on unusable,\n"
               "70 internal error, 73 cannot create output, 74 I/O error, 78 bad stored settings.");
    CommandLine line;
    AddApplyCommand(app, line);
    AddOtherCommands(app, line);

    if (argc > 1 && argv[1][0] != '-' && !IsCommand(argv[1]))
        return UsageError(std::string("unknown command \"") + argv[1] + "\" (the commands are apply, info, prefs, panel and gui)", "");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0)
            return app.exit(e);
        std::string command;
        for (CLI::App* sub : {line.applyCmd, line.infoCmd, line.prefsCmd, line.panelCmd, line.guiCmd})
            if (sub->parsed())
                command = sub->get_name() + " ";
        return UsageError(e.what(), command);
    }

    if (line.applyCmd->parsed())
        return Apply(line);
    if (line.infoCmd->parsed())
        return RunInfo(line.infoAddon);
    if (line.panelCmd->parsed())
        return RunPanel(line.panel);
    if (line.guiCmd->parsed())
        return RunGui(line.gui);
    return RunPrefs(line.prefs);
}
