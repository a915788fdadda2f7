// nubrel_python_stub: a build step that writes what the Python package needs
// from the host's settings table before the extension is compiled or the
// package installed (SettingText makes the text):
//   SettingCount.h, how many setting keywords the functions take (pybind11
//     must know a function's arity when it is compiled), and
//   __init__.pyi, the package's type stub, from its template.
// Usage: nubrel_python_stub COUNT_HEADER STUB_TEMPLATE STUB
// Exit status 0, or 1 with a message when a file cannot be read or written.

#include "SettingText.h"

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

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
    std::ifstream in(argv[2], std::ios::binary);
    std::ostringstream stubTemplate;
    stubTemplate << in.rdbuf();
    if (!in) {
        std::cerr << "nubrel_python_stub: cannot read " << argv[2] << "\n";
        return 1;
    }
    const SettingText text(SettingTable());
    return WriteIfChanged(argv[1], text.CountHeader()) && WriteIfChanged(argv[3], text.Stub(stubTemplate.str()))
               ? 0
               : 1;
}
