/*
 * Holds the prose of the manual and hands it out as strings: whole texts for the description,
 * signals and see-also parts, and ordered pairs for the sections, environment variables and files.
 * Nothing is kept between calls; each call builds its text afresh. Format names, size limits and
 * the settings example are fetched from the code that defines them, so they follow it. The rest is
 * fixed wording about behaviour implemented elsewhere, including exit statuses and quoted
 * messages, and has to be changed by hand when that behaviour changes.
 */
#include "ManualText.h"

#include "Codec.h"
#include "Settings.h"

#include <climits>

namespace {

// "JPEG 65500, WebP 16383 pixels a side": the formats whose records hold a
// longest side.
std::string SideLimits()
{
    // A mostSide of INT32_MAX means the format sets no limit worth telling, so that codec is
    // passed over. The separator goes in front of each entry but the first: JPEG at 65500 and then
    // WebP at 16383 give "JPEG 65500, WebP 16383".
    std::string out;
    for (const Codec& codec : Codecs())
        if (codec.mostSide < INT32_MAX)
            out += (out.empty() ? "" : ", ") + std::string(codec.name) + " " + std::to_string(codec.mostSide);
    // The leading space belongs to the result because the caller appends it straight after the
    // word "holds". With no limited format the result is empty, and the sentence there still reads
    // correctly as "holds: exit status 65".
    return out.empty() ? "" : " (" + out + " pixels a side)";
}

}  // namespace

// Paragraphs are parted by a blank line, written as two newlines, and there are no other line
// breaks in the text. Whoever lays it out can therefore wrap each paragraph to its own width.
std::string ManualDescription()
{
    // Neighbouring literals are joined before any + is applied, so each piece must carry its own
    // space at the break, and a + must have a std::string on one side. The format lists land in
    // the middle of sentences and so must read as plain phrases. The order in which a setting is
    // looked up (option, preset, store, default) is told again under PRESETS and, without the
    // preset, by nubrel info; keep them in step. Inclusive edges mean that --select 0,0,9,9 covers
    // 10 by 10 pixels.
    return "nubrel applies the Nubrel effect (a woven pile relief with grain, and rows and columns that wander) "
           "to " + FormatNames() + " pictures, shows and changes its stored settings, and opens a window with a "
           "live preview.\n\n"
           "An input is told by its content, not its name; OUT's format by its name, or by --format, which must "
           "agree with the name. nubrel writes " + WrittenFormatNames() + "; the others it reads only. Grey stays "
           "grey and alpha stays alpha (HEIF and AVIF give grey back as RGB). A 16-bit picture is rounded to the "
           "nearest 8-bit value, the same in every host; so are a TIFF's 32-bit and floating-point samples, floats "
           "clamped to 0..1. A picture of several pages (a TIFF with several pages, an animated WebP, GIF, PNG or "
           "JPEG XL) gives its first (an animated PNG its default image), each with a note. CMYK and YCCK JPEG and "
           "CMYK TIFF become RGB through the file's own colour profile, else by the plain formula with a note. "
           "'-' reads standard input or writes standard output.\n\n"
           "On a terminal one line shows the picture's progress through its phases and ends at 100 % (or says "
           "\"cancelled\"); --quiet hides it. --verbose prints the seed it picked, the settings used (each with "
           "where it came from) and the time of each step; --debug also shows the add-on's own diagnostic lines.\n\n"
           "A setting not given comes from the preset --preset names (see PRESETS), else the stored settings, else "
           "the add-on's default; a run that takes any from the store says so in one line (\"using stored settings: depth 30 — nubrel prefs show\"; --quiet "
           "hides it). The same input, settings and seed give the same picture. Numbers are plain decimal "
           "(--depth 0x10 and --depth ' 5' are refused). --select L,T,R,B changes only that rectangle (inclusive "
           "pixel edges); one reaching past the picture is clipped, with a note, and one wholly outside it is "
           "refused.\n\n"
           "An option that does nothing for the output's format is refused, and so is a picture larger than the "
           "output's format holds" + SideLimits() + ": exit status 65, before the run. --png-level 1, the "
           "default, is a fast encoder made for grainy pictures such as the effect's; 2 to 9 are zlib's levels, "
           "slower and smaller on flat pictures; 0 stores the rows uncompressed. --effort N is that level for PNG "
           "(not given with --png-level) and libwebp's lossless preset N for lossless WebP, 0 (the fastest) by "
           "default; without --effort, --lossless --quality Q spends the effort it did before --effort existed "
           "(libwebp's method 4 at Q), the same bytes; --effort 7 is the old default's. --quality 90 is JPEG XL's distance 1; "
           "with --lossless the pixels come back exactly, and HEIF and AVIF then store 4:4:4 RGB.";
}

