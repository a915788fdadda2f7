#pragma once
// The host's messages on standard error, each one line prefixed "nubrel:".
// Any thread; each line is written with one call, so lines do not mix.

#include <string>

void PrintError(const std::string& message);
void PrintNote(const std::string& message);
