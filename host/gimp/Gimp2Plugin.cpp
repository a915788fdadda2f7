// nubrel-gimp: the add-on as a GIMP 2.10 plug-in (procedure plug-in-nubrel).
//
// This is the one file that speaks libgimp 2 and GTK 2: the procedure's
// registration and parameters, the layer's pixels in and out (GIMP's tiles,
// the shadow tiles and their merge, which applies the selection mask and
// makes the run one undo step), GIMP's progress bar, the plug-in's last
// values, and the dialog. Everything else (the values and their ranges, the
// pixel layout, the run on its own thread) is GIMP-neutral and shared with a
// port to another GIMP.
//
// Threads: GIMP's wire and GTK are used from the main thread only; the
// effect runs on an EffectJob's thread, which the main thread watches.

#include "AddOnPlace.h"
#include "EffectJob.h"
#include "LayerPixels.h"
#include "PluginValues.h"

#include "EffectHost.h"
#include "Picture.h"
#include "Presets.h"

#include <kernel/OS.h>

// The tile interface, GIMP 2.10's own, is deprecated there in favour of GEGL
// buffers, which cost every run GEGL's start, a second copy of each tile and
// a fetch of every shadow tile before it is written: on a large layer the
// tiles make a run inside GIMP about a third cheaper.
#define GIMP_DISABLE_DEPRECATION_WARNINGS

#include <libgimp/gimp.h>
#include <libgimp/gimpui.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* kProcedure = "plug-in-nubrel";
constexpr const char* kBinary = "nubrel-gimp";
constexpr const char* kLastValuesParasite = "nubrel-last-values";
constexpr int kResponseReset = 1;
// Sent by the dialog itself when the result that OK waits for is there.
constexpr int kResponseFinished = 2;

// ------------------------------------------------------------ the add-on

// The add-on of the tree the plug-in was built or installed in.
Result<std::unique_ptr<EffectHost>> OpenHost()
{
    return OpenAddOnFor(SearchAround(ExecutableFolder(), {NUBREL_GIMP_ADDON_BUILD, NUBREL_GIMP_ADDON_INSTALL}),
                        "the GIMP plug-in", "GIMP");
}

// ------------------------------------------------------------ the layer

struct Layer {
    gint32 id = -1;
    int32 width = 0;
    int32 height = 0;
    PixelKind kind = PixelKind::RGB;
    // The selection's bounding box in layer coordinates (the whole layer
    // when nothing is selected).
    int32 x = 0, y = 0, w = 0, h = 0;

    bool Whole() const { return x == 0 && y == 0 && w == width && h == height; }
    int Channels() const { return ChannelsOf(kind); }
};

// Fails for an indexed layer; an empty result (w == 0) means the selection
// misses the layer.
Result<Layer> DescribeLayer(gint32 drawable)
{
    if (!gimp_item_is_valid(drawable) || !gimp_item_is_drawable(drawable))
        return Fail(EX_USAGE, "drawable " + std::to_string(drawable) + " is not a layer or channel of an open image");
    if (gimp_drawable_is_indexed(drawable))
        return Fail(EX_DATAERR, "indexed layers are not supported; convert the image to RGB or grayscale first (Image > Mode)");
    Layer layer;
    layer.id = drawable;
    layer.width = gimp_drawable_width(drawable);
    layer.height = gimp_drawable_height(drawable);
    const bool alpha = gimp_drawable_has_alpha(drawable);
    const bool grey = gimp_drawable_is_gray(drawable);
    layer.kind = grey ? (alpha ? PixelKind::GreyAlpha : PixelKind::Grey) : (alpha ? PixelKind::RGBA : PixelKind::RGB);

    // GIMP hands a plug-in that has not asked for more precision 8-bit
    // perceptual values in the layer's colour space (converting deeper layers
    // on the way there and back), one byte a channel.
    if (gimp_drawable_bpp(drawable) != layer.Channels())
        return Fail(EX_DATAERR, "the layer has " + std::to_string(gimp_drawable_bpp(drawable)) +
                                    " bytes a pixel, not the expected " + std::to_string(layer.Channels()));

    gint x = 0, y = 0, w = 0, h = 0;
    if (gimp_drawable_mask_intersect(drawable, &x, &y, &w, &h)) {
        layer.x = x;
        layer.y = y;
        layer.w = w;
        layer.h = h;
    }
    return layer;
}

