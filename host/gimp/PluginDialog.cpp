/*
 * Runs the plug-in's dialog, whose preview is a full run of the effect on a copy of the layer. A
 * changed value makes GIMP invalidate the preview; Invalidated then starts a 40 ms timer, and Poll
 * starts, watches and collects one job at a time. fWanted asks for a run, while fJobValues and
 * fResultValues record which values a job or result belongs to, so that a result for other values
 * is not used. OK accepts the current result or, through BeginFinishing, waits for it. Run comes
 * first, then TakeResult.
 */
#include "PluginDialog.h"

#include "LayerPixels.h"
#include "PluginNames.h"

#include <libgimp/gimp.h>
#include <libgimp/gimpui.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>

namespace {

// GTK's predefined responses are negative, so positive numbers cannot collide with them.
constexpr int kResponseReset = 1;
// Sent by the dialog itself when the result that OK waits for is there.
constexpr int kResponseFinished = 2;

// Returns null when there is no memory for the copy; StartJob turns that into a message.
std::unique_ptr<Picture> CopyPicture(const Picture& from)
{
    auto copy = std::make_unique<Picture>(from.Width(), from.Height(), from.Kind());
    if (!copy->IsValid())
        return nullptr;
    for (int32 y = 0; y < from.Height(); ++y)
        std::memcpy(copy->Row(y), from.Row(y), from.RowBytes());
    return copy;
}

}  // namespace

PluginDialog::PluginDialog(const EffectHost& host, const GimpLayer& layer, PluginValues& values)
    : fHost(host), fLayer(layer), fValues(values)
{
}

// The timer goes first, so that no poll can reach a dialog being torn down.
PluginDialog::~PluginDialog()
{
    if (fTimer)
        g_source_remove(fTimer);
    // The job works on fJobPicture, so it is released before the members, that picture among them,
    // are destroyed.
    fJob.reset();
    if (fDialog)
        gtk_widget_destroy(fDialog);
}

// GIMP calls this with the dialog itself as data, which makes the message box a child of it.
void PluginDialog::ShowHelp(const gchar*, gpointer data)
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
    // Passing the text through "%s" keeps a percent sign in the settings' help from being read as
    // a format.
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(box), "%s", text.c_str());
    gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
}

// Creates the widgets in an order that matters: BuildPresets fills the combo box before its
// handler is connected, and AddScaleEntries returns the table row left for the seed.
void PluginDialog::Build()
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

    // One row for each setting and a last one for the seed.
    GtkWidget* table = gtk_table_new(guint(SettingTable().size() + 1), 3, FALSE);
    // The table holds the sliders and the seed, which BeginFinishing locks as one.
    fControls = table;
    gtk_table_set_col_spacings(GTK_TABLE(table), 6);
    gtk_table_set_row_spacings(GTK_TABLE(table), 6);
    gtk_box_pack_start(GTK_BOX(vbox), table, FALSE, FALSE, 0);

    const int row = AddScaleEntries(table);
    // GIMP writes the toggle through a gboolean pointer, so randomize must have exactly that size.
    static_assert(sizeof(gboolean) == sizeof(fValues.randomize));
    fSeed = gimp_random_seed_new(&fValues.seed, reinterpret_cast<gboolean*>(&fValues.randomize));
    gimp_table_attach_aligned(GTK_TABLE(table), 0, row, "R_andom seed:", 0.0, 0.5, fSeed, 2, TRUE);
    GtkWidget* seedSpin = GTK_WIDGET(GIMP_RANDOM_SEED_SPINBUTTON(fSeed));
    gtk_entry_set_activates_default(GTK_ENTRY(seedSpin), TRUE);
    // Connected after GIMP's own handler, which has by then stored the new seed in fValues.
    g_signal_connect(GIMP_RANDOM_SEED_SPINBUTTON_ADJ(fSeed), "value-changed", G_CALLBACK(OnValueChanged), this);

    gtk_widget_show_all(fDialog);
}

GtkWidget* PluginDialog::BuildPresets()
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

