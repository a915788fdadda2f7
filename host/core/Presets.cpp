/*
 * Keeps named combinations of setting values: a fixed built-in table, and presets stored as small
 * key = value texts in a PrefsStore set. CheckName refuses unusable names and returns the
 * lower-case key under which a preset is stored and looked up. FromText is the one parser, shared
 * by imported files, stored values and Save's check of what ToText wrote. Operations that take a
 * name consult the built-in table before the store, so a stored preset cannot replace a built-in
 * one. Those that change something finish with PrefsStore::Save.
 */
#include "Presets.h"

#include "PrefsStore.h"
#include "Settings.h"
#include "WholeNumber.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The looks docs/gallery/presets.jpg shows, chosen on the sample from a
// fine weave to a coarse one: batiste leaves the picture nearly as it is,
// with a faint even weave and no wandering; linen and canvas add relief and
// grain step by step and let rows wander a pixel or two; tweed is rough and
// speckled; burlap wanders far (8 pixels) over deep relief, the shapes
// still readable.
struct BuiltInRow {
    // Must be written in lower case: FindBuiltIn compares it with the folded key from CheckName,
    // so a name with a capital would never be found.
    const char* name;
    int32 depth, noise, maxShift, repeats;
};
constexpr BuiltInRow kBuiltIn[] = {
    {"batiste", 8, 4, 0, 1},
    {"linen", 18, 6, 1, 2},
    {"canvas", 30, 12, 2, 3},
    {"tweed", 45, 20, 4, 4},
    {"burlap", 60, 25, 8, 5},
};

// Decodes UTF-8; false on a malformed sequence (overlong forms, surrogates
// and values past U+10FFFF included).
bool DecodeUtf8(const std::string& text, std::u32string& out)
{
    // On failure out holds what was decoded up to the bad sequence, so callers use it only after
    // true.
    out.clear();
    for (size_t i = 0; i < text.size();) {
        // Unsigned, so that bytes from 0x80 up do not turn negative where char is signed and pass
        // for ASCII below.
        const unsigned char c = text[i];
        int extra = 0;
        char32_t code = 0;
        // The lead byte's high bits tell how many bytes follow, and its low bits start the value.
        // A stray continuation byte (0x80 to 0xBF) or 0xF8 and above matches no case and is
        // refused.
        if (c < 0x80) {
            code = c;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            code = c & 0x07;
        } else {
            return false;
        }
        for (int k = 1; k <= extra; ++k) {
            // The text ends in the middle of a sequence.
            if (i + k >= text.size())
                return false;
            const unsigned char next = text[i + k];
            if ((next & 0xC0) != 0x80)
                return false;
            // Each following byte adds six bits. For C3 A9: 0x03 shifted by six is 0xC0, and with
            // 0x29 it makes 0xE9.
            code = (code << 6) | (next & 0x3F);
        }
        // The smallest value that needs each length, indexed by the number of extra bytes. C0 80
        // decodes to 0, which is below 0x80, so this overlong form is refused; otherwise one
        // character could be spelled in several ways.
        static constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
        if (code < kLeast[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        out.push_back(code);
        i += extra + 1;
    }
    return true;
}

// Appends to out and checks nothing: the code must be a valid one, as DecodeUtf8 yields. U+20AC
// becomes E2 82 AC.
void EncodeUtf8(char32_t code, std::string& out)
{
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xF0 | (code >> 18));
        out += char(0x80 | ((code >> 12) & 0x3F));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

bool IsControl(char32_t code)
{
    // The C0 controls, DEL, the C1 controls, and the Unicode line and paragraph separators. A
    // newline in a name would also split the "name =" line that ToText writes.
    return code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0x2028 || code == 0x2029;
}

// Lower case, whatever the process's locale: a name is the same preset in
// every host.
char32_t Lower(char32_t code)
{
    // Created once and kept for the life of the process. Should the system lack this locale, codes
    // beyond ASCII stay as they are, and names that differ only in the case of such letters get
    // different keys.
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
    // ASCII is folded by hand, so it works even without the locale.
    if (code < 0x80)
        return code >= 'A' && code <= 'Z' ? code + ('a' - 'A') : code;
    return utf8 ? char32_t(towlower_l(wint_t(code), utf8)) : code;
}

// In double quotes, control bytes written as \xNN so that a hostile name
// cannot move the terminal's cursor.
std::string Quoted(const std::string& text)
{
    std::string shown = "\"";
    // Bytes from 0x80 up pass unchanged, so names in UTF-8 stay readable; a newline is shown as
    // \x0A.
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", unsigned(c));
            shown += hex;
        } else {
            shown += char(c);
        }
    }
    return shown + "\"";
}

