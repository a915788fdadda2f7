/*
 * Copies a picture pixel by pixel into the layout that an EXIF orientation asks for. AutoOrient
 * applies this to a decoded picture and then resets its orientation to 1, so a second call finds
 * nothing to do.
 */
#include "Orientation.h"

#include <cstring>

std::unique_ptr<Picture> TurnedUpright(const Picture& stored, int orientation)
{
    if (orientation < 1 || orientation > 8)
        orientation = 1;
    const int32 w = stored.Width(), h = stored.Height();
    const bool swaps = orientation >= 5;
    auto out = std::make_unique<Picture>(swaps ? h : w, swaps ? w : h, stored.Kind());
    out->icc = stored.icc;
    out->hasIcc = stored.hasIcc;
    if (!out->IsValid())
        return out;
    const int bpp = stored.BytesPerPixel();
    for (int32 y = 0; y < out->Height(); ++y) {
        uint8_t* to = out->Row(y);
        for (int32 x = 0; x < out->Width(); ++x, to += bpp) {
            // The stored pixel that shows at (x, y).
            int32 sx = x, sy = y;
            switch (orientation) {
            case 2: sx = w - 1 - x; break;
            case 3: sx = w - 1 - x; sy = h - 1 - y; break;
            case 4: sy = h - 1 - y; break;
            case 5: sx = y; sy = x; break;
            case 6: sx = y; sy = h - 1 - x; break;
            case 7: sx = w - 1 - y; sy = h - 1 - x; break;
            case 8: sx = w - 1 - y; sy = x; break;
            default: break;
            }
            std::memcpy(to, stored.Row(sy) + size_t(sx) * size_t(bpp), size_t(bpp));
        }
    }
    return out;
}

Result<void> AutoOrient(DecodedPicture& decoded, const std::string& name)
{
    const int orientation = decoded.metadata.orientation;
    if (orientation <= 1 || orientation > 8)
        return Ok();
    std::unique_ptr<Picture> upright = TurnedUpright(*decoded.picture, orientation);
    // Checked before the swap below, so on failure decoded keeps its stored pixels and its
    // matching orientation.
    if (!upright->IsValid())
        return Fail(EX_OSERR, name + ": not enough memory to turn the picture upright");
    decoded.picture = std::move(upright);
    decoded.metadata.orientation = 1;
    decoded.notes.push_back("turned upright (orientation " + std::to_string(orientation) + ")");
    return Ok();
}
