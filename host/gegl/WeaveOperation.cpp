/*
 * Presents the effect to GEGL as a filter operation. Registering the module's type leads GObject
 * to ClassInit, which sets the hooks and makes the properties from SettingTable. On an instance,
 * SetProperty stores the values and the seed, Prepare fixes one 8-bit format for both pads, and
 * Process copies the whole picture into packed rows, hands them to WeaveRows with the stored
 * values and writes them back. The table's row order ties these together: row n is values[n] and
 * property n + 2, so the three must change together.
 */
#include "WeaveOperation.h"

#include "WeaveRun.h"

#include "Settings.h"

#include <gegl-plugin.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

namespace {

// Room for the settings; the table is checked against it when the class is made.
constexpr size_t kMaxSettings = 32;
constexpr guint kSeedProperty = 1;  // then 2, 3, ...: the table's rows in order

// The parent has to stay the first field: GObject and GEGL reach it through the same pointer that
// Self casts back.
struct WeaveOperation {
    GeglOperationFilter parent;
    // Indexed by the table's row; entries from SettingCount() up are not used.
    gint values[kMaxSettings];
    guint seed;
};

struct WeaveOperationClass {
    GeglOperationFilterClass parent;
};


// A plain cast without a type check, so it is only for objects of this operation's type.
WeaveOperation* Self(GObject* object)
{
    return reinterpret_cast<WeaveOperation*>(object);
}

// The bound for each loop and index over values. A table of 40 rows would give 32, and the last 8
// would have no property.
size_t SettingCount()
{
    return std::min(SettingTable().size(), kMaxSettings);
}

// Id 1 is the seed and id 5 is row 3, stored in values[3]. The test for id >= 2 comes before the
// subtraction because the ids are unsigned: 0 - 2 would wrap to a huge number.
void SetProperty(GObject* object, guint id, const GValue* value, GParamSpec* pspec)
{
    if (id == kSeedProperty)
        Self(object)->seed = g_value_get_uint(value);
    else if (id >= 2 && id - 2 < SettingCount())
        Self(object)->values[id - 2] = g_value_get_int(value);
    else
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
}

void GetProperty(GObject* object, guint id, GValue* value, GParamSpec* pspec)
{
    if (id == kSeedProperty)
        g_value_set_uint(value, Self(object)->seed);
    else if (id >= 2 && id - 2 < SettingCount())
        g_value_set_int(value, Self(object)->values[id - 2]);
    else
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
}

// 8-bit perceptual values in the input's space; grey stays grey, alpha
// stays where the input has it.
void Prepare(GeglOperation* operation)
{
    // With no source format yet, the choice falls to R'G'B' without alpha and a null space, which
    // babl takes as sRGB. A "Y'A float" input has a model name that starts with 'Y' and has alpha,
    // so it becomes "Y'A u8", two bytes a pixel.
    const Babl* source = gegl_operation_get_source_format(operation, "input");
    const Babl* space = source ? babl_format_get_space(source) : nullptr;
    const bool alpha = source && babl_format_has_alpha(source);
    const char* model = source ? babl_get_name(babl_format_get_model(source)) : "";
    const bool grey = model && model[0] == 'Y';
    const char* encoding = grey ? (alpha ? "Y'A u8" : "Y' u8") : (alpha ? "R'G'B'A u8" : "R'G'B' u8");
    const Babl* format = babl_format_with_space(encoding, space);
    gegl_operation_set_format(operation, "input", format);
    gegl_operation_set_format(operation, "output", format);
}

// A missing box becomes an empty one, so the callers need no null test and Process stops at its
// size check.
GeglRectangle WholeInput(GeglOperation* operation)
{
    if (const GeglRectangle* box = gegl_operation_source_get_bounding_box(operation, "input"))
        return *box;
    return GeglRectangle{0, 0, 0, 0};
}

// The region asked for is ignored: a 10 x 10 piece of a 400 x 300 picture still needs all 400 x
// 300 input pixels, since a shift can bring a pixel from the far side.
GeglRectangle RequiredForOutput(GeglOperation* operation, const gchar*, const GeglRectangle*)
{
    return WholeInput(operation);
}

// Must agree with what Process writes, which is the whole box whatever region was asked for.
GeglRectangle CachedRegion(GeglOperation* operation, const GeglRectangle*)
{
    return WholeInput(operation);
}

// Works on the whole input box and ignores the region and level it is given. The rows are changed
// in place between one read and one write.
gboolean Process(GeglOperation* operation, GeglBuffer* input, GeglBuffer* output, const GeglRectangle*, gint)
{
    const GeglRectangle box = WholeInput(operation);
    if (box.width <= 0 || box.height <= 0)
        return TRUE;
    // Prepare gave input and output the same format, so one block of rows serves both the read and
    // the write.
    const Babl* format = gegl_operation_get_format(operation, "output");
    const int channels = babl_format_get_n_components(format);
    // Rows are packed without padding: 640 pixels of 3 channels make 1920 bytes.
    const size_t stride = size_t(box.width) * size_t(channels);
    std::vector<uint8_t> rows;
    // The exception has to be caught here, because it must not unwind through GEGL's C code that
    // called this hook.
    try {
        rows.resize(stride * size_t(box.height));
    } catch (const std::bad_alloc&) {
        g_warning("nubrel:weave: not enough memory for the %d x %d picture", box.width, box.height);
        return FALSE;
    }
    gegl_buffer_get(input, &box, 1.0, format, rows.data(), gint(stride), GEGL_ABYSS_NONE);

    WeaveOperation* self = Self(G_OBJECT(operation));
    // Each value travels with its setting's name, so WeaveRows does not depend on the row order.
    std::vector<std::pair<std::string, int32>> values;
    const std::span<const SettingInfo> table = SettingTable();
    for (size_t row = 0; row < SettingCount(); ++row)
        values.emplace_back(table[row].name, self->values[row]);
    Result<void> ran = WeaveRows(rows.data(), stride, box.width, box.height, channels, values, self->seed);
    if (!ran) {
        // The input goes through unchanged, and GEGL's log says why.
        g_warning("nubrel:weave: %s", ran.failure().message.c_str());
    }
    // Also reached after a failed run: WeaveRows writes to rows only once its run is done, so
    // these are then still the input's pixels.
    gegl_buffer_set(output, &box, 0, format, rows.data(), gint(stride));
    return ran ? TRUE : FALSE;
}

// One property per row of the table: range and default from the add-on
// when it is found (else the table's range, starting at its low end), the
// slider up to the row's slider top, the label and tip the panels use.
void InstallSettings(GObjectClass* objectClass)
{
    Result<const EffectHost*> host = WeaveHost();
    if (!host)
        g_warning("nubrel:weave: %s", host.failure().message.c_str());
    const std::span<const SettingInfo> table = SettingTable();
    if (table.size() > kMaxSettings)
        g_warning("nubrel:weave: only the first %zu of %zu settings are properties", kMaxSettings, table.size());
    for (size_t row = 0; row < SettingCount(); ++row) {
        const SettingInfo& info = table[row];
        const SettingSpec* spec = host ? (*host)->GetSettings().ByName(info.name) : nullptr;
        const gint low = spec ? spec->min : info.min, high = spec ? spec->max : info.max;
        // The default is forced into the range: 50 with a range of 0 to 20 becomes 20. Without the
        // add-on's spec, the low end stands in.
        const gint initial = spec ? std::clamp<gint>(spec->defaultValue, low, high) : low;
        // The slider may stop short of the range but not pass it: a slider top of 200 with a high
        // end of 100 gives 100, and a top of 0 means the high end.
        const gint top = info.sliderTop > 0 ? std::min<gint>(info.sliderTop, high) : high;
        const std::string name = ParameterFor(info.name), label = PlainLabel(info);
        // G_PARAM_CONSTRUCT makes GObject set the initial value through SetProperty whenever an
        // instance is made, so values[row] is filled before use. The name and label may be locals
        // because the flags do not mark them as static strings, so GObject copies them.
        g_object_class_install_property(
            objectClass, guint(row + 2),
            gegl_param_spec_int(name.c_str(), label.c_str(), info.tip, low, high, initial, low, top, 1.0,
                                GParamFlags(G_PARAM_READWRITE | G_PARAM_CONSTRUCT | GEGL_PARAM_PAD_INPUT)));
    }
    g_object_class_install_property(
        objectClass, kSeedProperty,
        gegl_param_spec_seed("seed", "Random seed",
                             "Seed of the random numbers: the same seed and values give the same picture as "
                             "'nubrel apply --seed'",
                             GParamFlags(G_PARAM_READWRITE | G_PARAM_CONSTRUCT | GEGL_PARAM_PAD_INPUT)));
}

void ClassInit(gpointer klass, gpointer)
{
    GObjectClass* objectClass = G_OBJECT_CLASS(klass);
    GeglOperationClass* operationClass = GEGL_OPERATION_CLASS(klass);
    GeglOperationFilterClass* filterClass = GEGL_OPERATION_FILTER_CLASS(klass);
    objectClass->set_property = SetProperty;
    objectClass->get_property = GetProperty;
    operationClass->prepare = Prepare;
    operationClass->get_required_for_output = RequiredForOutput;
    operationClass->get_cached_region = CachedRegion;
    // One run over the whole picture: GEGL must not split it among threads.
    operationClass->threaded = FALSE;
    filterClass->process = Process;
    InstallSettings(objectClass);
    gegl_operation_class_set_keys(
        operationClass, "name", "nubrel:weave", "title", "Nubrel", "categories", "artistic", "description",
        "The look of a woven pile surface: a relief pattern and grey grain, then rows and columns shifted at "
        "random, wrapping round the picture. Runs the Nubrel add-on.",
        nullptr);
}

// Empty because the construct properties fill the seed and the values in use.
void InstanceInit(GTypeInstance*, gpointer) {}

}  // namespace

void nubrel_weave_operation_register(GTypeModule* module)
{
    // The two sizes tell GObject how much to allocate for the class and for each instance, so they
    // must name the structs that ClassInit and Self work on.
    const GTypeInfo info = {
        sizeof(WeaveOperationClass), nullptr, nullptr, ClassInit, nullptr, nullptr, sizeof(WeaveOperation), 0,
        InstanceInit, nullptr};
    gegl_module_register_type(module, GEGL_TYPE_OPERATION_FILTER, "NubrelWeaveOperation", &info,
                                           GTypeFlags(0));
}

// Static because gegl_module_query hands out its address; GEGL compares the version in it with its
// own before it registers the module.
static const GeglModuleInfo kModuleInfo = {GEGL_MODULE_ABI_VERSION};

extern "C" G_MODULE_EXPORT const GeglModuleInfo* gegl_module_query(GTypeModule*)
{
    return &kModuleInfo;
}

extern "C" G_MODULE_EXPORT gboolean gegl_module_register(GTypeModule* module)
{
    nubrel_weave_operation_register(module);
    return TRUE;
}
