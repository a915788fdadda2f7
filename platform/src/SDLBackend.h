#pragma once
// SDLBackend: a window's side of a real SDL window. It only hands requests
// and frames to the application's SDLHost, which does the SDL calls on the
// main thread.

#include "WindowBackend.h"

class BLooper;
class SDLHost;

class SDLBackend : public WindowBackend {
public:
    SDLBackend(SDLHost* host, BLooper* window, bool resizable);
    ~SDLBackend() override;

    bool IsOffscreen() const override { return false; }
    void Show(const char* title, BRect frame) override;
    void Hide() override;
    void SetTitle(const char* title) override;
    void SetFrame(BRect frame) override;
    void SetScale(int32 scale) override;
    void Present(const BBitmap* frame, BRect dirty) override;
    void SetMinimumSize(int32 width, int32 height) override;

private:
    SDLHost* fHost;
    int32 fId;
};
