/*
 * Passes window requests on to the SDLHost under the id that Register gave in the constructor and
 * the destructor gives back, so the host must outlive this object.
 */
#include "SDLBackend.h"

#include "SDLHost.h"

SDLBackend::SDLBackend(SDLHost* host, BLooper* window, bool resizable)
    : fHost(host), fId(host->Register(window, resizable))
{
}

SDLBackend::~SDLBackend()
{
    fHost->Unregister(fId);
}

void SDLBackend::Show(const char* title, BRect frame)
{
    fHost->Show(fId, title, frame);
}

void SDLBackend::Hide()
{
    fHost->Hide(fId);
}

void SDLBackend::SetTitle(const char* title)
{
    fHost->SetTitle(fId, title);
}

void SDLBackend::SetFrame(BRect frame)
{
    fHost->SetFrame(fId, frame);
}

void SDLBackend::SetScale(int32 scale)
{
    fHost->SetScale(fId, scale);
}

// The dirty rect goes unused: the host copies the whole frame.
void SDLBackend::Present(const BBitmap* frame, BRect)
{
    fHost->SubmitFrame(fId, frame);
}

void SDLBackend::SetMinimumSize(int32 width, int32 height)
{
    fHost->SetMinimumSize(fId, width, height);
}
