#pragma once
// Message byte forms built directly, for inputs that building BMessages
// would make too slowly (deep nesting), in the platform_testing library.
// Any thread.

#include <support/SupportDefs.h>

#include <cstddef>
#include <vector>

// The byte form of `wraps` messages ('nest') inside one another, each
// holding the next in its one field "m", the innermost holding leaf (a
// flattened message). Built in one pass: wrapping flattened messages one by
// one would copy quadratically.
std::vector<uint8> nested_message_bytes(size_t wraps, const std::vector<uint8>& leaf);