std::string Trim(const std::string& text)
{
    // Only spaces and tabs at the ends are taken off; inner ones stay. In " a b " the first kept
    // index is 1 and the last is 3, so three characters are copied.
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The row of a key of a preset's text: the setting's name, or its option's
// spelling (with dashes, as on the command line).
const SettingInfo* SettingForKey(const std::string& key)
{
    // "max-shift" and "max_shift" reach the same row. The result is null for a key that is no
    // setting, which includes "name" and "seed" as far as FromText is concerned.
    std::string name = key;
    std::replace(name.begin(), name.end(), '-', '_');
    return FindSettingInfo(name);
}

std::string KnownKeys()
{
    std::string known = "name, seed";
    for (const SettingInfo& info : SettingTable())
        known += ", " + std::string(info.name);
    return known;
}

// The presets' set; a damaged store's failure says how to mend it.
Result<std::unique_ptr<PrefsStore>> OpenStore(PrefsStore::Trouble* trouble = nullptr)
{
    // Asked for even when the caller wants no kind, because the advice below depends on it. The
    // exit code stays the one Open gave.
    PrefsStore::Trouble why = PrefsStore::Trouble::None;
    Result<std::unique_ptr<PrefsStore>> store = PrefsStore::Open(Presets::kSetName, &why);
    if (trouble)
        *trouble = why;
    if (!store && why == PrefsStore::Trouble::Damaged)
        return Fail(store.failure().exitCode, store.failure().message +
                                                  " ('nubrel prefs reset' moves it aside and starts a new store)");
    return store;
}

// The presets stored under key; none when there is no such key.
std::optional<Result<Preset>> StoredPreset(const PrefsStore& store, const std::string& key)
{
    // There are three outcomes: nullopt for no such key, a failure inside the optional for a
    // stored text that cannot be used, and the preset itself. Callers must test both levels.
    std::optional<PrefsStore::Value> value = store.Get(key);
    if (!value)
        return std::nullopt;
    const std::string text(value->bytes.begin(), value->bytes.end());
    Result<Preset> preset = Presets::FromText(text, "stored preset " + Quoted(key));
    if (!preset)
        return Result<Preset>(Fail(preset.failure().exitCode,
                                   preset.failure().message + " (delete it with 'nubrel preset delete " + key + "')"));
    // The name inside the text must fold to the key it is stored under. "Tartan" under "tartan"
    // passes; "Plaid" under "tartan" fails, since it would be listed under a name that Find looks
    // up elsewhere.
    if (Result<std::string> folded = Presets::CheckName(preset->name); !folded || *folded != key)
        return Result<Preset>(Fail(EX_DATAERR, "stored preset " + Quoted(key) + " holds the name " +
                                                   Quoted(preset->name) + " (delete it with 'nubrel preset delete " +
                                                   key + "')"));
    return preset;
}

// Takes a folded key. The pointer leads into BuiltIn's static vector, so it stays valid while the
// program runs.
const Preset* FindBuiltIn(const std::string& key)
{
    for (const Preset& preset : Presets::BuiltIn())
        if (preset.name == key)
            return &preset;
    return nullptr;
}

}  // namespace

std::optional<int32> Preset::Value(const std::string& setting) const
{
    for (const auto& [name, value] : values)
        if (name == setting)
            return value;
    // Not set by this preset, which differs from a setting stored as 0.
    return std::nullopt;
}

Result<std::string> Presets::CheckName(const std::string& name)
{
    std::u32string codes;
    if (name.empty())
        return Fail(EX_USAGE, "a preset needs a name");
    if (!DecodeUtf8(name, codes))
        return Fail(EX_USAGE, "preset name " + Quoted(name) + " is not UTF-8 text");
    // Counts code points, not bytes: a name of ten two-byte letters has length 10, not 20.
    if (codes.size() > kMaxNameLength)
        return Fail(EX_USAGE, "preset name " + Quoted(name) + " is " + std::to_string(codes.size()) +
                                  " characters long; at most " + std::to_string(kMaxNameLength) + " are allowed");
    for (char32_t code : codes)
        if (IsControl(code))
            return Fail(EX_USAGE, "preset name " + Quoted(name) + " holds a control character (U+" +
                                      [code] {
                                          char hex[8];
                                          std::snprintf(hex, sizeof hex, "%04X", unsigned(code));
                                          return std::string(hex);
                                      }() +
                                      ")");
    // Tabs were already refused as control characters, so only spaces can fail here. They must,
    // because FromText trims values and the name would not read back.
    if (Trim(name) != name)
        return Fail(EX_USAGE, "preset name " + Quoted(name) + " begins or ends with a space");
    // The key is folded code by code from the decoded name, so "Tartan" and "TARTAN" share one
    // stored entry. The preset itself keeps the spelling the user gave.
    std::string key;
    for (char32_t code : codes)
        EncodeUtf8(Lower(code), key);
    return key;
}

