#pragma once
// BControl: a view with a value, a label and an enabled state that, as an
// invoker, sends a copy of its model message to its target when the user
// acts on it.
//
// The control owns its model message (through BInvoker) and its label. The
// value is a plain int32 here; subclasses decide what it means (a slider's
// position, a check box's state) and may keep it within limits in SetValue.
// Invoke() adds "when" (int64, system_time), "source" (pointer to the
// control) and "be:value" (int32) to the copy it sends; the model message
// itself never changes.
//
// Threads: as BView. Invoke may post to a looper in any thread.

#include <app/Invoker.h>
#include <interface/View.h>
#include <support/String.h>

enum : int32 {
    B_CONTROL_OFF = 0,
    B_CONTROL_ON = 1,
};

class B_EXPORT BControl : public BView, public BInvoker {
public:
    // Takes ownership of message (may be null).
    BControl(BRect frame, const char* name, const char* label, BMessage* message,
             uint32 resizingMode, uint32 flags);
    ~BControl() override;

    void AttachedToWindow() override;
    void MessageReceived(BMessage* message) override;
    void MakeFocus(bool focus = true) override;
    // Navigable and enabled.
    bool AcceptsFocus() const override;
    void KeyDown(const char* bytes, int32 numBytes) override;
    void MouseDown(BPoint where) override;
    void MouseUp(BPoint where) override;
    void MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage) override;
    void WindowActivated(bool active) override;

    virtual void SetLabel(const char* label);
    const char* Label() const { return fLabel.String(); }

    // Sets the value and redraws the control when it changed.
    virtual void SetValue(int32 value);
    int32 Value() const { return fValue; }

    // A disabled control ignores the mouse and the keys and cannot take the
    // focus; it is drawn greyed.
    virtual void SetEnabled(bool enabled);
    bool IsEnabled() const { return fEnabled; }

    status_t Invoke(BMessage* message = nullptr) override;

    void GetPreferredSize(float* width, float* height) override;

protected:
    // Sets the value without redrawing (for subclasses that redraw their own way).
    void SetValueNoUpdate(int32 value) { fValue = value; }
    // Whether the control is being tracked with the mouse.
    bool IsTracking() const { return fTracking; }
    void SetTracking(bool tracking) { fTracking = tracking; }

private:
    BString fLabel;
    int32 fValue = 0;
    bool fEnabled = true;
    bool fTracking = false;
};