// The whole layer, tile by tile straight into the picture: the shifts wrap
// around the whole layer, whatever the selection.
Result<std::unique_ptr<Picture>> ReadLayer(const Layer& layer)
{
    auto picture = std::make_unique<Picture>(layer.width, layer.height, layer.kind);
    if (!picture->IsValid())
        return Fail(EX_OSERR, "not enough memory for the " + std::to_string(layer.width) + " x " +
                                  std::to_string(layer.height) + " layer");
    GimpDrawable* drawable = gimp_drawable_get(layer.id);
    const int32 tileWidth = int32(gimp_tile_width()), tileHeight = int32(gimp_tile_height());
    gimp_tile_cache_ntiles(2 * (layer.width / tileWidth + 1));
    for (int32 ty = 0; ty < layer.height; ty += tileHeight) {
        for (int32 tx = 0; tx < layer.width; tx += tileWidth) {
            GimpTile* tile = gimp_drawable_get_tile2(drawable, FALSE, tx, ty);
            gimp_tile_ref(tile);
            LayerRowsToPicture(tile->data, size_t(tile->ewidth) * size_t(tile->bpp), tx, ty, tile->ewidth,
                               tile->eheight, *picture);
            gimp_tile_unref(tile, FALSE);
        }
    }
    gimp_drawable_detach(drawable);
    return picture;
}

// The selection's bounding box of the picture into the shadow tiles, then
// merged: GIMP applies the selection mask and records one undo step. The
// merge takes only the bounding box from the shadow, so its tiles start from
// zeros instead of being fetched from GIMP first.
void WriteSelection(const Layer& layer, const Picture& picture)
{
    GimpDrawable* drawable = gimp_drawable_get(layer.id);
    const int32 tileWidth = int32(gimp_tile_width()), tileHeight = int32(gimp_tile_height());
    gimp_tile_cache_ntiles(2 * (layer.w / tileWidth + 2));
    const int32 right = layer.x + layer.w, bottom = layer.y + layer.h;
    for (int32 ty = layer.y / tileHeight * tileHeight; ty < bottom; ty += tileHeight) {
        for (int32 tx = layer.x / tileWidth * tileWidth; tx < right; tx += tileWidth) {
            GimpTile* tile = gimp_drawable_get_tile2(drawable, TRUE, tx, ty);
            gimp_tile_ref_zero(tile);
            const int32 left = std::max(tx, layer.x), top = std::max(ty, layer.y);
            const int32 width = std::min(tx + int32(tile->ewidth), right) - left;
            const int32 rows = std::min(ty + int32(tile->eheight), bottom) - top;
            const size_t stride = size_t(tile->ewidth) * size_t(tile->bpp);
            PictureToLayerRows(picture, left, top, width, rows,
                               tile->data + size_t(top - ty) * stride + size_t(left - tx) * size_t(tile->bpp), stride);
            gimp_tile_unref(tile, TRUE);
        }
    }
    gimp_drawable_flush(drawable);
    gimp_drawable_merge_shadow(layer.id, TRUE);
    gimp_drawable_free_shadow(layer.id);
    gimp_drawable_update(layer.id, layer.x, layer.y, layer.w, layer.h);
    gimp_drawable_detach(drawable);
}

std::unique_ptr<Picture> CopyPicture(const Picture& from)
{
    auto copy = std::make_unique<Picture>(from.Width(), from.Height(), from.Kind());
    if (!copy->IsValid())
        return nullptr;
    for (int32 y = 0; y < from.Height(); ++y)
        std::memcpy(copy->Row(y), from.Row(y), from.RowBytes());
    return copy;
}

// Every value is sent: the plug-in holds them all, whatever the store says.
RunSpec RunSpecFor(const EffectHost& host, const Layer& layer, const PluginValues& values)
{
    RunSpec spec = host.MakeHeldSpec(GivenSettings(values), values.seed);
    if (!layer.Whole())
        spec.selection = Selection{layer.x, layer.y, layer.x + layer.w - 1, layer.y + layer.h - 1};
    // The add-on's diagnostic lines would only clutter GIMP's terminal.
    spec.stdoutTo = RunStdout::Discard;
    return spec;
}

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