namespace {

// What happens to the files: OUT, several pictures, metadata.
std::vector<std::pair<std::string, std::string>> FileSections()
{
    // Each pair is a heading and its body, in the order the manual shows them. A paragraph that
    // starts with "* " is a list item, so that mark has to stay right after the blank line. The
    // exit statuses follow the usual sysexits numbers: 64 for a wrong command line, 73 for an
    // output that cannot be created, 74 for a failed read or write. The progress and closing lines
    // quoted under SEVERAL PICTURES are samples typed in here, not taken from the code that prints
    // them.
    return {
        {"OUTPUT",
         "OUT appears only when it is complete. What OUT may be:\n\n"
         "* A new or existing file: written to a temporary file beside it, then renamed over it, so it is never "
         "half-written; an existing file keeps its mode. IN itself (by any name, links too) is refused (exit 64), "
         "and so is a write-protected file (exit 73), unless --overwrite is given; with -n (--no-clobber) an "
         "existing OUT is kept and named in a note. Nothing is lost when standard error's reader goes away "
         "(2>&1 | head -1). Under a file-size limit (ulimit -f) the run ends with exit 74 and nothing is left.\n\n"
         "* A symbolic link: followed; the file it leads to is replaced in its own folder and the link stays.\n\n"
         "* A character device or a FIFO (/dev/null, mkfifo): written straight into, as standard output is, with "
         "no temporary file. A FIFO waits for its reader. '-' with standard output closed is an error (exit 74), "
         "and '-' on a terminal is refused (exit 64).\n\n"
         "* Anything else (a folder, a socket, a block device), a name longer than its file system takes, or a "
         "folder you may not write to: refused before anything runs (exit 73), and left alone. A folder as OUT "
         "is named as a folder, with the file name or the -o DIR that was likely meant."},
        {"SEVERAL PICTURES",
         "With -o DIR (an existing folder) each output is DIR/NAME under its input's name; with --suffix TEXT "
         "each is written beside its input, TEXT added to the name (a suffix holds no '/'). Each output keeps "
         "its input's name and format (a name of another kind gets .png), or takes --format's. -j N runs N "
         "pictures at once, each in a process of its own; --threads is then shared out among them.\n\n"
         "A picture that fails does not stop the others; the closing line names the ones that failed. On a "
         "terminal one line counts them (\"12 of 20 pictures, 3 running, 2 failed, about 8 s left\") and a "
         "closing line says what was done (\"7 pictures written to out in 3.2 s\"); after Ctrl-C it says how "
         "many were written and that the rest were not.\n\n"
         "An output that would replace one of the inputs (-o pointed at the inputs' folder), or two inputs that "
         "would make the same output, are refused before anything runs, unless --overwrite is given (for the "
         "first); --no-clobber skips the outputs that exist and counts them in the closing line. Standard input "
         "has no name, so it cannot be one of several inputs."},
        {"METADATA AND ORIENTATION",
         "The file around the picture comes along: EXIF (camera, date, GPS, orientation), XMP, IPTC, the colour "
         "profile, comments, the resolution, and PNG's text and colour chunks (gAMA, cHRM, sRGB, cICP) go from IN "
         "to OUT wherever OUT's format can hold them, converted between containers (a JPEG's EXIF becomes a PNG's "
         "eXIf chunk, its XMP an iTXt chunk; a PNG's Title, Author, Description, Copyright and Software text XMP "
         "properties). The old EXIF thumbnail is dropped and the size tags follow the output. Where a format has "
         "no place of its own, a block goes where other converters put it (a TIFF's comment in its description; "
         "a WebP's IPTC keywords in XMP, its comment in EXIF's user comment); what is still left out (PNG's "
         "colour chunks outside PNG) is named by --verbose. Metadata that cannot be read is left out with a note "
         "and never fails the run. --strip leaves the metadata out but keeps the colour profile, since the "
         "colours depend on it.\n\n"
         "A phone stores its pictures as the sensor saw them, with an orientation tag that tells viewers how to "
         "turn them. By default nubrel keeps the stored pixels and the tag (viewers still show the result "
         "upright): use that for files other programs will read, as it changes nothing but the effect. "
         "--auto-orient turns the picture upright first and writes orientation 1: use it when --select should be "
         "in the picture as you see it, when the relief and grain should run along the upright picture, or with "
         "--strip (which drops the tag). The window always opens a picture upright, so its result equals nubrel "
         "apply --auto-orient."},
    };
}

// What is kept between runs: the stored settings and the presets.
std::vector<std::pair<std::string, std::string>> StoreSections()
{
    // SettingsExample is placed inside parentheses, so it must return a bare phrase without its
    // own. The statuses told here separate the ways a store can fail: 75 when another program
    // holds it too long, 77 when it may not be written, 78 when it is damaged or holds a value out
    // of range; 65 is for a bad preset file. As an example of the order under PRESETS, with depth
    // 30 stored and 12 in the preset, --depth 40 gives 40, the preset alone 12, and neither of
    // them 30.
    return {
        {"STORED SETTINGS",
         "nubrel prefs set stores settings (" + SettingsExample() + ") for every later run and the window; it "
         "checks every value before it stores any. nubrel prefs show lists the stored settings and what a run "
         "would use; nubrel prefs reset forgets nubrel's settings, so that runs use the add-on's defaults again "
         "(other programs' settings in the same file stay); nubrel prefs path prints the file.\n\n"
         "Several programs may save at once: one that finds the file busy waits for its turn, for up to 30 s, "
         "and says on a terminal that it waits. A store another program holds longer is said as busy (exit 75, "
         "for every command); apply then writes nothing rather than run with other settings. Reading (prefs "
         "show, apply) never creates the file; a store you may not write is said as such (exit 77).\n\n"
         "A damaged settings store (or a file that is not one) is never changed: apply says so in one line and "
         "goes on with the defaults and the options given; prefs show and prefs set say so and exit 78; prefs "
         "reset moves the whole file aside, unchanged, as prefs.sqlite.damaged-DATE, says where it went and "
         "starts a new, empty store. A stored value outside a setting's range is refused (exit 78) unless the "
         "option for it is given."},
        {"PRESETS",
         "A preset is a named look: the settings and, if you like, a seed (with a seed it gives the same bytes "
         "everywhere). The command, the window, GIMP and Python all see the same presets: they are kept in the "
         "settings store, in a set of their own (nubrel-presets) beside the stored settings, which stay as they "
         "are. nubrel preset list shows the built-in ones first, then yours; nubrel preset save NAME keeps the "
         "settings a run would use now, the options given in their place; nubrel apply --preset NAME runs with "
         "one, and an option given wins over the preset's value.\n\n"
         "The window's Presets menu lists them the same way; choosing one puts its settings (and its seed, if it "
         "has one) in the sliders and previews it, and the status line names it until you change a setting by "
         "hand. Save current as… (Ctrl+Shift+P) asks a name in the window and asks before replacing one of yours; "
         "Manage: Rename… and Delete… work on your own presets.\n\n"
         "A run with a preset says in one line what came from it and what the options given replaced. A run "
         "takes each setting from the option given, else the preset, else the store, else the add-on's "
         "default.\n\n"
         "The built-in presets, from the finest weave to the coarsest, are batiste, linen, canvas, tweed and "
         "burlap; they cannot be changed or deleted. A name is at most 64 characters, without control "
         "characters; case does not matter (Mine is mine). save and import keep an existing preset of that name "
         "unless --replace is given; export keeps an existing file likewise. A preset's file is one key = value "
         "a line (name, seed and the settings; # starts a comment); import checks it whole (keys, numbers, "
         "ranges, the name, its size and bytes) and changes nothing when anything is wrong (exit 65). Several "
         "programs saving presets at once keep every one."},
    };
}

}  // namespace

