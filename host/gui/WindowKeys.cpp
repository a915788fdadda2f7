/*
 * Decides whether a key message is used by the window or passed on to the focused view. Dispatch
 * tests the claims in order of precedence and the first match ends it: a drag being cancelled, a
 * question showing, O for the original, then keys that act on the press alone. fShortcuts doubles
 * as the panel's state: non-null means it shows, and Dispatch relies on that for Enter and Escape.
 */
#include "WindowKeys.h"

#include "DocumentSession.h"
#include "FileCommands.h"
#include "GuiAction.h"
#include "GuiCommands.h"
#include "GuiMenus.h"
#include "KeysPanel.h"
#include "PictureView.h"
#include "QuestionAnswers.h"
#include "QuestionBar.h"
#include "RunController.h"
#include "RunPresenter.h"

#include <app/Message.h>
#include <interface/MenuBar.h>
#include <interface/TextControl.h>
#include <interface/Window.h>

WindowKeys::WindowKeys(Parts parts) : fParts(parts) {}

bool WindowKeys::Dispatch(BMessage* message)
{
    const char* bytes = nullptr;
    if (message->FindString("bytes", &bytes) != B_OK || !bytes)
        return false;
    const bool down = message->what == B_KEY_DOWN;
    const int32 modifiers = message->GetInt32("modifiers", 0);
    const bool escape = bytes[0] == char(B_ESCAPE) && bytes[1] == 0;
    // A drag under way is the innermost thing Escape can cancel.
    if (down && escape && fParts.window->CancelTracking())
        return true;
    if (fParts.answers.Asking())
        return fParts.answers.Key(bytes, down);
    BWindow* window = fParts.window;
    const bool typing = dynamic_cast<BTextControl*>(window->CurrentFocus()) != nullptr;
    // This comes before the test for key releases because both halves matter: the press shows the
    // original and the release brings the result back.
    if ((bytes[0] == 'o' || bytes[0] == 'O') && bytes[1] == 0 && !typing && !fParts.files.Chooser().IsOpen() &&
        !(modifiers & (B_CONTROL_KEY | B_COMMAND_KEY))) {
        fParts.picture->SetShowOriginal(down);
        return true;
    }
    if (!down)
        return false;
    if (fShortcuts && bytes[1] == 0 && bytes[0] == char(B_ENTER))
        return true;  // the shortcuts panel hides the Apply button Enter would press
    // Function keys share one byte value, so the "key" code has to tell them apart.
    if (uint8(bytes[0]) == B_FUNCTION_KEY) {
        if (const GuiAction* action = GuiAction::ForFunctionKey(message->GetInt32("key", 0))) {
            // Posted, so the command runs as a message of its own after this key is dealt with.
            window->PostMessage(action->command);
            return true;
        }
    }
    if (!escape)
        return false;
    // Only one thing is cancelled per press, so the order decides: with the panel and a run both
    // present, the first Escape hides the panel and the next can reach the run.
    if (fParts.session.Pending() != DocumentSession::Question::kNone)
        fParts.answers.Answer(QuestionBar::kNoMessage);
    else if (window->KeyMenuBar() && window->KeyMenuBar()->OpenMenuIndex() >= 0)
        return false;  // the menu closes itself
    else if (fShortcuts)
        ToggleShortcuts();
    else if (fParts.files.Chooser().IsOpen())
        CloseChooser();
    else if (fParts.runs.Active())
        fParts.presenter.Cancel(true);
    else
        return false;  // nothing to cancel: the focused view may take it
    return true;
}

void WindowKeys::ToggleShortcuts()
{
    BWindow* window = fParts.window;
    if (fShortcuts) {
        // RemoveChild hands the panel back to this object, which must then delete it; the pointer
        // is cleared because Dispatch and the next toggle test it.
        window->RemoveChild(fShortcuts);
        delete fShortcuts;
        fShortcuts = nullptr;
        return;
    }
    BRect frame = window->Bounds();
    frame.top = fParts.menus.Height();
    fShortcuts = new KeysPanel(frame, kCmdShortcuts);
    window->AddChild(fShortcuts);
}

void WindowKeys::CloseChooser()
{
    fParts.answers.ForgetClose();
    fParts.files.Chooser().Close();
}
