#include "Messages.h"

#include <unistd.h>

namespace {
void WriteLine(const std::string& message)
{
    std::string line = "nubrel: " + message + "\n";
    size_t done = 0;
    while (done < line.size()) {
        ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
        if (n <= 0)
            break;
        done += size_t(n);
    }
}
}  // namespace

void PrintError(const std::string& message)
{
    WriteLine(message);
}

void PrintNote(const std::string& message)
{
    WriteLine(message);
}