// Joins the two groups into one list of five sections: OUTPUT, SEVERAL PICTURES, METADATA AND
// ORIENTATION, STORED SETTINGS, PRESETS. Position in the list is the only ordering there is, so a
// new section appears where it is inserted in its group.
std::vector<std::pair<std::string, std::string>> ManualSections()
{
    std::vector<std::pair<std::string, std::string>> sections = FileSections();
    // The returned vector lives until the loop ends, and its elements are not const, so these long
    // texts can be moved out of it instead of copied.
    for (auto& section : StoreSections())
        sections.push_back(std::move(section));
    return sections;
}

std::vector<std::pair<std::string, std::string>> ManualEnvironment()
{
    // Each pair is a name and its explanation, written as a phrase without a closing full stop,
    // unlike the section bodies. LIBPREFS_DB names the store's file itself and so replaces the
    // path built from XDG_CONFIG_HOME. For the window's scale the order is --scale, GDK_SCALE,
    // then Xft.dpi: 144 divided by 96 is 1.5 and rounds up to 2, while 120 gives 1.25 and rounds
    // to 1.
    return {
        {"NUBREL_ADDON_PATH",
         "folders, separated by colons, searched for the add-on (Nubrel.so) when --addon is not given; then "
         "../lib/nubrel/add-ons beside the program"},
        {"LIBPREFS_DB",
         "the settings store's file, instead of $XDG_CONFIG_HOME/libprefs/prefs.sqlite "
         "(~/.config/libprefs/prefs.sqlite)"},
        {"XDG_CONFIG_HOME", "where the settings store's folder is (default ~/.config)"},
        {"GDK_SCALE",
         "nubrel gui without --scale: the window is drawn that many times as large (text rendered at the larger "
         "size, the picture at 100 % still one picture pixel to one screen pixel). Without it the X resource "
         "Xft.dpi (as xrdb sets it) divided by 96 says the same. Whole numbers only, 1 to 4: a fraction is "
         "rounded to the nearest (halves up, so Xft.dpi 144 draws twice as large); --scale wins over both. A "
         "scale at which the window would not fit the screen is lowered until it fits, with a note"},
    };
}

