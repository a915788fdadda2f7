#pragma once
// PagePrefault: has the system hand out the pages of memory about to be
// written, on a thread of its own, so that the writer (an inflate filling
// its output) does not stop at every fresh page for the system to clear
// it. Only when the process may run on more than one CPU; on one it does
// nothing, as the work would only move. The memory's contents are left as
// they are: a page already written keeps its bytes.
//
// Owns its thread and joins it at destruction, which must come before the
// memory is let go. Made and destroyed on one thread.

#include <cstddef>
#include <thread>
#include <utility>
#include <vector>

class PagePrefault {
public:
    // The whole pages within each range (start, bytes).
    explicit PagePrefault(std::vector<std::pair<void*, size_t>> ranges);
    ~PagePrefault();
    PagePrefault(const PagePrefault&) = delete;
    PagePrefault& operator=(const PagePrefault&) = delete;

private:
    std::thread fThread;
};
