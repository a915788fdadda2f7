/*
 * Turns names into a writing plan: FormatForOutput picks the format for one OUT name, and
 * PlanOutputs gives each of several inputs its own output path and format. Both work from the
 * names and the codec records, and PlanOutputs also asks stat about the folder and the files
 * already there. The first conflict refuses the whole batch, so a caller gets either a complete
 * plan or none.
 */
#include "OutputPlan.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <sys/stat.h>

namespace {

std::string FormatChoices()
{
    std::string list;
    for (const Codec& codec : Codecs())
        if (Writes(codec))
            list += (list.empty() ? "" : "|") + std::string(codec.option);
    return list;
}

// Expects a base name, since a dot in a folder would count too. Just the last extension goes:
// photo.old.png gives photo.old, while .png keeps its whole name instead of becoming empty.
std::string Stem(const std::string& name)
{
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// a.png gives ., /a.png gives / and x/a.png gives x; without the root case the folder would come
// out empty.
std::string FolderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string Join(const std::string& folder, const std::string& name)
{
    // Dropping the . makes a.png and ./a.png yield the same text, which the duplicate check in
    // PlanOutputs compares. The folder must not be empty, because its last character is read
    // below.
    if (folder == ".")
        return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

}  // namespace

// A codec that is read but not written counts as unknown here, just like a misspelt word.
std::optional<PictureFormat> FormatFromOption(const std::string& word)
{
    for (const Codec& codec : Codecs())
        if (word == codec.option && Writes(codec))
            return codec.format;
    return std::nullopt;
}

Result<PictureFormat> FormatForOutput(const std::string& out, std::optional<PictureFormat> format)
{
    if (out == "-") {
        if (format)
            return *format;
        return Fail(EX_USAGE, "writing to standard output needs --format " + FormatChoices());
    }
    const std::optional<PictureFormat> named = FormatFromName(out);
    if (format && named && *named != *format)
        return Fail(EX_USAGE, "--format " + std::string(CodecFor(*format).option) + " contradicts the name " + out +
                                  " (a " + CodecFor(*named).name + " name); change one of them");
    if (named)
        return *named;
    // This and the next test come before the --format fallback, so a known but unwritable
    // extension is refused even when --format names a writable codec.
    if (const Codec* readOnly = CodecForExtension(LowerExtension(out)))
        return Fail(EX_USAGE, out + ": " + readOnly->name + " is read but not written; nubrel writes " +
                                  WrittenFormatNames());
    if (const ForeignFormat* foreign = ForeignFormatForExtension(LowerExtension(out)))
        return Fail(EX_USAGE, out + ": " + foreign->name + " is not supported; nubrel writes " + WrittenFormatNames());
    if (format)
        return *format;
    return Fail(EX_USAGE, out + ": cannot tell the output format from the name (use " + ExtensionList() +
                              ", or --format " + FormatChoices() + ")");
}

Result<std::vector<PlannedOutput>> PlanOutputs(const OutputRequest& request)
{
    for (const std::string& in : request.inputs)
        if (in == "-")
            return Fail(EX_USAGE, "standard input ('-') has no name " +
                                      (request.outDir.empty() ? std::string("to add --suffix to")
                                                              : "to write under -o " + request.outDir) +
                                      "; for a picture from standard input give OUT instead: nubrel apply - OUT");
    if (!request.outDir.empty()) {
        struct stat st{};
        const bool missing = ::stat(request.outDir.c_str(), &st) != 0;
        if (missing || !S_ISDIR(st.st_mode)) {
            std::string why = missing ? (errno == ENOENT ? "no such folder" : std::strerror(errno)) : "not a folder";
            // "-o out.png" is most likely meant as the one output's name.
            if (FormatFromName(request.outDir) && request.inputs.size() == 1)
                why += " (-o names a folder for the outputs; to write " + request.outDir + ", give it as OUT: nubrel apply " +
                       request.inputs[0] + " " + request.outDir + ")";
            else
                why += " (-o needs an existing folder)";
            return Fail(EX_CANTCREAT, request.outDir + ": " + why);
        }
    }
    if (request.inputs.empty())
        return Fail(EX_USAGE, std::string(request.outDir.empty() ? "--suffix" : "-o DIR") + " needs at least one input");

    std::vector<PlannedOutput> planned;
    std::map<std::string, std::string> taken;
    for (const std::string& in : request.inputs) {
        PlannedOutput p;
        p.in = in;
        // An input nubrel cannot write back in its own format (or one whose
        // name says none) gets a PNG; reading it decides whether it is a
        // picture at all.
        p.format = request.format ? *request.format : FormatFromName(in).value_or(PictureFormat::Png);
        const std::string name = BaseName(in);
        std::string ext = LowerExtension(name);
        // Without --format, a.JPG keeps its JPG; with --format, the extension becomes the first
        // one of the chosen codec.
        const bool keepExtension = !request.format && FormatFromName(in);
        if (!keepExtension) {
            ext = ExtensionsOf(CodecFor(p.format)).front();
        } else {
            ext = name.substr(name.find_last_of('.') + 1);  // as the user spelt it
        }
        const std::string folder = request.outDir.empty() ? FolderOf(in) : request.outDir;
        p.out = Join(folder, Stem(name) + request.suffix + "." + ext);
        // emplace leaves an existing entry alone, so it->second is the earlier input. With PNG
        // forced, a.jpg and a.png in one folder both want a.png and are refused; --overwrite does
        // not lift this.
        auto [it, fresh] = taken.emplace(p.out, in);
        if (!fresh)
            return Fail(EX_USAGE, in + " and " + it->second + " would both be written to " + p.out);
        planned.push_back(p);
    }

    if (!request.overwrite) {
        for (const PlannedOutput& p : planned) {
            struct stat out{};
            if (::stat(p.out.c_str(), &out) != 0)
                continue;
            // Each output is held against all inputs, not just its own: with suffix -x, a.png
            // would go to a-x.png, which may be the next input.
            for (const std::string& in : request.inputs) {
                struct stat input{};
                // Device and inode together identify a file, so links and other spellings of a
                // path are caught where comparing text would miss them.
                if (::stat(in.c_str(), &input) == 0 && input.st_dev == out.st_dev && input.st_ino == out.st_ino)
                    return Fail(EX_USAGE, p.out + " is an input; nubrel will not write over it (choose another -o "
                                              "DIR, add --suffix TEXT, or give --overwrite)");
            }
        }
    }
    return planned;
}
