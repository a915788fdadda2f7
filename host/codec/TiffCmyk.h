#pragma once
// CMYK at 8 or 16 bits (with alpha after the inks or not), in strips or
// tiles, contiguous or in planes: the samples gathered whole, then turned
// into RGB through the file's profile (CmykToRgb), with its note; the
// profile is dropped from the picture, as it describes the inks. Anything
// else CMYK goes through the RGBA reader. The picture is the caller's,
// already sized for the layout. Free functions; one thread per handle.

#include "Codec.h"
#include "TiffHandle.h"
#include "TiffLayout.h"

#include <string>
#include <vector>

bool ReadsAsCmyk(TIFF* tif, const TiffLayout& l);

Result<void> ReadCmyk(TIFF* tif, const TiffLayout& l, TiffMessages& messages, Picture& picture,
                      const std::string& name, const DecodeLimits& limits, std::vector<std::string>& notes);
