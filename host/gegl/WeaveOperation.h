#pragma once
// WeaveOperation: the effect as the GEGL operation "nubrel:weave", a filter
// whose properties are the settings of the host's table (named as GIMP's
// procedure names them, with dashes) and the seed. The row and column
// shifts wrap round the whole picture, so the operation asks for its whole
// input and computes its whole output at once (GEGL caches it), through
// WeaveRun, on 8-bit perceptual values in the input's own space: for 8-bit
// sRGB input the pixels are those of the command with the same seed.
//
// GEGL owns the instances; the type lives in the module GEGL loads
// (gegl_module_register). Properties are set from GEGL's thread; process
// may run on any thread, one run at a time.

#include <glib-object.h>

G_BEGIN_DECLS

// Registers the type with the module that GEGL loaded.
void nubrel_weave_operation_register(GTypeModule* module);

G_END_DECLS
