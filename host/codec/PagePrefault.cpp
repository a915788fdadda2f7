/*
 * The constructor starts one thread that asks the kernel for the pages range by range, and the
 * destructor waits for it; a refusal only loses the head start.
 */
#include "PagePrefault.h"

#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <system_error>

namespace {

bool SeveralCpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // Counts the CPUs this process may use; a failed query counts as one.
    return sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 1;
}

void Populate(void* start, size_t bytes)
{
    const uintptr_t page = uintptr_t(::sysconf(_SC_PAGESIZE));
    // Rounds the start up and the end down: with 4096-byte pages, 5000 bytes at address 4000 give
    // 4096 to 8192.
    const uintptr_t from = (reinterpret_cast<uintptr_t>(start) + page - 1) / page * page;
    const uintptr_t to = (reinterpret_cast<uintptr_t>(start) + bytes) / page * page;
#ifdef MADV_POPULATE_WRITE
    // Older systems refuse the advice; the writer then takes the pages itself.
    if (to > from)
        ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#else
    (void)from;
    (void)to;
#endif
}

}  // namespace

PagePrefault::PagePrefault(std::vector<std::pair<void*, size_t>> ranges)
{
    if (!SeveralCpus())
        return;
    try {
        fThread = std::thread([ranges = std::move(ranges)] {
            for (const auto& [start, bytes] : ranges)
                Populate(start, bytes);
        });
    } catch (const std::system_error&) {
        // No thread to spare: the writer takes the pages itself.
    }
}

PagePrefault::~PagePrefault()
{
    // Not joinable when the constructor started no thread.
    if (fThread.joinable())
        fThread.join();
}
