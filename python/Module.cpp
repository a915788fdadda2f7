// The _nubrel extension: the effect for numpy arrays and picture files.
// The package nubrel re-exports it; the docstrings here are what help()
// shows, with the setting keywords and their paragraph filled in from the
// settings table (SettingKeywords).

#include "Arguments.h"
#include "ArrayPicture.h"
#include "ArrayTypes.h"
#include "Errors.h"
#include "HostCore.h"
#include "PythonRun.h"
#include "Presets.h"
#include "SettingCount.h"
#include "SettingKeywords.h"

#include "Picture.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <utility>
#include <vector>

namespace py = pybind11;

namespace {

// Turns the outcome TheHost keeps into a reference or a Python exception, so callers need no check
// of their own. A failed opening is kept too, so each later call raises it again. The host lives
// as long as the process, which is why the run lambdas below may hold it by reference.
const EffectHost& HostOrRaise()
{
    Result<const EffectHost*> host = TheHost();
    if (!host)
        ThrowFailure(host.failure());
    // The first star takes the pointer out of the Result, the second the host it points to; this
    // is valid only after the check above.
    return **host;
}

// preset=: None or a preset's name. Puts its values into the request and,
// when seed is None, its seed.
void TakePreset(const py::object& preset, const py::object& seed, PictureRequest& request)
{
    // None leaves the request as the caller filled it: no preset values, and the seed CheckSeed
    // gave.
    if (preset.is_none())
        return;
    if (!py::isinstance<py::str>(preset))
        throw py::type_error("preset must be a str or None, not " +
                             std::string(py::str(py::type::handle_of(preset).attr("__name__"))));
    // Declared outside the block so that it outlives the released GIL. The failure it starts with
    // is only a filler, overwritten by whatever Find returns.
    Result<Preset> found = Fail(EX_SOFTWARE, "");
    const std::string name = preset.cast<std::string>();
    {
        // The lookup works on the copied name alone, so other Python threads may go on meanwhile.
        // The GIL is back at the closing brace, before ThrowFailure makes a Python exception.
        py::gil_scoped_release released;
        found = Presets::Find(name);
    }
    if (!found)
        ThrowFailure(found.failure());
    // Kept apart from request.given rather than merged into it, so that the run can let a given
    // setting win over the preset's.
    request.preset = found->values;
    // Callers must store CheckSeed's result before calling this, since it is replaced here. With a
    // preset whose seed is 7, seed=None runs with 7 and seed=3 runs with 3; a preset without a
    // seed leaves CheckSeed's value in place.
    if (seed.is_none() && found->seed)
        request.seed = *found->seed;
}

// Builds the one dict shape that both presets() and _preset() return. It creates Python objects,
// so it must be called with the GIL held.
py::dict PresetDict(const Preset& preset)
{
    py::dict settings;
    for (const auto& [name, value] : preset.values)
        settings[py::str(name)] = value;
    py::dict entry;
    entry["name"] = preset.name;
    entry["builtin"] = preset.builtIn;
    entry["settings"] = settings;
    // The test is for a seed being there, not for its value, so a seed of 0 shows as 0 and not as
    // None. Both branches are wrapped in py::object because the conditional needs one common type.
    entry["seed"] = preset.seed ? py::object(py::int_(*preset.seed)) : py::object(py::none());
    return entry;
}

// The preset of that name as presets() shows it; a failure is raised.
py::dict FindPresetForPython(const std::string& name)
{
    Result<Preset> found = Fail(EX_SOFTWARE, "");
    {
        py::gil_scoped_release released;
        found = Presets::Find(name);
    }
    if (!found)
        ThrowFailure(found.failure());
    return PresetDict(*found);
}

py::list PresetsForPython()
{
    Result<PresetList> list = Fail(EX_SOFTWARE, "");
    {
        py::gil_scoped_release released;
        list = Presets::List();
    }
    if (!list)
        ThrowFailure(list.failure());
    // The dicts are built only now, from the finished C++ list, because making them needs the GIL
    // that the listing above ran without.
    py::list presets;
    for (const Preset& preset : list->presets)
        presets.append(PresetDict(preset));
    return presets;
}

// The array apply() writes: a new one of pixels' shape and type, or out
// once checked against them.
py::array ResultArray(const py::array& input, const py::object& out)
{
    std::vector<py::ssize_t> shape(input.shape(), input.shape() + input.ndim());
    // A new array comes with its contents unset, so whoever asks for one must fill it wholly
    // before handing it to Python.
    if (out.is_none())
        return py::array(input.dtype(), shape);
    // Anything else is refused rather than converted: a list, for instance, would be turned into a
    // temporary array, and the caller would never see the result written there.
    if (!py::isinstance<py::array>(out))
        throw py::type_error("out must be a numpy array or None");
    py::array result = out.cast<py::array>();
    // The identity test is the quick way out for the usual case. The second test compares by
    // value, so a dtype object built separately still passes, while one of the other byte order
    // does not.
    if (!result.dtype().is(input.dtype()) && !result.dtype().equal(input.dtype()))
        throw py::type_error("out must be a " + std::string(py::str(input.dtype())) + " array" +
                             (IsUint8(input) ? std::string() : std::string(" (the dtype of pixels)")) + ", not " +
                             std::string(py::str(result.dtype())));
    // The dimension counts are compared first, since std::equal reads as many entries from result
    // as input has and would run past a shorter shape. An out of shape (H, W, 1) does not match
    // pixels of shape (H, W).
    if (result.ndim() != input.ndim() || !std::equal(input.shape(), input.shape() + input.ndim(), result.shape()))
        throw py::value_error("out must have the shape of pixels, " + std::string(py::str(input.attr("shape"))) +
                              ", not " + std::string(py::str(result.attr("shape"))));
    if (!result.writeable())
        throw py::value_error("out is read-only");
    return result;
}

// Each note of a run (a setting reduced to fit the picture) as a
// UserWarning from the caller's line; raises if warnings are errors.
void Warn(const std::vector<std::string>& notes)
{
    for (const std::string& note : notes)
        if (PyErr_WarnEx(PyExc_UserWarning, note.c_str(), 1) != 0)
            throw py::error_already_set();
}

// numpy, which only apply() needs: one line naming the interpreter and what
// to install when it cannot be imported.
void NeedNumpy()
{
    try {
        py::module_::import("numpy");
    } catch (py::error_already_set& missing) {
        // Only a failed import gets the advice to install numpy, ModuleNotFoundError included as a
        // kind of ImportError. Any other exception raised while numpy loads goes on to the caller
        // unchanged.
        if (!missing.matches(PyExc_ImportError))
            throw;
        const std::string python = py::str(py::module_::import("sys").attr("executable"));
        throw py::import_error("nubrel.apply needs numpy, which " + python +
                               " cannot import: install python3-numpy (Debian) or 'pip install numpy' for it");
    }
}

// The result over the picture's own memory, which the array then owns: no
// copy out. Only for a picture held in the array's channel order whose rows
// lie as a C-contiguous array's of the input's shape would; else None.
py::object ArrayOverPicture(std::unique_ptr<Picture>& picture, const py::array& input, ChannelOrder order)
{
    const py::ssize_t channels = input.ndim() == 3 ? input.shape(2) : 1;
    // Bytes in a row without padding. A picture 5 wide in RGB needs 15; if its bitmap pads rows to
    // 16, the answer is None and the picture is left untouched, so that Apply can still copy out
    // of it.
    const py::ssize_t rowBytes = py::ssize_t(picture->Width()) * channels;
    if (order != ChannelOrder::Array || picture->Bitmap()->BytesPerRow() != rowBytes)
        return py::none();
    std::vector<py::ssize_t> shape(input.shape(), input.shape() + input.ndim());
    // Strides from the outermost axis inwards: (H, W) gets {W, 1}, and (H, W, 3) gets {3 * W, 3,
    // 1}.
    std::vector<py::ssize_t> strides{rowBytes, channels};
    if (input.ndim() == 3)
        strides.push_back(1);
    // Taken before the release below, after which the unique_ptr is null and can no longer be
    // asked for its rows.
    uint8_t* bits = picture->Row(0);
    // Ownership passes from the unique_ptr to the capsule. Given as the array's base, it makes
    // numpy use the memory in place and keeps the Picture alive until the last array or view over
    // it is gone; then the lambda deletes it.
    py::capsule owner(picture.release(), [](void* held) { delete static_cast<Picture*>(held); });
    return py::array(py::dtype::of<uint8_t>(), shape, strides, bits, owner);
}

// settings: the setting keywords' values, in the table's order.
py::array Apply(const py::object& pixels, const std::vector<py::object>& settings, const py::object& seed,
                const py::object& select, const py::object& progress, const py::object& out,
                const py::object& preset)
{
    // Comes before anything that touches an array, so that a missing numpy is reported by the
    // message above and not by a failure inside the array code.
    NeedNumpy();
    py::array given = AsArray(pixels);
    const ElementType type = ElementTypeOf(given, "pixels");
    py::array input = ReducedToUint8(given, type, "pixels");
    // The view refers to input's memory, so input has to stay alive until the run has copied the
    // pixels. Any later use of the caller's own dtype goes through given, not input.
    ArrayView from = ViewOf(input, "pixels");
    if (!progress.is_none() && !PyCallable_Check(progress.ptr()))
        throw py::type_error("progress must be a callable (label, fraction) or None");
    const EffectHost& host = HostOrRaise();
    PictureRequest request;
    request.given = SettingKeywords::Get().Check(host, settings);
    // The seed goes in before TakePreset, which may replace it when the caller gave none; the
    // other way round the preset's seed would be lost.
    request.seed = CheckSeed(seed);
    TakePreset(preset, seed, request);
    request.select = CheckSelect(select);
    CheckSelectMeets(request.select, from.width, from.height);
    std::vector<std::string> notes;
    request.notes = &notes;

    // A new uint8 result may be the picture itself, made after the run.
    const bool fresh = out.is_none() && type == ElementType::Uint8;
    // A given out is checked here, before the run, so that a wrong dtype or shape does not cost a
    // whole run first. For a fresh result both arrays stay empty until the run is over.
    py::array result = fresh ? py::array() : ResultArray(given, out);
    // Where the 8-bit result goes. For uint8 pixels with an out, bytes and result are the same
    // array, and copying into one fills the other. For uint16 or floating point, bytes is a
    // separate uint8 array that WidenFromUint8 turns into result at the end.
    py::array bytes = fresh || type == ElementType::Uint8
                          ? result
                          : py::array(input.dtype(), std::vector<py::ssize_t>(input.shape(), input.shape() + input.ndim()));
    // With a fresh result there is nothing to view yet, so from stands in and the order below
    // depends on the input alone. It is replaced before anything is written through it, or the
    // caller's pixels could be overwritten.
    ArrayView to = fresh ? from : ViewOf(bytes, "out");
    // Chosen once for both directions: CopyIntoPicture, CopyFromPicture and ArrayOverPicture must
    // agree on how the channels lie in the picture, or they would come back in another order. One
    // side that is not packed is enough to fall back to the picture's own order.
    const ChannelOrder order =
        PackedPixels(from) && PackedPixels(to) ? ChannelOrder::Array : ChannelOrder::Picture;

    // Held by a unique_ptr rather than on the stack so that ArrayOverPicture can hand the object
    // itself over to numpy.
    auto picture = std::make_unique<Picture>(int32(from.width), int32(from.height), KindForChannels(from.channels));
    // pybind11 turns this into a MemoryError.
    if (!picture->IsValid())
        throw std::bad_alloc();
    RunForPython(
        [&](const RunControls& controls) -> Result<void> {
            // The lambda works on views and C++ objects made beforehand and touches no Python
            // object, so it can run without the GIL. What it captures by reference are locals of
            // this call, which waits for the run to end. It has no use for beforeCommit, as
            // nothing is written to the result until RunForPython has returned.
            CopyIntoPicture(from, *picture, order);
            return RunOnPicture(host, *picture, request, controls.progress, controls.cancel);
        },
        progress);
    // Issued before the result is copied out: where warnings are errors this raises with out still
    // unchanged.
    Warn(notes);
    if (fresh) {
        py::object over = ArrayOverPicture(picture, input, order);
        // None means the picture's memory could not serve as the array. ArrayOverPicture has then
        // not released the picture, so the copy below can still read it.
        if (!over.is_none())
            return over.cast<py::array>();
        // Since fresh implies that out is None, this makes a new array and checks nothing. Both
        // names have to refer to it: the copy writes through bytes, and result is what is
        // returned.
        result = bytes = ResultArray(given, out);
        to = ViewOf(bytes, "out");
    }
    {
        // A copy between plain memory blocks, through a view made while the GIL was held. The
        // inner block ends before WidenFromUint8, which is handed Python arrays.
        py::gil_scoped_release released;
        CopyFromPicture(*picture, to, order);
    }
    // An 8-bit value of 200 becomes 200 * 257 = 51400 in a uint16 result, which the reduction on
    // the way in would take back to exactly 200.
    if (type != ElementType::Uint8)
        WidenFromUint8(bytes, result, type);
    return result;
}

// "\"png\", \"jpeg\", ...": the words format= takes, for messages.
std::string FormatChoices()
{
    // Filtered by Writes just as Formats() is, so the message for a wrong word offers the same
    // words as the keys of formats().
    std::string list;
    for (const PictureFormatInfo& info : PictureFormats())
        if (Writes(info))
            list += (list.empty() ? "\"" : ", \"") + std::string(info.option) + "\"";
    return list;
}

// A path as open() takes it: str (undecodable bytes as surrogate escapes),
// bytes or os.PathLike, to the bytes the file system sees.
std::string PathText(const py::object& path, const char* what)
{
    py::object os = py::module_::import("os");
    py::object bytes;
    try {
        // fspath raises for an object that is no path, such as an int, and passes str and bytes
        // through; fsencode then turns a str into bytes by the file system's encoding and leaves
        // bytes as they are.
        bytes = os.attr("fsencode")(os.attr("fspath")(path));
    } catch (py::error_already_set&) {
        throw py::type_error(std::string(what) + " must be a path (str, bytes or os.PathLike), not " +
                             std::string(py::str(py::type::handle_of(path).attr("__name__"))));
    }
    std::string result = bytes.cast<std::string>();
    if (result.empty())
        throw py::value_error(std::string(what) + " is empty");
    // The std::string keeps a NUL in the middle, but C file functions stop at it: a name of "a",
    // NUL, "b" would open the file "a".
    if (result.find('\0') != std::string::npos)
        throw py::value_error(std::string(what) + " holds a NUL character");
    return result;
}

// A whole number from min to max, or none when value is None.
std::optional<int> InRangeOrNone(const py::object& value, const char* name, int min, int max)
{
    if (value.is_none())
        return std::nullopt;
    // Compared as a long long and narrowed only afterwards, so that 4294967301 is refused for a
    // range of 0 to 9 instead of being cut down to 5.
    const long long number = WholeNumber(value, name);
    if (number < min || number > max)
        throw py::value_error(std::string(name) + " must be between " + std::to_string(min) + " and " +
                              std::to_string(max) + ", not " + std::to_string(number));
    return int(number);
}

// Turns the Python arguments into a FileRequest of plain C++ values, which the run can read
// without the GIL. What can be checked without the host comes first, so a wrong path or option
// fails before the add-on is opened; the settings have to wait, since their check needs the host.
void ApplyFile(const py::object& src, const py::object& dst, const std::vector<py::object>& settings,
               const py::object& seed, const py::object& select, const py::object& progress, const py::object& format,
               const py::object& quality, const py::object& lossless, const py::object& compression,
               const py::object& pngLevel, const py::object& effort, long long maxPixels, int threads, bool strip,
               bool autoOrient, const py::object& preset)
{
    FileRequest request;
    request.strip = strip;
    request.autoOrient = autoOrient;
    request.src = PathText(src, "src");
    request.dst = PathText(dst, "dst");
    if (!format.is_none()) {
        if (!py::isinstance<py::str>(format))
            throw py::type_error("format must be a str or None, not " +
                                 std::string(py::str(py::type::handle_of(format).attr("__name__"))));
        const std::string word = format.cast<std::string>();
        request.format = FormatFromWord(word);
        if (!request.format)
            throw py::value_error("format must be one of " + FormatChoices() + ", not \"" + word + "\"");
    }
    request.quality = InRangeOrNone(quality, "quality", 1, 100);
    // Only a real bool will do: by Python's truth rules a string such as "no" would count as True.
    if (!PyBool_Check(lossless.ptr()))
        throw py::type_error("lossless must be True or False, not " +
                             std::string(py::str(py::type::handle_of(lossless).attr("__name__"))));
    request.lossless = lossless.cast<bool>();
    if (!compression.is_none()) {
        const std::string word = py::isinstance<py::str>(compression) ? compression.cast<std::string>() : std::string();
        request.compression = TiffCompressionFromName(word);
        if (!request.compression) {
            std::string names;
            for (const char* name : TiffCompressionNames())
                names += (names.empty() ? "\"" : " or \"") + std::string(name) + "\"";
            throw py::value_error("compression must be " + names + ", not " + std::string(py::repr(compression)));
        }
    }
    request.pngLevel = InRangeOrNone(pngLevel, "png_level", 0, 9);
    // Asked of the codec side rather than written out here, so that this check and the writers
    // keep to one range.
    const CodecOption effortRange = WriteOptionRange(WriteOption::Effort);
    request.effort = InRangeOrNone(effort, "effort", effortRange.min, effortRange.max);
    // Taken as a signed number so that a negative one can be refused here. Cast to uint64_t
    // unchecked, -1 would become 18446744073709551615 and the limit would be no limit.
    if (maxPixels < 1)
        throw py::value_error("max_pixels must be at least 1, not " + std::to_string(maxPixels));
    if (threads < 0)
        throw py::value_error("threads must be 0 (the CPUs available) or more, not " + std::to_string(threads));
    request.run.threads = threads;
    request.maxPixels = uint64_t(maxPixels);
    if (!progress.is_none() && !PyCallable_Check(progress.ptr()))
        throw py::type_error("progress must be a callable (label, fraction) or None");
    const EffectHost& host = HostOrRaise();
    request.run.given = SettingKeywords::Get().Check(host, settings);
    request.run.seed = CheckSeed(seed);
    // As in Apply, this has to follow CheckSeed, whose seed it may replace.
    TakePreset(preset, seed, request.run);
    request.run.select = CheckSelect(select);
    std::vector<std::string> notes;
    request.run.notes = &notes;
    // Unlike Apply, this passes all the controls on, because the file is written inside the run
    // and beforeCommit has to be asked before that.
    RunForPython([&](const RunControls& controls) { return RunOnFile(host, request, controls); },
                 progress, [&](int exitCode) {
                     // Picks the file an error names, from the run's exit code. Failures to open
                     // or understand the picture belong to src, and those of creating or writing
                     // to dst. A usage error names dst as well, since the output format is what it
                     // is about. Other codes concern neither file.
                     switch (exitCode) {
                     case EX_NOINPUT:
                     case EX_DATAERR: return request.src;
                     case EX_CANTCREAT:
                     case EX_IOERR:
                     case EX_USAGE: return request.dst;
                     default: return std::string();
                     }
                 });
    Warn(notes);
}

py::dict Formats()
{
    py::dict formats;
    // The formats apply_file writes (and so the batch's inputs).
    for (const PictureFormatInfo& info : PictureFormats()) {
        if (!Writes(info))
            continue;
        py::list extensions;
        for (const std::string& extension : ExtensionsOf(info))
            extensions.append("." + extension);
        // The first list holds what does something for the format at all, the second the part of
        // it that does nothing in a lossy write, which is what the false asks about. By
        // apply_file's description, effort is in both for WebP, while for PNG it is only in the
        // first.
        py::list takes, losslessOnly;
        for (WriteOption option : kFileWriteOptions) {
            if (FormatTakes(info.format, option))
                takes.append(WriteOptionName(option));
            if (FormatTakes(info.format, option) && !FormatTakes(info.format, option, false))
                losslessOnly.append(WriteOptionName(option));
        }
        py::dict entry;
        entry["name"] = info.name;
        // Collected in lists because the number is not known beforehand, and handed out as tuples,
        // which a caller cannot change.
        entry["extensions"] = py::tuple(extensions);
        entry["options"] = py::tuple(takes);
        entry["lossless_only"] = py::tuple(losslessOnly);
        formats[py::str(info.option)] = entry;
    }
    return formats;
}

py::dict Info()
{
    const EffectHost& host = HostOrRaise();
    py::dict settings;
    for (const SettingSpec& spec : host.GetSettings().Specs()) {
        // The setting keywords carry int32 values, so a setting of another type is left out here,
        // as it is in defaults() and resolve_settings().
        if (spec.type != B_INT32_TYPE)
            continue;
        py::dict entry;
        entry["default"] = spec.defaultValue;
        entry["min"] = spec.min;
        entry["max"] = spec.max;
        settings[py::str(spec.name)] = entry;
    }
    py::dict info;
    info["name"] = host.GetAddOn().Name();
    info["version"] = host.GetAddOn().Version();
    info["category"] = host.GetAddOn().Category();
    info["info"] = host.GetAddOn().Info();
    info["path"] = host.Path();
    info["settings"] = settings;
    return info;
}

// Shows what a run would use without doing one: the given values are checked as for apply(), the
// preset's added, and the rest left to ResolveSettings.
py::dict ResolveSettingsForPython(const std::vector<py::object>& settings, const py::object& preset)
{
    const EffectHost& host = HostOrRaise();
    std::vector<std::pair<std::string, int32>> given = SettingKeywords::Get().Check(host, settings);
    PictureRequest fromPreset;
    // Only the preset's values are read from this request afterwards; the None seed and whatever
    // seed the preset brings have no effect here.
    TakePreset(preset, py::none(), fromPreset);
    Result<std::vector<ResolvedSetting>> resolved = Fail(EX_SOFTWARE, "");
    // Goes through RunForPython although no effect runs, because ResolveSettings opens the store
    // and must be called by the holder of the run lock. The lambda reports success in any case and
    // leaves the outcome in resolved, whose failure is raised below with the GIL held.
    RunForPython(
        [&](const RunControls&) -> Result<void> {
            resolved = ResolveSettings(host, given, fromPreset.preset);
            return Ok();
        },
        py::none());
    if (!resolved)
        ThrowFailure(resolved.failure());
    py::dict values;
    for (const ResolvedSetting& r : *resolved)
        if (r.spec->type == B_INT32_TYPE)
            values[py::str(r.spec->name)] = r.value;
    return values;
}

// Reads the add-on's own table only, with no store and no preset, and so does without the run
// lock. resolve_settings() differs from it wherever a value is given, preset or stored.
py::dict Defaults()
{
    const EffectHost& host = HostOrRaise();
    py::dict defaults;
    for (const SettingSpec& spec : host.GetSettings().Specs())
        if (spec.type == B_INT32_TYPE)
            defaults[py::str(spec.name)] = spec.defaultValue;
    return defaults;
}

// A first line of the form name(...) followed by "--" and an empty line is what CPython takes for
// the signature. Its defaults are plain text that nothing compares with the py::arg defaults in
// DefineSettingFunctions, so a change to one needs the same change to the other. Document fills in
// the words between @ signs.
constexpr const char* kApplyDoc = R"(apply(pixels, *, @KEYWORDS@, seed=None, select=None, progress=None, out=None, preset=None)
--

Applies the effect to a picture held in a numpy array and returns the
result, a numpy array of pixels' shape and dtype.

pixels: an array of shape (H, W) or (H, W, 1) (grey), (H, W, 3) (RGB) or
(H, W, 4) (RGBA), with any strides, of uint8; or uint16, reduced to 8 bits
as (v * 255 + 32767) // 65535 (as 16-bit picture files are read); or
floating point from 0 (black) to 1 (white), as img_as_float gives, taken
as v * 255 rounded. The effect works on 8 bits: the result has pixels'
dtype, uint16 as v * 257 and floating point as v / 255. Any other dtype is
a TypeError, a float outside 0..1 a ValueError. pixels is not changed
(unless it is out).

@SETTINGS@

seed: an int from 0 to 2**32 - 1; the same pixels, settings and seed give
the same bytes as 'nubrel apply --seed'. None picks one at random.

select: (left, top, right, bottom), inclusive pixel edges; only that
rectangle changes. It is clipped to the picture.

progress: a callable progress(label, fraction), called on the calling
thread as the run advances (fraction from 0 to 1, ending at 1 when the run
succeeds). An exception raised in it cancels the run and is raised by apply.

out: None for a new array, or a writeable array of pixels' dtype and shape
to receive the result (pixels itself for in place). It is written only when
the run succeeds.

A setting larger than the picture allows (such as a shift wider than it) is
reduced to fit, with a UserWarning saying so, as the command prints a note.

preset: None, or the name of a preset (presets() lists them; case does not
matter): its settings, and its seed when seed is None; the settings given
win. The same preset gives the same bytes as 'nubrel apply --preset'.

The GIL is released while the effect runs. Ctrl-C (KeyboardInterrupt)
cancels the run. Runs are serialised within the process, since the add-on
keeps process-wide state (its random numbers among it): calls from several
threads wait for each other, and a call from inside a progress callback is
a RuntimeError. To run pictures in parallel, use processes (such as a
multiprocessing pool calling apply_file, or nubrel.batch); a single run
already uses the CPUs available.

Raises TypeError or ValueError naming a wrong dtype, shape or setting, and
nubrel.Error subclasses for failures of the add-on or the stored settings.)";