// ------------------------------------------------------------ the dialog

// The dialog: a scale entry per setting, GIMP's seed widget and a zoomable
// preview (with a before/after split) of the full result for the values shown,
// computed on an EffectJob's thread and cancelled as soon as a value
// changes. OK takes the preview's picture as the result (TakeResult) when it
// is there for the values shown; otherwise the dialog stays open and
// answering while the run finishes, its controls locked and its bar showing
// the progress (GIMP's too), and closes by itself when the result is there.
// Cancel (or Escape) then stops the run and closes it, the image unchanged.
class NubrelDialog {
public:
    NubrelDialog(const EffectHost& host, const Layer& layer, PluginValues& values);
    ~NubrelDialog();

    // True for OK.
    bool Run();
    std::unique_ptr<Picture> TakeResult();
    // The layer as read for the preview, if it was.
    std::unique_ptr<Picture> TakeSource() { return std::move(fSource); }

private:
    void Build();
    // A scale entry per row of the settings table; returns the next row.
    int AddScaleEntries(GtkWidget* table);
    void ValueChanged();
    void Invalidated();
    void UpdateToggled();
    gboolean Poll();
    // Starts the run for the values shown; the failure, when it cannot.
    std::string StartJob();
    void BeginFinishing();
    void EndFinishing(const std::string& why);
    void DrawResult();
    void ShowStatus(const std::string& text, double fraction);
    void Reset();
    // The preset menu and its "+": choosing a preset puts its values (and
    // seed) in the controls; "+" saves the values shown under a new name.
    GtkWidget* BuildPresets();
    void FillPresets(const std::string& select);
    void PresetChosen();
    void SavePreset();
    bool ResultIsCurrent() const { return fResult && fResultValues.SameRun(fValues); }

    static void OnValueChanged(GtkAdjustment*, NubrelDialog* self) { self->ValueChanged(); }
    static void OnInvalidated(GimpPreview*, NubrelDialog* self) { self->Invalidated(); }
    static void OnUpdateToggled(GObject*, GParamSpec*, NubrelDialog* self) { self->UpdateToggled(); }
    static void OnSplitToggled(GtkToggleButton*, NubrelDialog* self)
    {
        if (self->ResultIsCurrent())
            self->DrawResult();
    }
    static gboolean OnPoll(gpointer self) { return static_cast<NubrelDialog*>(self)->Poll(); }
    static void OnPresetChosen(GtkComboBox*, NubrelDialog* self) { self->PresetChosen(); }
    static void OnSavePreset(GtkButton*, NubrelDialog* self) { self->SavePreset(); }
    static void ShowHelp(const gchar* helpId, gpointer data);

    const EffectHost& fHost;
    const Layer& fLayer;
    PluginValues& fValues;

    GtkWidget* fDialog = nullptr;
    GtkWidget* fPreview = nullptr;
    GtkWidget* fBar = nullptr;
    std::vector<GtkObject*> fAdjustments;  // by row of the settings table
    GtkWidget* fSeed = nullptr;
    GtkWidget* fControls = nullptr;
    GtkWidget* fSplit = nullptr;
    GtkWidget* fPresets = nullptr;           // combo box: "(none)", then each preset
    std::vector<Preset> fPresetList;         // the combo's entries after "(none)"
    bool fFilling = false;                   // the combo is being refilled: no choice made
    guint fTimer = 0;
    bool fWanted = false;
    // OK was pressed before the result was there: the dialog waits for it.
    bool fFinishing = false;

    std::unique_ptr<Picture> fSource;
    std::unique_ptr<EffectJob> fJob;
    std::unique_ptr<Picture> fJobPicture;
    PluginValues fJobValues;
    std::unique_ptr<Picture> fResult;
    PluginValues fResultValues;
};

NubrelDialog::NubrelDialog(const EffectHost& host, const Layer& layer, PluginValues& values)
    : fHost(host), fLayer(layer), fValues(values)
{
}

