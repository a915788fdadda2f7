#pragma once
// StatusLine: one line at the foot of the terminal that is redrawn in place
// (a progress line, a batch's overall line). While it is shown, every
// nubrel message passes through it (SetMessageWriter), so that a message is
// printed above the line and the line is drawn again below it; nothing ever
// tears it.
//
// Drawing is off when standard error is not a terminal, or when the owner
// says so: then the line is never written and messages pass unchanged.
//
// Threads: Set, Finish and the messages may come from any thread; one lock
// keeps the writes whole. The owner makes and destroys it.

#include <mutex>
#include <string>

class StatusLine {
public:
    // Which end of a text too wide for the terminal gives way ("..."): the
    // start for a progress line, whose bar and figure are at the end; the
    // end for a count that reads from the left.
    enum class Cut { Start, End };

    // enabled: the owner wants a line (not --quiet); it is drawn only when
    // standard error is also a terminal.
    explicit StatusLine(bool enabled, Cut cut = Cut::Start);
    ~StatusLine();

    bool Drawing() const { return fDrawing; }
    // Draws text in place of the line shown (cut to the terminal's width,
    // counting UTF-8 characters, never splitting one).
    void Set(const std::string& text);
    // Draws text a last time and ends the line; nothing more is drawn.
    void Finish(const std::string& text);
    // Removes the line; nothing more is drawn.
    void Erase();
    // Prints a whole line (ending in '\n') above the status line.
    void PrintAbove(const std::string& line);

    // The terminal's width in columns (80 when it cannot say).
    static int Columns();

private:
    void DrawLocked();
    void StopLocked(bool keep);

    bool fDrawing;
    const bool fWriterSet;
    const Cut fCut;
    std::mutex fLock;
    std::string fText;
    bool fShown = false;
};
