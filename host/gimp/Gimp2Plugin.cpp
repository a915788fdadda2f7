// nubrel-gimp: the add-on as a GIMP 2.10 plug-in (procedure plug-in-nubrel).
//
// The procedure's registration and parameters, its run (GIMP's progress bar,
// the plug-in's last values) and the choice of values it runs with. The
// layer's pixels in and out are GimpLayer's, the dialog is PluginDialog's;
// everything else (the values and their ranges, the pixel layout, the run on
// its own thread) is GIMP-neutral and shared with a port to another GIMP.
//
// Threads: GIMP's wire and GTK are used from the main thread only; the
// effect runs on an EffectJob's thread, which the main thread watches.

#include "AddOnPlace.h"
#include "EffectJob.h"
#include "GimpLayer.h"
#include "PluginDialog.h"
#include "PluginNames.h"
#include "PluginValues.h"

#include "EffectHost.h"
#include "Picture.h"
#include "Presets.h"

#include <kernel/OS.h>

#include <libgimp/gimp.h>
#include <libgimp/gimpui.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr const char* kLastValuesParasite = "nubrel-last-values";

// ------------------------------------------------------------ the add-on

// The add-on of the tree the plug-in was built or installed in.
Result<std::unique_ptr<EffectHost>> OpenHost()
{
    return OpenAddOnFor(SearchAround(ExecutableFolder(), {NUBREL_GIMP_ADDON_BUILD, NUBREL_GIMP_ADDON_INSTALL}),
                        "the GIMP plug-in", "GIMP");
}

// ------------------------------------------------------------ the run

// Runs the effect on picture while GIMP's progress bar shows the add-on's
// own labels and fractions.
Result<void> RunWithProgress(const EffectHost& host, Picture& picture, const RunSpec& spec)
{
    gimp_progress_init("Nubrel");
    EffectJob job(host, picture, spec);
    std::string label;
    uint64_t seen = 0;
    for (bool ended = false; !ended;) {
        ended = job.Wait(50);
        const ProgressMailbox::Report report = job.Progress();
        if (report.serial == seen)
            continue;
        seen = report.serial;
        if (report.label != label) {
            label = report.label;
            gimp_progress_set_text(label.c_str());
        }
        gimp_progress_update(report.fraction);
    }
    switch (job.CurrentState()) {
    case EffectJob::State::Done:
        gimp_progress_update(1.0);
        return Ok();
    case EffectJob::State::Cancelled: return Failure::Cancelled();
    default: return Fail(EX_SOFTWARE, job.FailureMessage());
    }
}
// ------------------------------------------------------------ the procedure

// The procedure's parameters come from the settings table; their blurbs
// give the ranges when the add-on can be found now.
void Query()
{
    Result<std::unique_ptr<EffectHost>> host = OpenHost();
    const std::vector<ProcedureParameter> parameters = ProcedureParameters(host ? &(*host)->GetSettings() : nullptr);
    std::vector<GimpParamDef> args;
    for (const ProcedureParameter& p : parameters) {
        const GimpPDBArgType type = p.kind == ProcedureParameter::Kind::Image      ? GIMP_PDB_IMAGE
                                    : p.kind == ProcedureParameter::Kind::Drawable ? GIMP_PDB_DRAWABLE
                                    : p.kind == ProcedureParameter::Kind::String   ? GIMP_PDB_STRING
                                                                                   : GIMP_PDB_INT32;
        args.push_back({type, const_cast<gchar*>(p.name.c_str()), const_cast<gchar*>(p.blurb.c_str())});
    }

    gimp_install_procedure(
        kProcedure, "Give the picture the look of a woven pile surface",
        "A relief pattern and grey grain, then rows and columns of the selection shifted at random, "
        "wrapping round the layer. Runs the Nubrel add-on; the same seed and values give the same "
        "picture as 'nubrel apply --seed'.",
        "The Nubrel developers", "The Nubrel developers", NUBREL_VERSION_STRING, "_Nubrel...", "RGB*, GRAY*",
        GIMP_PLUGIN, gint(args.size()), 0, args.data(), nullptr);
    gimp_plugin_menu_register(kProcedure, "<Image>/Filters/Artistic");
}

struct Outcome {
    GimpPDBStatusType status = GIMP_PDB_SUCCESS;
    std::string message;
};

Outcome Error(GimpPDBStatusType status, const Failure& failure)
{
    return {status, failure.message};
}