NubrelDialog::~NubrelDialog()
{
    if (fTimer)
        g_source_remove(fTimer);
    fJob.reset();
    if (fDialog)
        gtk_widget_destroy(fDialog);
}

void NubrelDialog::ShowHelp(const gchar*, gpointer data)
{
    GtkWidget* parent = static_cast<GtkWidget*>(data);
    GtkWidget* box = gtk_message_dialog_new(
        GTK_WINDOW(parent), GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_INFO, GTK_BUTTONS_CLOSE, "%s",
        "Nubrel gives the layer (or the selection) the look of a woven pile surface: a relief "
        "pattern and grey grain, then rows and columns wandered at random.");
    const std::string text = SettingsHelp() +
                             "\n\nThe preview is the full result for the seed shown; OK applies exactly that. The "
                             "same seed and values give the same picture as 'nubrel apply --seed'. The sliders "
                             "cover the usual range; type into the fields for more.";
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(box), "%s", text.c_str());
    gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
}

void NubrelDialog::Build()
{
    fDialog = gimp_dialog_new("Nubrel", kBinary, nullptr, GtkDialogFlags(0), ShowHelp, kProcedure,
                              GIMP_STOCK_RESET, kResponseReset, GTK_STOCK_CANCEL, GTK_RESPONSE_CANCEL,
                              GTK_STOCK_OK, GTK_RESPONSE_OK, nullptr);
    gtk_dialog_set_alternative_button_order(GTK_DIALOG(fDialog), kResponseReset, GTK_RESPONSE_OK,
                                            GTK_RESPONSE_CANCEL, -1);
    gtk_dialog_set_default_response(GTK_DIALOG(fDialog), GTK_RESPONSE_OK);
    gimp_window_set_transient(GTK_WINDOW(fDialog));

    GtkWidget* vbox = gtk_vbox_new(FALSE, 12);
    gtk_container_set_border_width(GTK_CONTAINER(vbox), 12);
    gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(fDialog))), vbox, TRUE, TRUE, 0);

    // GIMP's previews are 200 pixels; this one shows a run's grain, and
    // zooms, so it gets more room.
    gtk_rc_parse_string("style \"nubrel-preview\" { GimpPreview::size = 360 }\n"
                        "widget \"*.nubrel-preview\" style \"nubrel-preview\"\n");
    fPreview = gimp_zoom_preview_new_from_drawable_id(fLayer.id);
    gtk_widget_set_name(fPreview, "nubrel-preview");
    gtk_box_pack_start(GTK_BOX(vbox), fPreview, TRUE, TRUE, 0);
    g_signal_connect(fPreview, "invalidated", G_CALLBACK(OnInvalidated), this);
    g_signal_connect(fPreview, "notify::update", G_CALLBACK(OnUpdateToggled), this);
    fSplit = gtk_check_button_new_with_mnemonic("Sp_lit view: before | after");
    gimp_help_set_help_data(fSplit, "The left half of the preview as the layer is, the right half with the effect",
                            nullptr);
    gtk_box_pack_start(GTK_BOX(vbox), fSplit, FALSE, FALSE, 0);
    g_signal_connect(fSplit, "toggled", G_CALLBACK(OnSplitToggled), this);

    fBar = gtk_progress_bar_new();
    gtk_box_pack_start(GTK_BOX(vbox), fBar, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(vbox), BuildPresets(), FALSE, FALSE, 0);

    GtkWidget* table = gtk_table_new(guint(SettingTable().size() + 1), 3, FALSE);
    fControls = table;
    gtk_table_set_col_spacings(GTK_TABLE(table), 6);
    gtk_table_set_row_spacings(GTK_TABLE(table), 6);
    gtk_box_pack_start(GTK_BOX(vbox), table, FALSE, FALSE, 0);

    const int row = AddScaleEntries(table);
    static_assert(sizeof(gboolean) == sizeof(fValues.randomize));
    fSeed = gimp_random_seed_new(&fValues.seed, reinterpret_cast<gboolean*>(&fValues.randomize));
    gimp_table_attach_aligned(GTK_TABLE(table), 0, row, "R_andom seed:", 0.0, 0.5, fSeed, 2, TRUE);
    GtkWidget* seedSpin = GTK_WIDGET(GIMP_RANDOM_SEED_SPINBUTTON(fSeed));
    gtk_entry_set_activates_default(GTK_ENTRY(seedSpin), TRUE);
    g_signal_connect(GIMP_RANDOM_SEED_SPINBUTTON_ADJ(fSeed), "value-changed", G_CALLBACK(OnValueChanged), this);

    gtk_widget_show_all(fDialog);
}

