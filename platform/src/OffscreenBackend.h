#pragma once
// OffscreenBackend: a window that is never shown anywhere; its frame stays in
// the window, to be read back or saved by tests and tools.

#include "WindowBackend.h"

class OffscreenBackend : public WindowBackend {
public:
    bool IsOffscreen() const override { return true; }
    void Show(const char*, BRect) override {}
    void Hide() override {}
    void SetTitle(const char*) override {}
    void SetFrame(BRect) override {}
    void Present(const BBitmap*, BRect) override {}
};
