#pragma once

#include "EffectJob.h"
#include "GimpLayer.h"
#include "PluginValues.h"

#include "EffectHost.h"
#include "Picture.h"
#include "Presets.h"

#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

// libgimpui's own, declared here so that its users choose how they include it.
typedef struct _GimpPreview GimpPreview;

// PluginDialog: a scale entry per setting, GIMP's seed widget and a zoomable
// preview (with a before/after split) of the full result for the values shown,
// computed on an EffectJob's thread and cancelled as soon as a value
// changes. OK takes the preview's picture as the result (TakeResult) when it
// is there for the values shown; otherwise the dialog stays open and
// answering while the run finishes, its controls locked and its bar showing
// the progress (GIMP's too), and closes by itself when the result is there.
// Cancel (or Escape) then stops the run and closes it, the image unchanged.
//
// The dialog owns its widgets, its job and the pictures it read and computed
// (handed out by TakeResult and TakeSource); the host, the layer and the
// values are the caller's and outlive it, the values edited in place. GTK's
// main loop (the main thread) only: the job's thread is polled from a timer.
class PluginDialog {
public:
    PluginDialog(const EffectHost& host, const GimpLayer& layer, PluginValues& values);
    ~PluginDialog();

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
    // Ends the polling: no run wanted any more, `failure` (if any) said, and
    // OK's wait ended if it was waiting. FALSE, for the timer.
    gboolean StopPolling(const std::string& failure);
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

    static void OnValueChanged(GtkAdjustment*, PluginDialog* self) { self->ValueChanged(); }
    static void OnInvalidated(GimpPreview*, PluginDialog* self) { self->Invalidated(); }
    static void OnUpdateToggled(GObject*, GParamSpec*, PluginDialog* self) { self->UpdateToggled(); }
    static void OnSplitToggled(GtkToggleButton*, PluginDialog* self)
    {
        if (self->ResultIsCurrent())
            self->DrawResult();
    }
    static gboolean OnPoll(gpointer self) { return static_cast<PluginDialog*>(self)->Poll(); }
    static void OnPresetChosen(GtkComboBox*, PluginDialog* self) { self->PresetChosen(); }
    static void OnSavePreset(GtkButton*, PluginDialog* self) { self->SavePreset(); }
    static void ShowHelp(const gchar* helpId, gpointer data);

    const EffectHost& fHost;
    const GimpLayer& fLayer;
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