GtkWidget* NubrelDialog::BuildPresets()
{
    GtkWidget* row = gtk_hbox_new(FALSE, 6);
    GtkWidget* label = gtk_label_new_with_mnemonic("Pr_esets:");
    gtk_box_pack_start(GTK_BOX(row), label, FALSE, FALSE, 0);
    fPresets = gtk_combo_box_new_text();
    gtk_label_set_mnemonic_widget(GTK_LABEL(label), fPresets);
    gimp_help_set_help_data(fPresets, "Named looks, the same in every host ('nubrel preset list')", nullptr);
    gtk_box_pack_start(GTK_BOX(row), fPresets, TRUE, TRUE, 0);
    GtkWidget* add = gtk_button_new_with_label("+");
    gimp_help_set_help_data(add, "Save the values shown as a preset", nullptr);
    gtk_box_pack_start(GTK_BOX(row), add, FALSE, FALSE, 0);
    FillPresets("");
    g_signal_connect(fPresets, "changed", G_CALLBACK(OnPresetChosen), this);
    g_signal_connect(add, "clicked", G_CALLBACK(OnSavePreset), this);
    return row;
}

void NubrelDialog::FillPresets(const std::string& select)
{
    fFilling = true;
    for (size_t i = fPresetList.size() + 1; i-- > 0;)
        gtk_combo_box_remove_text(GTK_COMBO_BOX(fPresets), gint(i));
    fPresetList.clear();
    gtk_combo_box_append_text(GTK_COMBO_BOX(fPresets), "(none)");
    gint active = 0;
    // A store that cannot be read still leaves the built-in presets.
    Result<PresetList> list = Presets::List();
    fPresetList = list ? list->presets : Presets::BuiltIn();
    {
        for (const Preset& preset : fPresetList) {
            gtk_combo_box_append_text(GTK_COMBO_BOX(fPresets), preset.name.c_str());
            if (preset.name == select)
                active = gint(&preset - fPresetList.data()) + 1;
        }
    }
    gtk_combo_box_set_active(GTK_COMBO_BOX(fPresets), active);
    fFilling = false;
}

void NubrelDialog::PresetChosen()
{
    const gint index = gtk_combo_box_get_active(GTK_COMBO_BOX(fPresets));
    if (fFilling || index <= 0 || size_t(index) > fPresetList.size())
        return;
    const Preset& preset = fPresetList[size_t(index - 1)];
    const std::span<const SettingInfo> rows = SettingTable();
    for (size_t row = 0; row < rows.size() && row < fAdjustments.size(); ++row)
        if (std::optional<int32> value = preset.Value(rows[row].name))
            gtk_adjustment_set_value(GTK_ADJUSTMENT(fAdjustments[row]), *value);
    if (preset.seed) {
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(GIMP_RANDOM_SEED_TOGGLE(fSeed)), FALSE);
        gtk_adjustment_set_value(GTK_ADJUSTMENT(GIMP_RANDOM_SEED_SPINBUTTON_ADJ(fSeed)), double(*preset.seed));
    }
}