// Rebuilds the combo box from the store and makes the preset named select active, or "(none)" if
// no name matches. Row 0 is "(none)", so the preset at index i of fPresetList sits in row i + 1.
void PluginDialog::FillPresets(const std::string& select)
{
    // Changing the active row emits "changed"; the flag makes PresetChosen ignore it, so that
    // refilling the list does not overwrite the values.
    fFilling = true;
    // Counts down so that removing a row does not shift those still to go: three presets and
    // "(none)" are removed as 3, 2, 1, 0.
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

// Applies the preset by moving the sliders, not by writing fValues, so that the display, the
// values and the preview change together through the usual signals.
void PluginDialog::PresetChosen()
{
    const gint index = gtk_combo_box_get_active(GTK_COMBO_BOX(fPresets));
    // -1 means that no row is active and 0 is "(none)"; both leave the values as they are.
    if (fFilling || index <= 0 || size_t(index) > fPresetList.size())
        return;
    const Preset& preset = fPresetList[size_t(index - 1)];
    const std::span<const SettingInfo> rows = SettingTable();
    // fAdjustments runs parallel to SettingTable. A setting that the preset does not name keeps
    // its present value, while a stored 0 is applied.
    for (size_t row = 0; row < rows.size() && row < fAdjustments.size(); ++row)
        if (std::optional<int32> value = preset.Value(rows[row].name))
            gtk_adjustment_set_value(GTK_ADJUSTMENT(fAdjustments[row]), *value);
    // A preset with a seed stands for one exact picture, so randomize is switched off before the
    // seed is set; without one, both stay as they are.
    if (preset.seed) {
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(GIMP_RANDOM_SEED_TOGGLE(fSeed)), FALSE);
        gtk_adjustment_set_value(GTK_ADJUSTMENT(GIMP_RANDOM_SEED_SPINBUTTON_ADJ(fSeed)), double(*preset.seed));
    }
}

void PluginDialog::SavePreset()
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
    // Each pass builds the preset anew from the entry, so a name corrected after an error is
    // picked up. Cancelling or closing the window ends the loop with nothing saved.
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
        // Selects the new preset without applying it, as its values are those already shown.
        FillPresets(preset.name);
        break;
    }
    gtk_widget_destroy(ask);
}

// Builds a slider and number field for each setting and returns the number of rows used, which is
// where Build puts the seed.
int PluginDialog::AddScaleEntries(GtkWidget* table)
{
    const std::span<const SettingInfo> rows = SettingTable();
    fAdjustments.clear();
    for (size_t row = 0; row < rows.size(); ++row) {
        const SettingInfo& info = rows[row];
        const SettingSpec* spec = fHost.GetSettings().ByName(info.name);
        // The slider covers the usual range and the field the full one: with sliderTop 50 and a
        // maximum of 400, the slider stops at 50 but 400 can be typed. A sliderTop of 0 means that
        // the slider goes up to info.max.
        const int32 top = info.sliderTop > 0 ? info.sliderTop : info.max;
        const double low = spec ? spec->min : 0;
        const double high = spec ? spec->max : top;
        const std::string label = std::string(info.label) + ":";
        // The signal handler keeps this address, so the settings must not move in memory while the
        // dialog exists.
        int32* value = &fValues.settings[row];
        GtkObject* adj = gimp_scale_entry_new(GTK_TABLE(table), 0, int(row), label.c_str(), 200, 6, *value, 0,
                                              std::min<double>(top, high), 1, top >= 20 ? 5 : 1, 0, FALSE, low,
                                              high, info.tip, nullptr);
        // Handlers run in the order they are connected: the value has to be stored before the
        // second one compares fValues with the running job.
        g_signal_connect(adj, "value-changed", G_CALLBACK(gimp_int_adjustment_update), value);
        g_signal_connect(adj, "value-changed", G_CALLBACK(OnValueChanged), this);
        gtk_entry_set_activates_default(GTK_ENTRY(GIMP_SCALE_ENTRY_SPINBUTTON(adj)), TRUE);
        fAdjustments.push_back(adj);
    }
    return int(rows.size());
}

// Shows the dialog until it is accepted or dismissed, and returns true only with a result that
// fits the values shown. Reset, and OK without such a result, go round the loop again.
bool PluginDialog::Run()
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
        // kResponseFinished counts as the OK that was given earlier, before the result was there.
        const bool accepted = (response == GTK_RESPONSE_OK || response == kResponseFinished) && ResultIsCurrent();
        // Polling stops before the job is released, so that Poll cannot start another one.
        if (fTimer) {
            g_source_remove(fTimer);
            fTimer = 0;
        }
        if (fJob)
            fJob->Cancel();
        // Only BeginFinishing opens GIMP's progress bar, so it is closed here only if that wait is
        // still on.
        if (fFinishing)
            gimp_progress_end();
        fJob.reset();
        // Hidden, not destroyed: the destructor does that, and the result stays for TakeResult.
        gtk_widget_hide(fDialog);
        return accepted;
    }
}

