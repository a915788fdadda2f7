#pragma once
// WeaveRun: the effect over packed 8-bit rows, for the GEGL operation. The
// add-on is found once, beside the operation's own file (the build tree's
// layout, then the installed one), and kept for the life of the process;
// its settings give the operation's properties their ranges and defaults.
// Runs go through EffectHost one at a time (the add-on keeps process-wide
// state), whichever thread GEGL calls from.
//
// Free functions; any thread.

#include "EffectHost.h"
#include "Result.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The host over the add-on, opened at the first call; the failure says
// where the operation looked.
Result<const EffectHost*> WeaveHost();

// Runs the effect with the given (setting name, value) pairs and seed on
// width x height pixels of channels bytes each (Y', Y'A, R'G'B', R'G'B'A),
// rows stride bytes apart, changed in place. Values outside a setting's
// range are refused, naming it.
Result<void> WeaveRows(uint8_t* rows, size_t stride, int32 width, int32 height, int channels,
                       const std::vector<std::pair<std::string, int32>>& values, uint32 seed);