void NubrelDialog::SavePreset()
{
    GtkWidget* ask = gimp_dialog_new("Save as preset", kBinary, fDialog, GTK_DIALOG_MODAL, nullptr, nullptr,
                                     GTK_STOCK_CANCEL, GTK_RESPONSE_CANCEL, GTK_STOCK_SAVE, GTK_RESPONSE_OK,
                                     nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(ask), GTK_RESPONSE_OK);
    GtkWidget* box = gtk_vbox_new(FALSE, 6);
    gtk_container_set_border_width(GTK_CONTAINER(box), 12);
    gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(ask))), box, TRUE, TRUE, 0);
    GtkWidget* entry = gtk_entry_new();
    gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
    GtkWidget* seed = gtk_check_button_new_with_mnemonic("Keep the _seed");
    gtk_box_pack_start(GTK_BOX(box), gtk_label_new("The preset's name:"), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), entry, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), seed, FALSE, FALSE, 0);
    gtk_widget_show_all(ask);
    while (gtk_dialog_run(GTK_DIALOG(ask)) == GTK_RESPONSE_OK) {
        Preset preset;
        preset.name = gtk_entry_get_text(GTK_ENTRY(entry));
        preset.values = GivenSettings(fValues);
        if (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(seed)))
            preset.seed = fValues.seed;
        if (Result<void> saved = Presets::Save(preset, false); !saved) {
            // Said in the dialog, which stays open for another name.
            GtkWidget* error = gtk_message_dialog_new(GTK_WINDOW(ask), GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                                      GTK_BUTTONS_CLOSE, "%s", saved.failure().message.c_str());
            gtk_dialog_run(GTK_DIALOG(error));
            gtk_widget_destroy(error);
            continue;
        }
        FillPresets(preset.name);
        break;
    }
    gtk_widget_destroy(ask);
}

int NubrelDialog::AddScaleEntries(GtkWidget* table)
{
    const std::span<const SettingInfo> rows = SettingTable();
    fAdjustments.clear();
    for (size_t row = 0; row < rows.size(); ++row) {
        const SettingInfo& info = rows[row];
        const SettingSpec* spec = fHost.GetSettings().ByName(info.name);
        const int32 top = info.sliderTop > 0 ? info.sliderTop : info.max;
        const double low = spec ? spec->min : 0;
        const double high = spec ? spec->max : top;
        const std::string label = std::string(info.label) + ":";
        int32* value = &fValues.settings[row];
        GtkObject* adj = gimp_scale_entry_new(GTK_TABLE(table), 0, int(row), label.c_str(), 200, 6, *value, 0,
                                              std::min<double>(top, high), 1, top >= 20 ? 5 : 1, 0, FALSE, low,
                                              high, info.tip, nullptr);
        g_signal_connect(adj, "value-changed", G_CALLBACK(gimp_int_adjustment_update), value);
        g_signal_connect(adj, "value-changed", G_CALLBACK(OnValueChanged), this);
        gtk_entry_set_activates_default(GTK_ENTRY(GIMP_SCALE_ENTRY_SPINBUTTON(adj)), TRUE);
        fAdjustments.push_back(adj);
    }
    return int(rows.size());
}

bool NubrelDialog::Run()
{
    Build();
    for (;;) {
        const gint response = gimp_dialog_run(GIMP_DIALOG(fDialog));
        if (response == kResponseReset) {
            Reset();
            continue;
        }
        // OK before the result is there: the dialog stays, answering, until
        // the run ends (kResponseFinished) or is cancelled.
        if (response == GTK_RESPONSE_OK && !ResultIsCurrent()) {
            BeginFinishing();
            continue;
        }
        const bool accepted = (response == GTK_RESPONSE_OK || response == kResponseFinished) && ResultIsCurrent();
        if (fTimer) {
            g_source_remove(fTimer);
            fTimer = 0;
        }
        if (fJob)
            fJob->Cancel();
        if (fFinishing)
            gimp_progress_end();
        fJob.reset();
        gtk_widget_hide(fDialog);
        return accepted;
    }
}

std::unique_ptr<Picture> NubrelDialog::TakeResult()
{
    return ResultIsCurrent() ? std::move(fResult) : nullptr;
}

void NubrelDialog::Reset()
{
    // The add-on's own defaults; the seed stays.
    const std::span<const SettingInfo> rows = SettingTable();
    for (size_t row = 0; row < rows.size() && row < fAdjustments.size(); ++row)
        if (const SettingSpec* spec = fHost.GetSettings().ByName(rows[row].name))
            gtk_adjustment_set_value(GTK_ADJUSTMENT(fAdjustments[row]), spec->defaultValue);
}