// The limit of 268435456 pixels (16384 x 16384) stands here, in the py::arg below and in
// FileRequest; the three have to be changed together.
constexpr const char* kApplyFileDoc = R"(apply_file(src, dst, *, @KEYWORDS@, seed=None, select=None, progress=None, format=None, quality=None, lossless=False, compression=None, png_level=None, effort=None, max_pixels=268435456, threads=0, strip=False, auto_orient=False, preset=None)
--

Reads the picture file src (PNG, JPEG, TIFF, WebP, HEIF, AVIF, JPEG XL or
GIF, told by its content),
applies the effect and writes dst, as 'nubrel apply src dst' does: the same
settings, seed, selection and write options give the same bytes. dst
appears only complete (a temporary file beside it is renamed over it), and
nothing is left behind when the run fails or is cancelled.

format: "png", "jpeg", "tiff", "webp", "heif", "avif" or "jxl" (or an
extension such as "jpg" or "tif"; formats() lists them). None tells it from
dst's name (.png, .jpg, .jpeg, .tif, .tiff, .webp, .heic, .heif, .avif,
.jxl); a name that tells a format must agree with it.
quality: JPEG and lossy WebP, HEIF, AVIF and JPEG XL quality, 1 to 100
(default 90); for lossless WebP without effort, the effort as it was
before effort (libwebp's default method). lossless: WebP, HEIF, AVIF and
JPEG XL, lossless. compression: TIFF only,
"lzw" (the default) or "deflate". png_level: PNG only, 0 to 9: 1 (the
default) a fast encoder made for grainy pictures such as the effect's, 2 to 9
zlib's levels (slower, smaller on flat pictures), 0 none. effort: time for
size, 0 fastest to 9: PNG's level (as png_level, not with it) and lossless
WebP's (default 0; 4000 x 3000, one thread: 0 1.0 s, 1 3 s and 5 % smaller,
7 7 s, 9 52 s and 5.5 % smaller). An option that does nothing for the
output's format is refused (nubrel.UsageError), as by the command.
max_pixels: larger pictures are refused. threads: how many threads the
effect and the PNG, TIFF and WebP compression use (0: the CPUs available); the bytes do
not depend on it. Runs are serialised within the process, as for apply().
The metadata (EXIF, XMP, IPTC, comments, resolution) goes from src to dst
where dst's format can hold it. strip: leave it out but the colour profile.
auto_orient: turn the picture upright by its orientation tag before the
effect (select is then in the upright picture) and write orientation 1;
without it the stored pixels and the tag are kept.
The other arguments are those of apply().

