/*
 * Builds the descriptions of nubrel's commands, options and exit statuses, and finds commands and
 * options by name. Small builders fill one option each; the option lists join them, taking ranges,
 * formats and defaults from the settings table, the codec records and default-constructed option
 * structs, and MakeCommands puts the lists into commands. Commands() makes that table on demand
 * and keeps one for each distinct settings table behind a mutex, so pointers into it stay usable.
 * Insertion order matters: help shows commands, groups and options in the order they were added.
 */
#include "CommandTable.h"

#include "DecodeLimits.h"
#include "Settings.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace {

// The base the other builders start from. What it leaves alone keeps the struct's defaults: kind
// Flag, an empty value, a range of 0..0, and no formats, which stands for every format.
OptionSpec Flag(std::string name, std::string shortName, std::string help, std::string group)
{
    OptionSpec o;
    o.name = std::move(name);
    o.shortName = std::move(shortName);
    o.help = std::move(help);
    o.group = std::move(group);
    return o;
}

// min and max are themselves allowed values. defaultText is wording for help, so it may be a
// phrase such as "the CPUs available"; empty leaves the default out. noun stays empty here, and a
// caller that wants the "is not a seed" message sets it on the result.
OptionSpec Whole(std::string name, std::string shortName, long long min, long long max, std::string defaultText,
                 std::string help, std::string group)
{
    OptionSpec o = Flag(std::move(name), std::move(shortName), std::move(help), std::move(group));
    o.value = "N";
    o.kind = ValueKind::Whole;
    o.min = min;
    o.max = max;
    o.defaultText = std::move(defaultText);
    return o;
}

OptionSpec Text(std::string name, std::string shortName, std::string value, std::string help, std::string group)
{
    OptionSpec o = Flag(std::move(name), std::move(shortName), std::move(help), std::move(group));
    o.value = std::move(value);
    o.kind = ValueKind::Text;
    return o;
}

OptionSpec AddonOption(const std::string& what)
{
    return Text("--addon", "", "PATH", what + " (else NUBREL_ADDON_PATH, else the one installed beside nubrel)",
                "Other");
}

// --effort: its range and each format's default from the records.
OptionSpec EffortOption()
{
    // One range covers the option as a whole, while each format's own default goes into the
    // default text: a format A with default 6 and a lossless-only format B with default 1 give "A
    // 6, lossless B 1".
    const CodecOption range = WriteOptionRange(WriteOption::Effort);
    std::string defaults;
    std::vector<PictureFormat> losslessFormats;
    for (PictureFormat format : FormatsFor(WriteOption::Effort)) {
        // Read without a null test, which rests on FormatsFor listing just formats whose record
        // declares Effort.
        const CodecOption* declared = OptionOf(format, WriteOption::Effort);
        if (declared->losslessOnly)
            losslessFormats.push_back(format);
        defaults += std::string(defaults.empty() ? "" : ", ") + (declared->losslessOnly ? "lossless " : "") +
                    CodecFor(format).name + " " + std::to_string(declared->byDefault);
    }
    // The range and its lower end follow the codec records, but the timings and percentages are
    // fixed text: after a change of encoder or range they have to be measured again and edited by
    // hand.
    OptionSpec effort = Whole("--effort", "", range.min, range.max, defaults,
                              "time for size, " + std::to_string(range.min) + " fastest: PNG's level (as "
                              "--png-level, not with it) and lossless WebP's (4000 x 3000, one thread: 0 0.8 s, "
                              "1 2.4 s and 4.7 % smaller, 5 5 s 5.4 %, 7 7.5 s (the old default), 9 52 s 5.5 %)",
                              "Output");
    effort.formats = FormatsFor(WriteOption::Effort);
    effort.losslessFormats = std::move(losslessFormats);
    return effort;
}

