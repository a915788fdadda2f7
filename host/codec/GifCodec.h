#pragma once
// GIF reading with giflib; nubrel does not write GIF (its 256 colours
// would lose most of any picture's).
//
// Reading: the first frame, drawn on the file's logical screen: grey when
// its colour table is all grey, with alpha when it has a transparent colour
// or does not cover the screen (the rest of the screen is transparent
// black). A note says how many frames an animation has. Interlaced frames
// are put in order. A colour index past the table's end, a frame without a
// colour table, and a file that ends before its trailer are failures naming
// the file; the screen's size is checked before pixel memory is taken.
//
// Free function; each call is independent, any thread.

#include "Codec.h"

#include <cstdio>
#include <string>

Result<DecodedPicture> DecodeGif(FILE* file, const std::string& name, const DecodeLimits& limits);

// "GIF87a" or "GIF89a".
bool LooksLikeGif(const unsigned char* bytes, size_t size);