void NubrelDialog::BeginFinishing()
{
    fFinishing = true;
    gtk_widget_set_sensitive(fControls, FALSE);
    gtk_dialog_set_response_sensitive(GTK_DIALOG(fDialog), GTK_RESPONSE_OK, FALSE);
    gtk_dialog_set_response_sensitive(GTK_DIALOG(fDialog), kResponseReset, FALSE);
    gimp_progress_init("Nubrel");
    // A run for other values is stopped; Poll starts the one for these.
    if (fJob && !fJobValues.SameRun(fValues))
        fJob->Cancel();
    fWanted = true;
    if (!fTimer)
        fTimer = g_timeout_add(40, OnPoll, this);
}

void NubrelDialog::EndFinishing(const std::string& why)
{
    fFinishing = false;
    gimp_progress_end();
    gtk_widget_set_sensitive(fControls, TRUE);
    gtk_dialog_set_response_sensitive(GTK_DIALOG(fDialog), GTK_RESPONSE_OK, TRUE);
    gtk_dialog_set_response_sensitive(GTK_DIALOG(fDialog), kResponseReset, TRUE);
    ShowStatus(why, 0);
}

void NubrelDialog::ValueChanged()
{
    // The running preview is for other values now: stop it at once, and ask
    // for a new one (the preview waits a moment for more changes first).
    if (fJob && !fJobValues.SameRun(fValues))
        fJob->Cancel();
    gimp_preview_invalidate(GIMP_PREVIEW(fPreview));
}

void NubrelDialog::Invalidated()
{
    if (ResultIsCurrent()) {
        DrawResult();
        return;
    }
    fWanted = true;
    if (!fTimer)
        fTimer = g_timeout_add(40, OnPoll, this);
}

void NubrelDialog::UpdateToggled()
{
    if (!gimp_preview_get_update(GIMP_PREVIEW(fPreview)) && !fFinishing) {
        fWanted = false;
        if (fJob)
            fJob->Cancel();
    }
}

gboolean NubrelDialog::Poll()
{
    if (fJob) {
        if (!fJob->Wait(0)) {
            const ProgressMailbox::Report report = fJob->Progress();
            ShowStatus(report.label.empty() ? "Starting" : report.label, report.fraction);
            if (fFinishing && fJobValues.SameRun(fValues))
                gimp_progress_update(report.fraction);
            return TRUE;
        }
        const EffectJob::State state = fJob->CurrentState();
        if (state == EffectJob::State::Done && fJobValues.SameRun(fValues)) {
            fResult = std::move(fJobPicture);
            fResultValues = fJobValues;
            DrawResult();
        }
        const std::string failure = state == EffectJob::State::Failed ? fJob->FailureMessage() : "";
        fJob.reset();
        fJobPicture.reset();
        if (!failure.empty()) {
            fWanted = false;
            if (fFinishing)
                EndFinishing(failure);
            else
                ShowStatus(failure, 0);
            fTimer = 0;
            return FALSE;
        }
    }
    if (fFinishing && ResultIsCurrent()) {
        fTimer = 0;
        gtk_dialog_response(GTK_DIALOG(fDialog), kResponseFinished);
        return FALSE;
    }
    std::string failure;
    if (fWanted && !ResultIsCurrent() && (fFinishing || gimp_preview_get_update(GIMP_PREVIEW(fPreview)))) {
        failure = StartJob();
        if (fJob)
            return TRUE;
    }
    fWanted = false;
    if (fFinishing)
        EndFinishing(failure);
    else
        ShowStatus(failure, 0);
    fTimer = 0;
    return FALSE;
}

std::string NubrelDialog::StartJob()
{
    if (!fSource) {
        ShowStatus("Reading the layer", 0);
        Result<std::unique_ptr<Picture>> read = ReadLayer(fLayer);
        if (!read)
            return read.failure().message;
        fSource = std::move(*read);
    }
    fJobPicture = CopyPicture(*fSource);
    if (!fJobPicture)
        return "not enough memory for a copy of the layer";
    fJobValues = fValues;
    fResult.reset();
    fJob = std::make_unique<EffectJob>(fHost, *fJobPicture, RunSpecFor(fHost, fLayer, fJobValues));
    return "";
}