// --format and the write options, from the codec records: the formats and
// their extensions, each option's range (or words) and the formats that
// take it; the defaults are WriteOptions'.
std::vector<OptionSpec> OutputOptions()
{
    // Each write option takes its formats from FormatsFor. An empty list would read as "every
    // format", so an option that no codec declares must not be added this way.
    std::vector<OptionSpec> options;
    OptionSpec format;
    format.name = "--format";
    format.value = "FORMAT";
    format.kind = ValueKind::Choice;
    for (const Codec& codec : Codecs()) {
        if (!Writes(codec))
            continue;
        format.choices.push_back(codec.option);
        // The choice's own word is skipped, since an alias to itself adds nothing: option jpeg
        // with the extensions jpeg and jpg gives the choice jpeg and the one alias jpg.
        for (const std::string& extension : ExtensionsOf(codec))
            if (extension != codec.option)
                format.aliases.emplace_back(extension, codec.option);
    }
    format.help = "the output format: needed when OUT is '-'; with -o it names the outputs; "
                  "it must agree with OUT's name";
    format.group = "Output";
    options.push_back(format);
    const WriteOptions defaults;
    const CodecOption qualityRange = WriteOptionRange(WriteOption::Quality);
    OptionSpec quality = Whole("--quality", "", qualityRange.min, qualityRange.max, std::to_string(defaults.quality),
                               "quality of lossy JPEG, WebP, HEIF, AVIF and JPEG XL; lossless WebP without --effort: "
                               "the effort, as before --effort (libwebp's default method)",
                               "Output");
    quality.formats = FormatsFor(WriteOption::Quality);
    options.push_back(quality);
    OptionSpec lossless = Flag("--lossless", "", "WebP, HEIF, AVIF and JPEG XL: lossless", "Output");
    lossless.formats = FormatsFor(WriteOption::Lossless);
    options.push_back(lossless);
    std::string kinds;
    for (const char* name : TiffCompressionNames())
        kinds += (kinds.empty() ? "" : " or ") + std::string(name);
    // Built by Text and then turned into a choice; Names() prints the choices of such an option in
    // place of the placeholder KIND.
    OptionSpec compression = Text("--compression", "", "KIND", "TIFF compression: " + kinds, "Output");
    compression.kind = ValueKind::Choice;
    compression.choices.assign(TiffCompressionNames().begin(), TiffCompressionNames().end());
    // The default's numeric value is the index, so TiffCompressionNames must keep the order of the
    // compression values.
    compression.defaultText = TiffCompressionNames()[size_t(defaults.tiffCompression)];
    compression.formats = FormatsFor(WriteOption::Compression);
    options.push_back(compression);
    const CodecOption levelRange = WriteOptionRange(WriteOption::PngLevel);
    OptionSpec level = Whole("--png-level", "", levelRange.min, levelRange.max, std::to_string(defaults.pngLevel),
                             "PNG compression: 1 fast, for grainy pictures; 2-9 zlib's, slower; 0 none", "Output");
    level.formats = FormatsFor(WriteOption::PngLevel);
    options.push_back(level);
    options.push_back(EffortOption());
    return options;
}

