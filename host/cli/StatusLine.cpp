#include "StatusLine.h"

#include "Messages.h"

#include <sys/ioctl.h>
#include <unistd.h>

StatusLine::StatusLine(bool enabled) : fDrawing(enabled && ::isatty(STDERR_FILENO)), fWriterSet(fDrawing)
{
    if (fWriterSet)
        SetMessageWriter([this](const std::string& line) { PrintAbove(line); });
}

StatusLine::~StatusLine()
{
    // First, so that no message is on its way through this line (the
    // writer is called under the messages' own lock).
    if (fWriterSet)
        SetMessageWriter(nullptr);
    Erase();
}

int StatusLine::Columns()
{
    winsize ws{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0)
        return ws.ws_col;
    return 80;
}

void StatusLine::DrawLocked()
{
    std::string text = fText;
    const size_t width = size_t(Columns() > 1 ? Columns() - 1 : 1);
    if (text.size() > width)
        text = "..." + text.substr(text.size() - (width > 3 ? width - 3 : 0));
    // Back to the line's start, the text, and the rest of the old text gone.
    WriteStderr("\r" + text + "\033[K");
    fShown = true;
}

void StatusLine::Set(const std::string& text)
{
    std::lock_guard<std::mutex> guard(fLock);
    if (!fDrawing || text == fText)
        return;
    fText = text;
    DrawLocked();
}

void StatusLine::StopLocked(bool keep)
{
    if (!fDrawing)
        return;
    if (fShown)
        WriteStderr(keep ? "\n" : "\r\033[K");
    fShown = false;
    fDrawing = false;
}

void StatusLine::Finish(const std::string& text)
{
    std::lock_guard<std::mutex> guard(fLock);
    if (!fDrawing)
        return;
    fText = text;
    DrawLocked();
    StopLocked(true);
}

void StatusLine::Erase()
{
    std::lock_guard<std::mutex> guard(fLock);
    StopLocked(false);
}

void StatusLine::PrintAbove(const std::string& line)
{
    std::lock_guard<std::mutex> guard(fLock);
    if (!fDrawing || !fShown) {
        WriteStderr(line);
        return;
    }
    WriteStderr("\r\033[K" + line);
    DrawLocked();
}
