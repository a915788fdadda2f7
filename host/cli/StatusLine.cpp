/*
 * Keeps one line on standard error current by rewriting it in place, and lets messages through by
 * erasing it, printing them and drawing it again. The methods named Locked expect fLock to be held
 * by their caller. Finish and Erase both switch fDrawing off for good, after which Set does
 * nothing and PrintAbove only passes messages on.
 */
#include "StatusLine.h"

#include "Messages.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace {

bool Continues(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

size_t Characters(const std::string& text)
{
    size_t count = 0;
    for (char byte : text)
        count += Continues(byte) ? 0 : 1;
    return count;
}

// text in at most width characters, "..." where it was cut.
std::string Fit(const std::string& text, size_t width, StatusLine::Cut cut)
{
    if (Characters(text) <= width)
        return text;
    // Room for the dots: at width 5, "abcdef" keeps two characters and becomes "ab..." or "...ef".
    const size_t keep = width > 3 ? width - 3 : 0;
    if (cut == StatusLine::Cut::End) {
        size_t at = 0;
        // Stops at the first byte of the character after the last one kept, so that one's
        // continuation bytes stay with it.
        for (size_t kept = 0; at < text.size() && kept <= keep; ++at)
            if (!Continues(text[at]) && ++kept > keep)
                break;
        return text.substr(0, at) + "...";
    }
    size_t at = text.size();
    for (size_t kept = 0; at > 0 && kept < keep;)
        if (!Continues(text[--at]))
            ++kept;
    return "..." + text.substr(at);
}

}  // namespace

StatusLine::StatusLine(bool enabled, Cut cut)
    : fDrawing(enabled && ::isatty(STDERR_FILENO)), fWriterSet(fDrawing), fCut(cut)
{
    // fWriterSet keeps its value when fDrawing is switched off, so the destructor still knows that
    // it must unhook the writer.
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
    // The last column stays free: a full row can wrap, and "\r" would then return only to the
    // start of the lower row.
    const std::string text = Fit(fText, size_t(Columns() > 1 ? Columns() - 1 : 1), fCut);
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
    // Drawing sets fShown, which StopLocked needs to be true to write the closing newline.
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