Raises nubrel.InputError (src cannot be opened), nubrel.DataError (src is
damaged or not a picture), nubrel.OutputError (dst cannot be created or
written), nubrel.UsageError (the output format cannot be told, or an option
does nothing for it), each with the file's name in .filename; TypeError or
ValueError for wrong arguments.)";

constexpr const char* kResolveDoc = R"(resolve_settings(*, @KEYWORDS@, preset=None)
--

The settings a run would use for the values given: each one given, else the
preset's (when preset names one), else the stored one, else the add-on's
default, such as {"@FIRST@": 30, ...}. Raises
ValueError for a given value out of range and nubrel.StoreError for a
stored one.)";

// One value of a setting keyword; the functions take one per row of the
// table, kSettingCount in all (counted by the build, see SettingCount.h).
template <size_t>
using SettingValue = const py::object&;

// The functions that take the settings as keywords, each setting where the
// table puts it: apply, apply_file and resolve_settings.
template <size_t... I>
void DefineSettingFunctions(py::module_& m, std::index_sequence<I...>)
{
    const SettingKeywords& k = SettingKeywords::Get();
    m.def(
        "apply",
        [](const py::object& pixels, SettingValue<I>... settings, const py::object& seed, const py::object& select,
           const py::object& progress, const py::object& out, const py::object& preset) {
            return Apply(pixels, {settings...}, seed, select, progress, out, preset);
        },
        k.Document(kApplyDoc).c_str(), py::arg("pixels"), py::kw_only(), (py::arg(k.Name(I)) = py::none())...,
        py::arg("seed") = py::none(), py::arg("select") = py::none(), py::arg("progress") = py::none(),
        py::arg("out") = py::none(), py::arg("preset") = py::none());
    // pybind11 matches each py::arg to a parameter by position alone. Many of these are plain
    // objects, so swapping two, such as pngLevel and effort, in one of the lists still compiles
    // and gives each the other's value. The settings must follow src and dst in both.
    m.def(
        "apply_file",
        [](const py::object& src, const py::object& dst, SettingValue<I>... settings, const py::object& seed,
           const py::object& select, const py::object& progress, const py::object& format,
           const py::object& quality, const py::object& lossless, const py::object& compression,
           const py::object& pngLevel, const py::object& effort, long long maxPixels, int threads, bool strip,
           bool autoOrient, const py::object& preset) {
            ApplyFile(src, dst, {settings...}, seed, select, progress, format, quality, lossless, compression,
                      pngLevel, effort, maxPixels, threads, strip, autoOrient, preset);
        },
        k.Document(kApplyFileDoc).c_str(), py::arg("src"), py::arg("dst"), py::kw_only(),
        (py::arg(k.Name(I)) = py::none())..., py::arg("seed") = py::none(), py::arg("select") = py::none(),
        py::arg("progress") = py::none(), py::arg("format") = py::none(), py::arg("quality") = py::none(),
        py::arg("lossless") = false, py::arg("compression") = py::none(), py::arg("png_level") = py::none(),
        py::arg("effort") = py::none(), py::arg("max_pixels") = 268435456LL, py::arg("threads") = 0, py::arg("strip") = false,
        py::arg("auto_orient") = false, py::arg("preset") = py::none());
    // There is no positional argument, so kw_only comes first and even the first setting has to be
    // given by name.
    m.def(
        "resolve_settings",
        [](SettingValue<I>... settings, const py::object& preset) {
            return ResolveSettingsForPython({settings...}, preset);
        },
        k.Document(kResolveDoc).c_str(), py::kw_only(), (py::arg(k.Name(I)) = py::none())...,
        py::arg("preset") = py::none());
}

}  // namespace

