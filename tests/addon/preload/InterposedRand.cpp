// A rand() and srand() of their own, with a private state, for a test that
// preloads them in place of the C library's: the add-on must notice that its
// model does not describe this rand() and use rand() itself.

#include <cstdint>

namespace {
uint32_t gState = 1;
}

extern "C" int rand()
{
    gState = gState * 1664525u + 1013904223u;
    return int(gState >> 1);
}

extern "C" void srand(unsigned seed)
{
    gState = seed;
}