std::string Presets::ToText(const Preset& preset)
{
    // A name in quotes keeps them: the reader takes one pair off.
    const bool quoted = preset.name.size() >= 2 && preset.name.front() == '"' && preset.name.back() == '"';
    std::string text = "# a Nubrel preset: one key = value a line\nname = " +
                       (quoted ? "\"" + preset.name + "\"" : preset.name) + "\n";
    for (const auto& [name, value] : preset.values)
        text += name + " = " + std::to_string(value) + "\n";
    if (preset.seed)
        text += "seed = " + std::to_string(*preset.seed) + "\n";
    return text;
}

Result<Preset> Presets::FromText(const std::string& text, const std::string& origin)
{
    auto fail = [&origin](const std::string& what) { return Fail(EX_DATAERR, origin + ": " + what); };
    // Checked before anything is decoded. ReadFile relies on this test to report a file it stopped
    // reading early.
    if (text.size() > kMaxTextBytes)
        return fail("too large for a preset (" + std::to_string(text.size()) + " bytes; at most " +
                    std::to_string(kMaxTextBytes) + ")");
    if (text.find('\0') != std::string::npos)
        return fail("holds a NUL byte: not a preset's text");
    // Decoded only to check the whole text, comment lines included; the parsing below works on
    // bytes.
    std::u32string codes;
    if (!DecodeUtf8(text, codes))
        return fail("is not UTF-8 text");
    Preset preset;
    std::optional<std::string> name;
    std::vector<std::string> seen;
    size_t at = 0;
    for (int number = 1; at < text.size(); ++number) {
        // Without a further newline, find gives npos and min turns that into the text's end. at
        // then becomes one past the size, which ends the loop.
        const size_t end = std::min(text.find('\n', at), text.size());
        std::string line = text.substr(at, end - at);
        at = end + 1;
        // Accepts files with CRLF line ends; Trim does not remove a carriage return.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::string where = "line " + std::to_string(number) + ": ";
        line = Trim(line);
        // Skipped lines still count in number, so messages give the line an editor shows. A #
        // later in a line is part of the value.
        if (line.empty() || line[0] == '#')
            continue;
        // Split at the first =, so a name may hold one: "name = a=b" gives a=b.
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            return fail(where + Quoted(line) + " is not key = value");
        const std::string key = Trim(line.substr(0, eq));
        std::string value = Trim(line.substr(eq + 1));
        // Takes off one pair of quotes, and a lone quote stays. The inside is not trimmed again,
        // so a quoted name with a space at its edge is refused by CheckName.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        const SettingInfo* info = SettingForKey(key);
        // Duplicates are compared by the table's name, so "max-shift" and "max_shift" in one text
        // count as the same key given twice.
        const std::string canonical = info ? info->name : key;
        if (std::find(seen.begin(), seen.end(), canonical) != seen.end())
            return fail(where + Quoted(key) + " is given twice");
        seen.push_back(canonical);
        if (key == "name") {
            if (Result<std::string> checked = CheckName(value); !checked)
                return fail(where + checked.failure().message);
            name = value;
            continue;
        }
        const WholeNumber number_ = ParseWholeNumber(value);
        if (key == "seed") {
            // The upper limit is the largest uint32, so the cast below loses nothing.
            if (!number_.ok() || number_.value < 0 || number_.value > 4294967295LL)
                return fail(where + "seed " + Quoted(value) + " is not a seed (0..4294967295)");
            preset.seed = uint32(number_.value);
            continue;
        }
        if (!info)
            return fail(where + "unknown key " + Quoted(key) + " (known: " + KnownKeys() + ")");
        // The limits come from the setting's own row, and the value is refused rather than
        // clamped.
        if (!number_.ok() || number_.value < info->min || number_.value > info->max)
            return fail(where + key + " " + Quoted(value) + " is not a whole number between " +
                        std::to_string(info->min) + " and " + std::to_string(info->max));
        preset.values.emplace_back(info->name, int32(number_.value));
    }
    if (!name)
        return fail("has no name = line");
    // A name and a seed alone do not make a preset.
    if (preset.values.empty())
        return fail("sets no setting (known: " + KnownKeys() + ")");
    preset.name = *name;
    // In the table's order, whatever the file's.
    std::vector<std::pair<std::string, int32>> ordered;
    // Equal settings therefore give equal vectors, which Save's comparison depends on.
    for (const SettingInfo& info : SettingTable())
        if (std::optional<int32> value = preset.Value(info.name))
            ordered.emplace_back(info.name, *value);
    preset.values = std::move(ordered);
    return preset;
}