PYBIND11_MODULE(_nubrel, m)
{
    // help() and inspect.signature() take each function's signature from
    // the first line of its docstring, which names the keywords as a
    // caller writes them; pybind11's own line would be a second one.
    py::options options;
    // Acts only on functions defined after it and while options lives, so it has to stay above the
    // first m.def.
    options.disable_function_signatures();
    m.doc() = "The Nubrel effect for numpy arrays and picture files (see the nubrel package).";
    m.attr("__version__") = NUBREL_VERSION_STRING;
    // Checked before the functions are defined, because they ask for the names of rows 0 to
    // kSettingCount - 1: with a shorter table that would reach past its end, and with a longer one
    // some settings would have no keyword. The exception surfaces as an ImportError from the
    // import statement.
    if (SettingKeywords::Get().Count() != kSettingCount)
        throw py::import_error("the module was built for another table of settings; build it again");
    DefineSettingFunctions(m, std::make_index_sequence<kSettingCount>());
    m.def("formats", &Formats, R"(formats()
--

The formats apply_file reads and writes, by the name format= takes, such as
{"png": {"name": "PNG", "extensions": (".png",), "options": ("png_level", "effort"), ...},
"jpeg": {"name": "JPEG", "extensions": (".jpg", ".jpeg"), "options":
("quality",)}, ...}: the file name endings that tell it (the first is the
one written), the write options that do something for it, and of those the
ones that do so only with lossless=True ("lossless_only").)");
    m.def("_last_effect_seconds", &LastEffectSeconds,
          "_last_effect_seconds()\n--\n\nThe seconds the add-on itself took in the last run (for measuring what a call adds to it).");
    m.def("info", &Info, R"(info()
--

The add-on: its "name", "version", "category", "info" text, the "path" of
the file loaded, and "settings": for each setting its "default", "min" and
"max".)");
    // Passed through Document, unlike the fixed docstrings around it, so that the example names
    // the table's first setting.
    m.def("defaults", &Defaults, SettingKeywords::Get().Document(R"(defaults()
--

The add-on's default for each setting, such as {"@FIRST@": 20, ...}. A run
uses these for settings neither given nor stored.)").c_str());
    m.def("presets", &PresetsForPython, R"(presets()
--

The presets every host sees: the built-in ones, then the user's, each a
dict {"name": "linen", "builtin": True, "settings": {"depth": 18, ...},
"seed": None}. apply(..., preset=NAME) runs with one; 'nubrel preset'
saves, deletes, exports and imports them.)");
    m.def("_preset", &FindPresetForPython,
          "_preset(name)\n--\n\nThe preset of that name (any case), as presets() shows it.");
    m.def("_settings", [] { return SettingKeywords::Get().Table(); },
          "_settings()\n--\n\nThe host's table of settings: each one's name, option, range, help, label and tip, in order.");
}
