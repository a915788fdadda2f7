/*
 * Carries out the window's file commands by joining the File field, the chooser, the remembered
 * folder and quality, and the session. Paths picked or dropped are first written into the File
 * field, and Open reads them from there; saves go to the session's SaveAs, either straight from
 * Save or by way of the chooser and SaveChosen. A returned Step is for the window to show; an
 * empty result means there is nothing to show.
 */
#include "FileCommands.h"

#include "GuiCommands.h"
#include "PictureFiles.h"
#include "WindowMemory.h"

#include <app/AppDefs.h>
#include <app/Message.h>
#include <interface/TextControl.h>

#include <cstdlib>

#include <sys/stat.h>

namespace {

// The absolute folder a path names its file in (relative paths from the
// working folder); empty when there is no such folder.
std::string FolderOf(const std::string& path)
{
    if (path.empty())
        return "";
    const size_t slash = path.rfind('/');
    // "a.png" gives ".", "/a.png" gives "/", and "/x/a.png" gives "/x".
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    // Given no buffer, realpath allocates the result, which is freed below once copied. It fails
    // for a folder that does not exist.
    char* real = ::realpath(folder.c_str(), nullptr);
    if (!real)
        return "";
    std::string absolute = real;
    std::free(real);
    return absolute;
}

bool IsFolder(const std::string& path)
{
    struct stat st{};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

DocumentSession::Step Error(std::string text)
{
    DocumentSession::Step step;
    step.status = std::move(text);
    step.error = true;
    return step;
}

}  // namespace

FileCommands::FileCommands(BWindow* window, float chooserTop, DocumentSession& session, BTextControl* pathField,
                           WindowMemory& memory)
    : fSession(session), fPathField(pathField), fMemory(memory), fChooser(window, chooserTop)
{
}

// Lists the kit's own messages; the kCmd ones that Handle also takes answer false here.
bool FileCommands::Handles(uint32 what)
{
    switch (what) {
    case B_REFS_RECEIVED:
    case B_SAVE_REQUESTED:
    case B_CANCEL:
    case B_SIMPLE_DATA:
        return true;
    default:
        return false;
    }
}

std::optional<DocumentSession::Step> FileCommands::Handle(BMessage* message)
{
    switch (message->what) {
    case kCmdOpenTyped:
        return Open(false);
    case kCmdOpenPath:
    case B_REFS_RECEIVED:
        return Chosen(message);
    case B_SIMPLE_DATA:
        // A drop without a path gets an error line, while the other messages without one pass
        // silently.
        if (std::optional<DocumentSession::Step> step = Chosen(message))
            return step;
        return Error("nothing to open was dropped (only files can be)");
    case kCmdOpenChooser:
        ShowOpen();
        return std::nullopt;
    case kCmdSave:
        return Save();
    case kCmdSaveAs:
        return ShowSaveAs();
    case B_SAVE_REQUESTED:
        return SaveChosen(message);
    case B_CANCEL:
        fChooser.Close();
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

DocumentSession::Step FileCommands::Open(bool confirmed)
{
    fChooser.Close();
    return fSession.Open(fPathField->Text(), confirmed);
}

std::optional<DocumentSession::Step> FileCommands::Chosen(BMessage* message)
{
    // The first path of a drop; the others are left alone.
    const char* path = nullptr;
    if (message->FindString("path", 0, &path) != B_OK || !path)
        return std::nullopt;
    // Must come before Open, which takes its path from this field.
    fPathField->SetText(path);
    return Open(false);
}

void FileCommands::ShowOpen()
{
    // The picture's own folder comes first, then the remembered one; if neither exists, the empty
    // string leaves the choice to the panel.
    std::string folder = FolderOf(fSession.Path());
    if (!IsFolder(folder))
        folder = fMemory.Get().folder;
    fChooser.ShowOpen(IsFolder(folder) ? folder : "");
}

std::optional<DocumentSession::Step> FileCommands::Save()
{
    const std::string& path = fSession.Path();
    // Without a document this also leads to ShowSaveAs, which gives the error line. A path whose
    // ending names no known format needs a new name.
    if (!fSession.Document() || path.empty() || !FormatFromName(path))
        return ShowSaveAs();
    // Nothing is agreed yet, so the session still asks if the file changed on disk or would lose
    // something.
    return fSession.SaveAs(path, DocumentSession::kAgreedNothing, fMemory.Get().quality);
}

std::optional<DocumentSession::Step> FileCommands::ShowSaveAs()
{
    if (!fSession.Document())
        return Error("nothing to save: open a picture first");
    // The File field's path first (typed there to save under it), else the
    // picture's own.
    std::string typed = fPathField->Text();
    // A folder in the field names no file, so the picture's own path supplies the name.
    if (typed.empty() || IsFolder(typed))
        typed = fSession.Path();
    std::string folder = FolderOf(typed);
    if (!IsFolder(folder))
        folder = IsFolder(fMemory.Get().folder) ? fMemory.Get().folder : "";
    fChooser.ShowSave(folder, BaseName(typed), fMemory.Get().quality);
    return std::nullopt;
}

std::optional<DocumentSession::Step> FileCommands::SaveChosen(BMessage* message)
{
    const char* path = nullptr;
    if (message->FindString("path", &path) != B_OK || !path)
        return std::nullopt;
    int quality = fMemory.Get().quality;
    std::string typed;
    const std::optional<PictureFormat> format = FormatFromName(path);
    // Checked for JPEG alone, and while the panel is still up: Close discards the quality field,
    // and after an error the user can correct the number in place. For other formats the
    // remembered quality stays as it was.
    if (format && *format == PictureFormat::Jpeg && !fChooser.Quality(&quality, &typed))
        return Error("the JPEG quality must be a whole number from 1 to 100, not \"" + typed + "\"");
    // The panel asked before replacing: "replace" says the user agreed.
    const bool replace = message->GetBool("replace", false);
    fChooser.Close();
    fMemory.Edit().quality = quality;
    fPathField->SetText(path);
    return fSession.SaveAs(path, replace ? DocumentSession::kAgreedReplace : DocumentSession::kAgreedNothing,
                           quality);
}

void FileCommands::ShowOwnPath()
{
    // With neither a path nor a picture, what the user typed in the field is kept.
    if (!fSession.Path().empty() || fSession.Document())
        fPathField->SetText(fSession.Path().c_str());
}

void FileCommands::Remember(const std::string& path)
{
    const std::string folder = FolderOf(path);
    // A folder that cannot be found leaves the remembered one in place.
    if (IsFolder(folder))
        fMemory.Edit().folder = folder;
}
