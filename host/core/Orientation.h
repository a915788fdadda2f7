#pragma once
// Turning a picture upright: the eight EXIF orientations (1 as stored, 2
// mirrored, 3 turned half round, 4 flipped, 5 transposed, 6 turned a quarter
// clockwise for display, 7 transversed, 8 a quarter anticlockwise) applied
// to the stored pixels, so that the result is what a viewer shows.
//
// Free functions without state; any thread. The pictures they return are
// the caller's.

#include "Codec.h"
#include "Picture.h"
#include "Result.h"

#include <memory>
#include <string>

// stored as a viewer shows it under orientation (1..8; anything else is 1):
// a new picture of the same kind and profile, its width and height swapped
// for 5..8. An invalid picture when memory runs out.
std::unique_ptr<Picture> TurnedUpright(const Picture& stored, int orientation);

// Turns decoded's picture upright by its metadata's orientation and sets
// that to 1, so that the output says so; a note tells it. name is what
// messages call the picture. Out of memory is EX_OSERR.
Result<void> AutoOrient(DecodedPicture& decoded, const std::string& name);