std::vector<std::pair<std::string, std::string>> ManualFiles()
{
    // These are fixed names, not looked up on the running system: PREFIX stands for the folder the
    // program was installed under, and the store's path is the default that the environment
    // variables can change. The add-on's path agrees with the "../lib/nubrel/add-ons" of
    // ManualEnvironment when the program sits in PREFIX/bin, so change the two together.
    return {
        {"~/.config/libprefs/prefs.sqlite",
         "the stored settings (one SQLite file, shared with the window and other programs; nubrel prefs path "
         "prints the one in use)"},
        {"PREFIX/lib/nubrel/add-ons/Nubrel.so", "the add-on, found beside the program (nubrel info says which)"},
        {"PREFIX/share/bash-completion/completions/nubrel",
         "the bash completion: the bash-completion package loads it from ~/.local, /usr/local and /usr; "
         "anywhere, a line '. FILE' in ~/.bashrc loads it (it is plain bash)"},
    };
}

std::string ManualSignals()
{
    // The statuses stand in the same order as the signals and are 128 plus the signal's number:
    // SIGINT is 2 and gives 130, SIGTERM is 15 and gives 143, SIGHUP is 1 and gives 129. SIGKILL
    // cannot be caught, so a worker killed by it cannot tidy up after itself; that is why the
    // batch is said to remove its temporary file.
    return "Ctrl-C (SIGINT), SIGTERM and SIGHUP stop a run and leave nothing behind: no partial output and no "
           "temporary file; the exit status is 130, 143 or 129. A second one ends it at once. A signal that was "
           "ignored when nubrel started stays ignored, so nohup nubrel apply ... survives the terminal closing. "
           "SIGPIPE is ignored: a reader of standard error that goes away costs no output.\n\n"
           "In a batch, a worker that a signal ends (SIGKILL from the out-of-memory killer) fails its picture "
           "alone; its temporary file is removed and the closing line names it.";
}

std::string ManualSeeAlso()
{
    // The documents are named by their paths from the top of the source tree, so moving or
    // renaming one means changing it here too.
    return "bash(1), sqlite3(1), gimp(1), python3(1). In nubrel's source: README.md, and docs/window.md (the "
           "window), docs/gimp.md (the GIMP 2.10 plug-in) and docs/python.md (the Python module and its Dask "
           "batch).";
}
