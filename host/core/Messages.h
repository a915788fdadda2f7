#pragma once
// The host's messages on standard error, each one line prefixed "nubrel:".
// Any thread; each line is written with one call, so lines do not mix.
//
// While a status line is drawn at the foot of the terminal (a progress
// line), its owner installs a writer, through which every message passes so
// that it can lift the status line out of the way first.

#include <functional>
#include <string>

void PrintError(const std::string& message);
void PrintNote(const std::string& message);

// line is the whole line, "nubrel: " and "\n" included. Empty: write plainly.
using MessageWriter = std::function<void(const std::string& line)>;
void SetMessageWriter(MessageWriter writer);
// Writes all of text on standard error, retrying short writes.
void WriteStderr(const std::string& text);