// The last values: this session's copy, else the one GIMP keeps across its
// sessions (a global parasite, saved in the GIMP profile's parasiterc).
std::optional<PluginValues> LastValues()
{
    if (const gint size = gimp_get_data_size(kProcedure); size > 0) {
        std::vector<guint8> bytes(static_cast<size_t>(size));
        if (gimp_get_data(kProcedure, bytes.data()))
            if (std::optional<PluginValues> values = PluginValues::FromStored(bytes.data(), bytes.size()))
                return values;
    }
    GimpParasite* parasite = gimp_get_parasite(kLastValuesParasite);
    if (!parasite)
        return std::nullopt;
    const char* data = static_cast<const char*>(gimp_parasite_data(parasite));
    const std::string text(data ? data : "", data ? size_t(gimp_parasite_data_size(parasite)) : 0);
    gimp_parasite_free(parasite);
    return PluginValues::FromText(text.c_str());
}

void KeepLastValues(const PluginValues& values)
{
    const std::vector<int32> stored = values.Stored();
    gimp_set_data(kProcedure, stored.data(), stored.size() * sizeof(int32));
    const std::string text = values.Text();
    GimpParasite* parasite =
        gimp_parasite_new(kLastValuesParasite, GIMP_PARASITE_PERSISTENT, glong(text.size() + 1), text.c_str());
    gimp_attach_parasite(parasite);
    gimp_parasite_free(parasite);
}

PluginValues ChooseValues(GimpRunMode mode, const GimpParam* param, const EffectHost& host)
{
    if (mode == GIMP_RUN_NONINTERACTIVE) {
        PluginValues values;
        for (size_t i = 3; i < SeedParameter(); ++i)
            values.settings.push_back(param[i].data.d_int32);
        values.seed = uint32(param[SeedParameter()].data.d_int32);
        return values;
    }
    // Last values that no longer hold (the add-on's ranges changed, the
    // profile's copy was damaged) give way to the first-time values.
    std::optional<PluginValues> last = LastValues();
    if (last && !CheckValues(host.GetSettings(), *last))
        last.reset();
    if (!last) {
        PluginValues values = InitialValues(host.GetSettings(), host.OpenStore().store.get());
        values.seed = g_random_int();
        return values;
    }
    if (mode == GIMP_RUN_WITH_LAST_VALS && last->randomize)
        last->seed = g_random_int();
    return *last;
}

// What each step of a run took, for NUBREL_GIMP_TIMES=1.
struct StepTimes {
    bigtime_t read = 0;
    bigtime_t effect = 0;
};

// The dialog: false with the outcome set when it was cancelled or failed;
// else result (the preview's, when it matches the values) or source (the
// layer as the dialog read it) may be set.
bool RunDialog(const EffectHost& host, const GimpLayer& layer, PluginValues& values,
               std::unique_ptr<Picture>& result, std::unique_ptr<Picture>& source, Outcome& outcome)
{
    // gimp_ui_init ends the process when there is no display.
    if (!gtk_init_check(nullptr, nullptr)) {
        outcome = {GIMP_PDB_EXECUTION_ERROR,
                   "no display to show the Nubrel dialog on; run plug-in-nubrel non-interactively"};
        return false;
    }
    gimp_ui_init(kBinary, TRUE);
    PluginDialog dialog(host, layer, values);
    if (!dialog.Run()) {
        outcome = {GIMP_PDB_CANCEL, ""};
        return false;
    }
    if (Result<void> checked = CheckValues(host.GetSettings(), values); !checked) {
        outcome = Error(GIMP_PDB_CALLING_ERROR, checked.failure());
        return false;
    }
    result = dialog.TakeResult();
    if (!result)
        source = dialog.TakeSource();
    return true;
}

// Reads the layer unless source already holds it, and runs the effect on it.
Result<std::unique_ptr<Picture>> Compute(const EffectHost& host, const GimpLayer& layer, const PluginValues& values,
                                         std::unique_ptr<Picture> source, StepTimes& times)
{
    if (!source) {
        const bigtime_t start = system_time();
        Result<std::unique_ptr<Picture>> read = ReadLayer(layer);
        if (!read)
            return read.failure();
        source = std::move(*read);
        times.read = system_time() - start;
    }
    const bigtime_t start = system_time();
    Result<void> ran = RunWithProgress(host, *source, RunSpecFor(host, layer, values));
    times.effect = system_time() - start;
    if (!ran)
        return ran.failure();
    return source;
}

