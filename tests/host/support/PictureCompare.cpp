/*
 * Compares size and pixel kind before any row, since a's row length is used to read both pictures.
 */
#include "support/PictureCompare.h"

#include <cstring>

bool SamePixels(const Picture& a, const Picture& b)
{
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.Kind() != b.Kind())
        return false;
    for (int32 y = 0; y < a.Height(); ++y)
        if (std::memcmp(a.Row(y), b.Row(y), a.RowBytes()) != 0)
            return false;
    return true;
}