void NubrelDialog::DrawResult()
{
    // The zoom preview shows the selection's bounding box (the layer when
    // nothing is selected) scaled by its factor and scrolled by its
    // position; the same part of the result is drawn, nearest pixel.
    GimpPreview* preview = GIMP_PREVIEW(fPreview);
    gint xoff = 0, yoff = 0, w = 0, h = 0;
    gimp_preview_get_position(preview, &xoff, &yoff);
    gimp_preview_get_size(preview, &w, &h);
    if (w <= 0 || h <= 0)
        return;
    const double zoom = gimp_zoom_preview_get_factor(GIMP_ZOOM_PREVIEW(fPreview));
    PreviewView view;
    view.width = fLayer.w / zoom;
    view.height = fLayer.h / zoom;
    view.left = fLayer.x + xoff * view.width / w;
    view.top = fLayer.y + yoff * view.height / h;
    view.outWidth = w;
    view.outHeight = h;
    const size_t stride = size_t(w) * size_t(fLayer.Channels());
    std::vector<uint8_t> pixels(stride * size_t(h));
    const bool split = fSplit && fSource && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(fSplit));
    ViewToLayerRows(*fResult, view, pixels.data(), stride, split ? fSource.get() : nullptr, w / 2);
    if (split) {
        // A line between before and after.
        for (gint y = 0; y < h; ++y)
            std::memset(pixels.data() + size_t(y) * stride + size_t(w / 2) * size_t(fLayer.Channels()), y % 4 < 2 ? 0 : 255,
                        size_t(fLayer.Channels()));
    }

    // The result shows through the selection mask, as the merge will apply
    // it, over the layer as it is.
    GimpPreviewArea* area = GIMP_PREVIEW_AREA(gimp_preview_get_area(preview));
    const GimpImageType type = gimp_drawable_type(fLayer.id);
    const gint32 image = gimp_item_get_image(fLayer.id);
    gint offsetX = 0, offsetY = 0;
    gimp_drawable_offsets(fLayer.id, &offsetX, &offsetY);
    guchar* original = nullptr;
    guchar* mask = nullptr;
    gint ow = w, oh = h, obpp = 0, mw = w, mh = h, mbpp = 0;
    if (!gimp_selection_is_empty(image)) {
        const gint sx = gint(view.left), sy = gint(view.top);
        const gint sw = std::max(1, gint(view.width)), sh = std::max(1, gint(view.height));
        original = gimp_drawable_get_sub_thumbnail_data(fLayer.id, sx, sy, sw, sh, &ow, &oh, &obpp);
        mask = gimp_drawable_get_sub_thumbnail_data(gimp_image_get_selection(image), sx + offsetX, sy + offsetY, sw,
                                                    sh, &mw, &mh, &mbpp);
    }
    if (original && mask && ow == w && oh == h && mw == w && mh == h && obpp == fLayer.Channels() && mbpp == 1)
        gimp_preview_area_mask(area, 0, 0, w, h, type, original, gint(stride), pixels.data(), gint(stride), mask, w);
    else
        gimp_preview_area_draw(area, 0, 0, w, h, type, pixels.data(), gint(stride));
    g_free(original);
    g_free(mask);
}

void NubrelDialog::ShowStatus(const std::string& text, double fraction)
{
    gtk_progress_bar_set_text(GTK_PROGRESS_BAR(fBar), text.c_str());
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(fBar), std::clamp(fraction, 0.0, 1.0));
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
bool RunDialog(const EffectHost& host, const Layer& layer, PluginValues& values,
               std::unique_ptr<Picture>& result, std::unique_ptr<Picture>& source, Outcome& outcome)
{
    // gimp_ui_init ends the process when there is no display.
    if (!gtk_init_check(nullptr, nullptr)) {
        outcome = {GIMP_PDB_EXECUTION_ERROR,
                   "no display to show the Nubrel dialog on; run plug-in-nubrel non-interactively"};
        return false;
    }
    gimp_ui_init(kBinary, TRUE);
    NubrelDialog dialog(host, layer, values);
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
Result<std::unique_ptr<Picture>> Compute(const EffectHost& host, const Layer& layer, const PluginValues& values,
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
    Result<Layer> layer = DescribeLayer(param[2].data.d_drawable);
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