// Passes ownership of the picture to the caller, or gives null when there is no result for the
// present values.
std::unique_ptr<Picture> PluginDialog::TakeResult()
{
    return ResultIsCurrent() ? std::move(fResult) : nullptr;
}

void PluginDialog::Reset()
{
    // The add-on's own defaults; the seed stays.
    const std::span<const SettingInfo> rows = SettingTable();
    // Moving the sliders stores the defaults and refreshes the preview through the same handlers
    // as a change by hand. A setting that the add-on does not know keeps its value.
    for (size_t row = 0; row < rows.size() && row < fAdjustments.size(); ++row)
        if (const SettingSpec* spec = fHost.GetSettings().ByName(rows[row].name))
            gtk_adjustment_set_value(GTK_ADJUSTMENT(fAdjustments[row]), spec->defaultValue);
}

// Turns OK into a wait: the settings, OK and Reset are locked, while Cancel still works because
// Run keeps handling responses. A job already running for these values is kept, so its progress is
// not lost.
void PluginDialog::BeginFinishing()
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
    // fTimer is 0 when no timer runs; the test keeps a second one from being added.
    if (!fTimer)
        fTimer = g_timeout_add(40, OnPoll, this);
}

// Undoes BeginFinishing when the wait ends without a result, so that the values can be changed and
// OK tried again; why appears in the dialog's bar.
void PluginDialog::EndFinishing(const std::string& why)
{
    fFinishing = false;
    gimp_progress_end();
    gtk_widget_set_sensitive(fControls, TRUE);
    gtk_dialog_set_response_sensitive(GTK_DIALOG(fDialog), GTK_RESPONSE_OK, TRUE);
    gtk_dialog_set_response_sensitive(GTK_DIALOG(fDialog), kResponseReset, TRUE);
    ShowStatus(why, 0);
}

void PluginDialog::ValueChanged()
{
    // The running preview is for other values now: stop it at once, and ask
    // for a new one (the preview waits a moment for more changes first).
    if (fJob && !fJobValues.SameRun(fValues))
        fJob->Cancel();
    // While the preview's update is switched off, GIMP does not emit "invalidated", so no new run
    // is asked for.
    gimp_preview_invalidate(GIMP_PREVIEW(fPreview));
}

// Scrolling and zooming end up here too; a result that still fits is then just redrawn, with no
// new run.
void PluginDialog::Invalidated()
{
    if (ResultIsCurrent()) {
        DrawResult();
        return;
    }
    fWanted = true;
    if (!fTimer)
        fTimer = g_timeout_add(40, OnPoll, this);
}

void PluginDialog::UpdateToggled()
{
    // A run that OK is waiting for goes on even when the preview is switched off.
    if (!gimp_preview_get_update(GIMP_PREVIEW(fPreview)) && !fFinishing) {
        fWanted = false;
        if (fJob)
            fJob->Cancel();
    }
}

// The timer's tick: reports on a running job, collects a finished one, then ends the dialog,
// starts the next job or stops. TRUE keeps the timer and FALSE removes it, so the paths that
// return FALSE also set fTimer to 0.
gboolean PluginDialog::Poll()
{
    if (fJob) {
        if (!fJob->Wait(0)) {
            const ProgressMailbox::Report report = fJob->Progress();
            ShowStatus(report.label.empty() ? "Starting" : report.label, report.fraction);
            // A cancelled run for older values may still be winding down; its progress is kept out
            // of GIMP's bar.
            if (fFinishing && fJobValues.SameRun(fValues))
                gimp_progress_update(report.fraction);
            return TRUE;
        }
        const EffectJob::State state = fJob->CurrentState();
        // A job can finish just as the values change. Its picture is then dropped below, and
        // fWanted leads to a run for the new values.
        if (state == EffectJob::State::Done && fJobValues.SameRun(fValues)) {
            fResult = std::move(fJobPicture);
            fResultValues = fJobValues;
            DrawResult();
        }
        // The message is copied out before the job that holds it is released.
        const std::string failure = state == EffectJob::State::Failed ? fJob->FailureMessage() : "";
        fJob.reset();
        fJobPicture.reset();
        // Stopping also clears fWanted, so a failing run is not started again at every tick.
        if (!failure.empty())
            return StopPolling(failure);
    }
    // Sends the response that brings Run out of its wait; fTimer is cleared first because
    // returning FALSE removes the timer.
    if (fFinishing && ResultIsCurrent()) {
        fTimer = 0;
        gtk_dialog_response(GTK_DIALOG(fDialog), kResponseFinished);
        return FALSE;
    }
    std::string failure;
    // The wait after OK needs a result even with the preview's update switched off.
    if (fWanted && !ResultIsCurrent() && (fFinishing || gimp_preview_get_update(GIMP_PREVIEW(fPreview)))) {
        failure = StartJob();
        // Without a job the start has failed, and failure says why.
        if (fJob)
            return TRUE;
    }
    return StopPolling(failure);
}

