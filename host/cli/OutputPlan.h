#pragma once
// Where apply writes, settled before any picture is read, so that nothing
// is lost by surprise: the format an output name asks for, the outputs of
// several inputs (DIR/<name>, with an optional suffix, or beside each
// input), and the refusals that keep inputs safe.
//
// Plain functions; they look at the file system (stat) but change nothing.

#include "PictureFiles.h"
#include "Result.h"

#include <optional>
#include <string>
#include <vector>

// The format to write to out: format when given (it must agree with out's
// name), else the one out's name asks for. Failures are EX_USAGE and name
// out: an unsupported format by its name ("out.gif: GIF is not supported;
// nubrel writes PNG, JPEG"), a name that says none, standard output without
// --format.
Result<PictureFormat> FormatForOutput(const std::string& out, std::optional<PictureFormat> format);

// What --format names ("png"); nothing for an unknown word.
std::optional<PictureFormat> FormatFromOption(const std::string& word);

struct PlannedOutput {
    std::string in;
    std::string out;
    PictureFormat format = PictureFormat::Png;
};

struct OutputRequest {
    std::vector<std::string> inputs;
    std::string outDir;                   // empty: beside each input
    std::string suffix;                   // added to each stem
    std::optional<PictureFormat> format;  // else each input's own, else PNG
    bool overwrite = false;               // outputs may replace inputs
};

// One output per input. Refused (EX_USAGE, naming the file): standard
// input among several, two inputs that would be written to one output,
// and, unless overwrite, an output that is one of the inputs (the same
// file by any name). An -o DIR that is not a folder is EX_CANTCREAT.
Result<std::vector<PlannedOutput>> PlanOutputs(const OutputRequest& request);