// Groups appear in help in the order of their first option, which gives Settings, Run, Output,
// Several pictures, Other. An option joins its group wherever it stands in this list, as
// --overwrite does after the Several pictures options.
std::vector<OptionSpec> ApplyOptions()
{
    std::vector<OptionSpec> options;
    for (const SettingInfo& info : SettingTable()) {
        // The default text stays empty because Explanation() replaces it when setting is filled:
        // the value then comes from the add-on's defaults, looked up under that name.
        OptionSpec o = Whole(OptionFor(info.name), "", info.min, info.max, "", info.help, "Settings");
        o.setting = info.name;
        options.push_back(o);
    }
    options.push_back(Text("--preset", "", "NAME",
                           "take the settings (and seed) of the preset NAME; the options given win "
                           "(nubrel preset list)", "Settings"));
    // The upper end is 2^32 - 1, the largest value of the uint32_t in which PresetOptions holds a
    // seed.
    OptionSpec seed = Whole("--seed", "", 0, 4294967295LL, "",
                            "the same input, settings and seed give the same picture (without it, a new "
                            "seed each run)", "Run");
    seed.noun = "a seed";
    options.push_back(seed);
    options.push_back(Text("--select", "", "L,T,R,B", "change only that rectangle (inclusive pixel edges)", "Run"));
    options.push_back(Whole("--threads", "", 1, 1024, "the CPUs available",
                            "threads for the effect and for PNG, TIFF and WebP compression (the bytes do not "
                            "depend on it)",
                            "Run"));

    options.push_back(Flag("--auto-orient", "",
                           "turn the picture upright by its orientation tag before the effect (--select is then "
                           "in the upright picture) and write orientation 1; without it the stored pixels and the "
                           "tag are kept",
                           "Run"));

    for (const OptionSpec& o : OutputOptions())
        options.push_back(o);
    options.push_back(Flag("--strip", "",
                           "leave out the metadata (EXIF, XMP, IPTC, comments, text); the colour profile is kept, "
                           "since the colours depend on it",
                           "Output"));

    options.push_back(Text("--out-dir", "-o", "DIR", "write each input into DIR, under the input's name", "Several pictures"));
    options.push_back(Text("--suffix", "", "TEXT",
                           "add TEXT to each output's name (photo.jpg gives photo-nubrel.jpg with "
                           "--suffix -nubrel); without -o, each output goes beside its input",
                           "Several pictures"));
    options.push_back(Whole("--jobs", "-j", 1, 256, "1", "pictures at once, each in a process of its own",
                            "Several pictures"));
    options.push_back(Flag("--overwrite", "",
                           "let OUT replace an input or a write-protected file (refused otherwise)", "Output"));
    options.push_back(Flag("--no-clobber", "-n",
                           "keep an OUT that exists and write nothing for it (a batch skips it)", "Output"));

    // 1LL << 40 is 1099511627776. The LL is needed, since shifting a 32-bit int by 40 is
    // undefined. The default is read from DecodeLimits, so help follows a change there.
    options.push_back(Whole("--max-pixels", "", 1, 1LL << 40, std::to_string(DecodeLimits{}.maxPixels),
                            "refuse pictures with more pixels", "Other"));
    options.push_back(Flag("--quiet", "-q", "no progress line", "Other"));
    options.push_back(Flag("--verbose", "-v", "say the seed, the settings used and the time of each step", "Other"));
    options.push_back(Flag("--debug", "", "also show the add-on's own diagnostic lines", "Other"));
    options.push_back(AddonOption("the add-on file to use"));
    return options;
}

// The preset command: its actions, and the settings' options for save.
CommandSpec PresetCommand()
{
    CommandSpec preset;
    preset.name = "preset";
    preset.usages = {"list [--names]", "show NAME", "save NAME [SETTING OPTIONS] [--seed N] [--replace]",
                     "delete NAME", "rename OLD NEW", "export NAME FILE", "import FILE [--replace]"};
    preset.summary = "keep named looks: the settings and a seed, the same in every host";
    preset.description =
        "list shows the built-in presets and yours; show prints one as its file would hold it; save stores "
        "the settings a run would use now, with the options given in their place (and the seed, when "
        "given); delete forgets one of yours; rename gives it another name; export writes one to FILE, one key = value a line; import "
        "reads such a file, checked whole before anything changes. Names are at most 64 characters, "
        "without control characters; case does not matter. The built-in presets cannot be changed. "
        "'nubrel apply --preset NAME' runs with one.";
    for (const SettingInfo& info : SettingTable()) {
        OptionSpec o = Whole(OptionFor(info.name), "", info.min, info.max, "", info.help, "Settings");
        o.setting = info.name;
        preset.options.push_back(o);
    }
    OptionSpec presetSeed = Whole("--seed", "", 0, 4294967295LL, "", "the seed the preset keeps", "Settings");
    presetSeed.noun = "a seed";
    preset.options.push_back(presetSeed);
    preset.options.push_back(Flag("--replace", "", "save or import over a preset of yours of that name", "Other"));
    preset.options.push_back(Flag("--names", "", "list: only the names, one a line", "Other"));
    preset.options.push_back(AddonOption("the add-on whose settings to use"));
    // Completion offers these words after "preset", but it also names show, save, delete, rename,
    // export and import in fixed text to choose what follows them. A new or renamed action needs a
    // change there and in usages.
    preset.actions = {"list", "show", "save", "delete", "rename", "export", "import"};
    // export and import do take a FILE, but completion looks at actions before this flag and
    // offers files after import by a branch of its own.
    preset.takesFiles = false;
    return preset;
}