Result<Preset> Presets::ReadFile(const std::string& path)
{
    // O_NONBLOCK keeps the open from hanging on a named pipe that has no writer; the regular-file
    // test then refuses the pipe.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return Fail(EX_NOINPUT, path + ": cannot open: " + std::strerror(errno));
    struct stat st{};
    // Tests the opened descriptor rather than the path, so the answer is about the very file that
    // is read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Fail(EX_NOINPUT, path + ": not a file");
    }
    std::string text;
    char buffer[8192];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        // A signal interrupted the read before any data came; it is simply tried again.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            // Kept because close may change errno before the message is made.
            const int error = errno;
            ::close(fd);
            return Fail(EX_IOERR, path + ": cannot read: " + std::strerror(error));
        }
        if (got == 0)
            break;
        text.append(buffer, size_t(got));
        // Bounds the memory used: at most one buffer of 8192 bytes is held beyond the limit,
        // however large the file is.
        if (text.size() > kMaxTextBytes)
            break;  // FromText names it as too large
    }
    ::close(fd);
    return FromText(text, path);
}

const std::vector<Preset>& Presets::BuiltIn()
{
    // Built on the first call and shared afterwards; callers that want to change a preset work on
    // a copy.
    static const std::vector<Preset> presets = [] {
        std::vector<Preset> made;
        for (const BuiltInRow& row : kBuiltIn) {
            Preset preset;
            preset.name = row.name;
            preset.builtIn = true;
            preset.values = {{"depth", row.depth}, {"noise", row.noise}, {"max_shift", row.maxShift},
                             {"repeats", row.repeats}};
            made.push_back(std::move(preset));
        }
        return made;
    }();
    return presets;
}

Result<PresetList> Presets::List()
{
    PresetList list;
    list.presets = BuiltIn();
    // Checked first so that merely listing does not create a database.
    if (!PrefsStore::Exists())
        return list;
    PrefsStore::Trouble trouble = PrefsStore::Trouble::None;
    Result<std::unique_ptr<PrefsStore>> store = OpenStore(&trouble);
    // Only damage is turned into a listed problem. A busy or forbidden store fails the whole call,
    // because the list would silently lack the user's presets.
    if (!store && trouble == PrefsStore::Trouble::Damaged) {
        // The built-in ones are still there to use.
        list.problems.push_back(store.failure().message);
        return list;
    }
    if (!store)
        return store.failure();
    for (const std::string& key : (*store)->Keys()) {
        // One unreadable preset becomes a problem entry and the others are still listed.
        std::optional<Result<Preset>> preset = StoredPreset(**store, key);
        if (preset && *preset)
            list.presets.push_back(std::move(**preset));
        else if (preset)
            list.problems.push_back(preset->failure().message);
    }
    return list;
}

Result<Preset> Presets::Find(const std::string& name)
{
    Result<std::string> key = CheckName(name);
    if (!key)
        return key.failure();
    // Answered without opening the store, so built-in presets can be used even while another
    // program holds it.
    if (const Preset* builtIn = FindBuiltIn(*key))
        return *builtIn;
    if (PrefsStore::Exists()) {
        Result<std::unique_ptr<PrefsStore>> store = OpenStore();
        if (!store)
            return store.failure();
        // Passes on a failure too: a stored preset that cannot be read is reported as such, not as
        // missing.
        if (std::optional<Result<Preset>> preset = StoredPreset(**store, *key))
            return std::move(*preset);
    }
    std::string known;
    // The store opened above is closed by now, and List opens its own. If List fails, the names
    // are left out and the unknown preset is still what gets reported.
    if (Result<PresetList> list = List())
        for (const Preset& preset : list->presets)
            known += (known.empty() ? "" : ", ") + preset.name;
    return Fail(EX_USAGE, "no preset " + Quoted(name) + " (there are: " + known + "; nubrel preset list)");
}