// Ends polling from inside the timer's callback: returning the FALSE from here makes GLib drop the
// timer, so it is not removed by hand. An empty failure just clears the bar.
gboolean PluginDialog::StopPolling(const std::string& failure)
{
    fWanted = false;
    if (fFinishing)
        EndFinishing(failure);
    else
        ShowStatus(failure, 0);
    fTimer = 0;
    return FALSE;
}

// Returns an empty string once the job is made, or the reason why it was not, in which case fJob
// stays empty.
std::string PluginDialog::StartJob()
{
    // The layer is read once and kept; later runs and the "before" half of the split view use the
    // same picture.
    if (!fSource) {
        ShowStatus("Reading the layer", 0);
        Result<std::unique_ptr<Picture>> read = ReadLayer(fLayer);
        if (!read)
            return read.failure().message;
        fSource = std::move(*read);
    }
    // The effect changes its picture in place, so it gets a copy and fSource stays as the layer
    // was.
    fJobPicture = CopyPicture(*fSource);
    if (!fJobPicture)
        return "not enough memory for a copy of the layer";
    // The job's settings are taken from this copy, so later changes in the dialog show up as a
    // difference in SameRun.
    fJobValues = fValues;
    fResult.reset();
    fJob = std::make_unique<EffectJob>(fHost, *fJobPicture, RunSpecFor(fHost, fLayer, fJobValues));
    return "";
}

// Needs fResult to be set, as Poll and Invalidated make sure before calling.
void PluginDialog::DrawResult()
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
    // With a selection at x 100, 720 wide, a zoom of 2 and a preview 360 wide, the view covers 360
    // pixels; a scroll position of 90 then puts its left edge at 100 + 90 * 360 / 360 = 190.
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
        // Thumbnails are cut at whole pixels, so fractions are dropped, and a deep zoom still asks
        // for at least one pixel.
        const gint sx = gint(view.left), sy = gint(view.top);
        const gint sw = std::max(1, gint(view.width)), sh = std::max(1, gint(view.height));
        original = gimp_drawable_get_sub_thumbnail_data(fLayer.id, sx, sy, sw, sh, &ow, &oh, &obpp);
        // The selection is in image coordinates, hence the layer's offsets: with the layer at 30,
        // its column 10 is column 40 of the mask.
        mask = gimp_drawable_get_sub_thumbnail_data(gimp_image_get_selection(image), sx + offsetX, sy + offsetY, sw,
                                                    sh, &mw, &mh, &mbpp);
    }
    // GIMP may return thumbnails of another size than asked for. Masking needs buffers that agree
    // in size and channels, so otherwise the result is drawn without the mask.
    if (original && mask && ow == w && oh == h && mw == w && mh == h && obpp == fLayer.Channels() && mbpp == 1)
        gimp_preview_area_mask(area, 0, 0, w, h, type, original, gint(stride), pixels.data(), gint(stride), mask, w);
    else
        gimp_preview_area_draw(area, 0, 0, w, h, type, pixels.data(), gint(stride));
    // Both are null when nothing is selected, which g_free accepts.
    g_free(original);
    g_free(mask);
}

void PluginDialog::ShowStatus(const std::string& text, double fraction)
{
    gtk_progress_bar_set_text(GTK_PROGRESS_BAR(fBar), text.c_str());
    // GTK expects a fraction from 0 to 1, so a reported 1.2 is shown as a full bar.
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(fBar), std::clamp(fraction, 0.0, 1.0));
}