Outcome Execute(GimpRunMode mode, gint nparams, const GimpParam* param)
{
    if (mode == GIMP_RUN_NONINTERACTIVE && size_t(nparams) != PresetParameter() + 1)
        return {GIMP_PDB_CALLING_ERROR, ParameterCountMessage(nparams)};
    Result<GimpLayer> layer = DescribeLayer(param[2].data.d_drawable);
    if (!layer)
        return Error(GIMP_PDB_CALLING_ERROR, layer.failure());

    Result<std::unique_ptr<EffectHost>> opened = OpenHost();
    if (!opened)
        return Error(GIMP_PDB_EXECUTION_ERROR, opened.failure());
    const EffectHost& host = **opened;

    PluginValues values = ChooseValues(mode, param, host);
    if (mode == GIMP_RUN_NONINTERACTIVE) {
        const gchar* preset = param[PresetParameter()].data.d_string;
        if (Result<void> applied = ApplyPreset(values, preset ? preset : ""); !applied)
            return Error(GIMP_PDB_CALLING_ERROR, applied.failure());
    }
    if (Result<void> checked = CheckValues(host.GetSettings(), values); !checked)
        return Error(GIMP_PDB_CALLING_ERROR, checked.failure());

    if (layer->w == 0 || layer->h == 0) {
        // The selection misses this layer: nothing to change.
        if (mode == GIMP_RUN_INTERACTIVE)
            gimp_message("Nubrel: the selection does not cover any of this layer, so there is nothing to change.");
        return {};
    }

    // NUBREL_GIMP_TIMES=1: one line on standard error with the time of each step.
    const char* timesEnv = std::getenv("NUBREL_GIMP_TIMES");
    const bool showTimes = timesEnv && *timesEnv && std::strcmp(timesEnv, "0") != 0;
    StepTimes times;
    std::unique_ptr<Picture> result;  // already computed, by the dialog's preview
    std::unique_ptr<Picture> source;
    if (mode == GIMP_RUN_INTERACTIVE) {
        Outcome outcome;
        if (!RunDialog(host, *layer, values, result, source, outcome))
            return outcome;
    }
    if (!result) {
        Result<std::unique_ptr<Picture>> computed = Compute(host, *layer, values, std::move(source), times);
        if (!computed)
            return computed.IsCancelled() ? Outcome{GIMP_PDB_CANCEL, ""}
                                                    : Error(GIMP_PDB_EXECUTION_ERROR, computed.failure());
        result = std::move(*computed);
    }
    const bigtime_t writeStart = system_time();
    WriteSelection(*layer, *result);
    if (showTimes)
        std::fprintf(stderr, "nubrel-gimp: %d x %d layer: read %.3f s, effect %.3f s, write and merge %.3f s\n",
                     int(layer->width), int(layer->height), times.read / 1e6, times.effect / 1e6,
                     (system_time() - writeStart) / 1e6);
    if (mode != GIMP_RUN_NONINTERACTIVE)
        gimp_displays_flush();
    KeepLastValues(values);
    return {};
}

void Run(const gchar*, gint nparams, const GimpParam* param, gint* nreturn, GimpParam** returned)
{
    static GimpParam values[2];
    static std::string message;
    // babl (which the dialog's widgets start) would first load GIMP's
    // conversion cache, which took longer than the whole pixel transfer of
    // a 12-megapixel layer; the plug-in converts nothing with babl.
    g_setenv("BABL_INHIBIT_CACHE", "1", TRUE);
    const GimpRunMode mode = nparams > 0 ? GimpRunMode(param[0].data.d_int32) : GIMP_RUN_NONINTERACTIVE;
    Outcome outcome = nparams >= 3 ? Execute(mode, nparams, param)
                                   : Outcome{GIMP_PDB_CALLING_ERROR, "plug-in-nubrel needs at least 3 parameters"};
    values[0].type = GIMP_PDB_STATUS;
    values[0].data.d_status = outcome.status;
    *nreturn = 1;
    *returned = values;
    if (!outcome.message.empty()) {
        message = outcome.message;
        values[1].type = GIMP_PDB_STRING;
        values[1].data.d_string = message.data();
        *nreturn = 2;
    }
}

}  // namespace

const GimpPlugInInfo PLUG_IN_INFO = {nullptr, nullptr, Query, Run};

MAIN()