// The order of push_back is the order of the command list in help and the manual. help comes last
// because its actions are copied from the commands already in the vector; one pushed after it
// would be missing there.
std::vector<CommandSpec> MakeCommands()
{
    std::vector<CommandSpec> commands;

    CommandSpec apply;
    apply.name = "apply";
    apply.usages = {"[OPTIONS] IN OUT", "[OPTIONS] -o DIR IN...", "[OPTIONS] --suffix TEXT IN..."};
    apply.summary = "apply the effect to IN and write OUT";
    apply.description =
        "Reads IN, applies the effect and writes OUT, in the format its name says (" + WrittenFormatNames() +
        "). '-' reads standard input or writes standard output. OUT appears only when it is complete.\n\n"
        "A setting not given comes from the stored settings (nubrel prefs), else the add-on's default. "
        "With -o DIR or --suffix TEXT every name is an input; a picture that fails does not stop the "
        "others. No output replaces an input or a write-protected file unless --overwrite is given.";
    apply.options = ApplyOptions();
    commands.push_back(apply);

    CommandSpec info;
    info.name = "info";
    // takesFiles is true unless set, so a command without file names has to turn it off, or
    // completion would offer files after it.
    info.takesFiles = false;
    info.usages = {"[--debug] [--addon PATH]"};
    info.summary = "say the version, the settings, the formats and where things are";
    info.description = "Prints nubrel's version, each setting with its range and default, the picture formats "
                       "read and written, and where the add-on and the settings store are.";
    info.options = {Flag("--debug", "", "also the add-on's own details: its version number, the host values it "
                                        "asks for, its settings' keys and the pixel formats it accepts", "Other"),
                    AddonOption("the add-on file to describe")};
    commands.push_back(info);

    CommandSpec prefs;
    prefs.name = "prefs";
    prefs.usages = {"show", "set KEY=VALUE...", "reset", "path"};
    prefs.summary = "show or change the stored settings";
    prefs.description =
        "show lists the stored settings and what a run would use; set stores values (" + SettingsExample() + "); "
        "reset forgets them, and moves a damaged or foreign store aside under a dated name and starts a new "
        "one; path prints the store's file.";
    prefs.options = {AddonOption("the add-on whose settings to use")};
    prefs.actions = {"show", "set", "reset", "path"};
    prefs.takesFiles = false;
    commands.push_back(prefs);

    commands.push_back(PresetCommand());

    CommandSpec panel;
    panel.name = "panel";
    panel.takesFiles = false;
    panel.usages = {"[--addon PATH]"};
    panel.summary = "open the add-on's settings panel in a window";
    panel.description = "Opens the add-on's settings panel alone (Escape closes it); prints each preview request "
                        "on standard error and the settings the panel holds when it closes.";
    panel.options = {AddonOption("the add-on whose panel to open")};
    commands.push_back(panel);

    CommandSpec gui;
    gui.name = "gui";
    gui.usages = {"[--seed N] [--scale N] [--addon PATH] [IMAGE]"};
    gui.summary = "open a window with the picture, the settings, live preview, Apply and Save As";
    gui.description = "Opens the window with IMAGE (if given), the add-on's settings panel and its preview.";
    OptionSpec seed = Whole("--seed", "", 0, 4294967295LL, "a new one", "the first seed (New seed picks another)", "Other");
    seed.noun = "a seed";
    OptionSpec scale = Whole("--scale", "", 1, 4, "the desktop's",
                             "draw the window N times as large and as sharp, for screens of many pixels; "
                             "without it GDK_SCALE, else the X resource Xft.dpi / 96, rounded to a whole number",
                             "Other");
    scale.noun = "a scale";
    gui.options = {seed, scale, AddonOption("the add-on to use")};
    commands.push_back(gui);

    CommandSpec help;
    help.name = "help";
    help.takesFiles = false;
    help.usages = {"[COMMAND]"};
    help.summary = "say how to use nubrel, or COMMAND (as COMMAND --help)";
    help.description = "Prints what nubrel --help prints, or with a COMMAND what nubrel COMMAND --help prints.";
    for (const CommandSpec& command : commands)
        help.actions.push_back(command.name);
    commands.push_back(help);
    return commands;
}

}  // namespace

