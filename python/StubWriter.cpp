// nubrel_python_stub: a build step that writes what the Python module needs
// from the host's settings table before it is compiled or installed:
//   SettingCount.h, how many setting keywords the functions take (pybind11
//     must know a function's arity when it is compiled), and
//   __init__.pyi, the package's type stub, from its template: each line that
//     holds only @SETTING_KEYWORDS@ becomes one keyword line per setting, at
//     that line's indentation.
// Usage: nubrel_python_stub COUNT_HEADER STUB_TEMPLATE STUB
// Exit status 0, or 1 with a message when a file cannot be read or written.

#include "Settings.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

constexpr const char* kMark = "@SETTING_KEYWORDS@";

std::string CountHeader()
{
    return "#pragma once\n"
           "// Written by the build (nubrel_python_stub) from the host's settings table.\n"
           "#include <cstddef>\n"
           "inline constexpr std::size_t kSettingCount = " +
           std::to_string(SettingTable().size()) + ";\n";
}

std::string Stub(std::istream& in)
{
    std::string out, line;
    while (std::getline(in, line)) {
        const size_t mark = line.find(kMark);
        if (mark == std::string::npos || line.find_first_not_of(' ') != mark ||
            line.size() != mark + std::string(kMark).size()) {
            out += line + "\n";
            continue;
        }
        const std::string indent = line.substr(0, mark);
        for (const SettingInfo& row : SettingTable())
            out += indent + row.name + ": Optional[int] = ...,\n";
    }
    return out;
}

// Writes text to path unless it holds it already, so that what depends on
// the file is not rebuilt for nothing.
bool WriteIfChanged(const std::string& path, const std::string& text)
{
    {
        std::ifstream old(path, std::ios::binary);
        std::ostringstream held;
        held << old.rdbuf();
        if (old && held.str() == text)
            return true;
    }
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    file.close();
    if (!file) {
        std::cerr << "nubrel_python_stub: cannot write " << path << "\n";
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::cerr << "usage: nubrel_python_stub COUNT_HEADER STUB_TEMPLATE STUB\n";
        return 1;
    }
    std::ifstream tmpl(argv[2]);
    if (!tmpl) {
        std::cerr << "nubrel_python_stub: cannot read " << argv[2] << "\n";
        return 1;
    }
    const std::string stub = Stub(tmpl);
    return WriteIfChanged(argv[1], CountHeader()) && WriteIfChanged(argv[3], stub) ? 0 : 1;
}
