#pragma once
// Comparing pictures in the host and gui tests: byte for byte, as the
// effect's results are checked. Any thread.

#include "Picture.h"

// Same size, same kind of pixels and the same bytes in every row.
bool SamePixels(const Picture& a, const Picture& b);