Result<void> Presets::Save(const Preset& preset, bool replace)
{
    Result<std::string> key = CheckName(preset.name);
    if (!key)
        return key.failure();
    if (FindBuiltIn(*key))
        return Fail(EX_USAGE, "preset " + Quoted(preset.name) + " is built in and cannot be changed; choose another name");
    // What is stored must read back: the same checks as an imported file.
    const std::string text = ToText(preset);
    // All checks of the preset itself come before the store is opened, so a refused one leaves the
    // store untouched.
    Result<Preset> again = FromText(text, "preset " + Quoted(preset.name));
    if (!again)
        return again.failure();
    // again holds its values in the table's order, so the caller's preset must have them in that
    // order as well, or it is refused here.
    if (again->name != preset.name || again->values != preset.values || again->seed != preset.seed)
        return Fail(EX_USAGE, "preset " + Quoted(preset.name) + " does not read back as it was written; nothing saved");
    Result<std::unique_ptr<PrefsStore>> store = OpenStore();
    if (!store)
        return store.failure();
    // Compared by folded key: saving "Tartan" finds an existing "tartan" and needs replace.
    if (!replace && (*store)->Get(*key))
        return Fail(EX_USAGE, "preset " + Quoted(preset.name) +
                                  " exists; nothing changed (give --replace to replace it)");
    if (Result<void> set = (*store)->SetText(*key, text); !set)
        return set;
    return (*store)->Save();
}

Result<void> Presets::Delete(const std::string& name)
{
    Result<std::string> key = CheckName(name);
    if (!key)
        return key.failure();
    if (FindBuiltIn(*key))
        return Fail(EX_USAGE, "preset " + Quoted(name) + " is built in and cannot be deleted");
    if (!PrefsStore::Exists())
        return Fail(EX_USAGE, "no preset " + Quoted(name) + " to delete");
    Result<std::unique_ptr<PrefsStore>> store = OpenStore();
    if (!store)
        return store.failure();
    // Looks only for the key and does not parse the text, so a stored preset that FromText rejects
    // can still be deleted, as StoredPreset's message advises.
    if (!(*store)->Get(*key))
        return Fail(EX_USAGE, "no preset " + Quoted(name) + " to delete");
    if (Result<void> removed = (*store)->Remove(*key); !removed)
        return removed;
    return (*store)->Save();
}

Result<void> Presets::Rename(const std::string& from, const std::string& to)
{
    Result<std::string> fromKey = CheckName(from);
    if (!fromKey)
        return fromKey.failure();
    Result<std::string> toKey = CheckName(to);
    if (!toKey)
        return toKey.failure();
    if (FindBuiltIn(*fromKey))
        return Fail(EX_USAGE, "preset " + Quoted(from) + " is built in and cannot be renamed");
    if (FindBuiltIn(*toKey))
        return Fail(EX_USAGE, "preset " + Quoted(to) + " is built in; choose another name");
    if (!PrefsStore::Exists())
        return Fail(EX_USAGE, "no preset " + Quoted(from) + " to rename");
    Result<std::unique_ptr<PrefsStore>> store = OpenStore();
    if (!store)
        return store.failure();
    // The name is part of the stored text, so the preset has to be read and written anew; one that
    // cannot be parsed cannot be renamed.
    std::optional<Result<Preset>> preset = StoredPreset(**store, *fromKey);
    if (!preset)
        return Fail(EX_USAGE, "no preset " + Quoted(from) + " to rename");
    if (!*preset)
        return preset->failure();
    // Equal keys are let through, so a change of case alone, "tartan" to "Tartan", is not taken
    // for a clash with itself.
    if (*toKey != *fromKey && (*store)->Get(*toKey))
        return Fail(EX_USAGE, "preset " + Quoted(to) + " exists; nothing changed");
    Preset renamed = std::move(**preset);
    renamed.name = to;
    // Removing comes first: with equal keys, the other order would delete the text just written.
    // One Save at the end covers both steps.
    if (Result<void> removed = (*store)->Remove(*fromKey); !removed)
        return removed;
    if (Result<void> set = (*store)->SetText(*toKey, ToText(renamed)); !set)
        return set;
    return (*store)->Save();
}