const std::vector<CommandSpec>& Commands()
{
    // One table per settings table: a test's table (ScopedSettingTable)
    // gets commands of its own, and references handed out stay valid.
    static std::mutex lock;
    // A std::map keeps its elements in place when others are added, and nothing here erases one;
    // that is what keeps the references good.
    static std::map<std::string, std::vector<CommandSpec>> made;
    std::string rows;
    // The key is the text of the rows: one called x with range 0..255, help h and example 20 adds
    // "x 0 255 h 20". A further SettingInfo field that MakeCommands comes to use has to be added
    // here, or two tables that differ just in that field would share one set of commands.
    for (const SettingInfo& info : SettingTable())
        rows += std::string(info.name) + " " + std::to_string(info.min) + " " + std::to_string(info.max) + " " +
                info.help + " " + std::to_string(info.example) + "\n";
    // Held through both the lookup and the build, so that two threads cannot fill the same entry.
    // std::mutex is not recursive: nothing that MakeCommands calls may call Commands() in turn.
    std::lock_guard guard(lock);
    // A new key gets an empty vector, filled next; for a known key the existing vector is left
    // alone and added is false.
    auto [at, added] = made.try_emplace(rows);
    if (added)
        at->second = MakeCommands();
    return at->second;
}

// The match is exact, case included, and null means there is no such command. The pointer leads
// into the table that Commands() keeps, so the caller does not own it.
const CommandSpec* FindCommand(const std::string& name)
{
    for (const CommandSpec& command : Commands())
        if (command.name == name)
            return &command;
    return nullptr;
}

// The name is given with its dashes. --help and -h are not among the options, so they give null
// here and the caller has to deal with them.
const OptionSpec* FindOption(const CommandSpec& command, const std::string& name)
{
    // Without the test for an empty shortName, an empty name would match the first option that has
    // no short form.
    for (const OptionSpec& option : command.options)
        if (option.name == name || (!option.shortName.empty() && option.shortName == name))
            return &option;
    return nullptr;
}

// Independent of the settings, so one static list is enough. --help is not in it; TopHelp() and
// BashCompletion() add it themselves.
const std::vector<OptionSpec>& TopOptions()
{
    static const std::vector<OptionSpec> options = {
        Flag("--version", "", "print nubrel's version", "Other"),
    };
    return options;
}

const std::vector<ExitStatus>& ExitStatuses()
{
    // 64 to 78 follow sysexits.h, and the last row the shell's 128 plus the signal's number:
    // SIGINT, 2, gives 130, SIGTERM, 15, gives 143 and SIGHUP, 1, gives 129. The --help texts
    // print the meaning alone.
    static const std::vector<ExitStatus> statuses = {
        {0, "done"},
        {64, "usage: a wrong option, value or name", "(or an output that would replace an input)"},
        {65, "bad data: a damaged picture, or one too large"},
        {66, "cannot open an input"},
        {69, "the add-on is missing or unusable"},
        {70, "internal error"},
        {73, "cannot create an output"},
        {74, "input or output error", "(a full disk, a file-size limit, a closed standard output)"},
        {75, "the settings store is in use by another program: try again"},
        {77, "the settings store may not be written"},
        {78, "bad stored settings", "(a damaged store, for prefs show and prefs set; a stored value out of range)"},
        {130, "cancelled (Ctrl-C; 143 for SIGTERM, 129 for SIGHUP): no partial output"},
    };
    return statuses;
}
