#include "GimpLayer.h"

// The tile interface, GIMP 2.10's own, is deprecated there in favour of GEGL
// buffers, which cost every run GEGL's start, a second copy of each tile and
// a fetch of every shadow tile before it is written: on a large layer the
// tiles make a run inside GIMP about a third cheaper.
#define GIMP_DISABLE_DEPRECATION_WARNINGS

#include <libgimp/gimp.h>

#include <algorithm>
#include <string>

Result<GimpLayer> DescribeLayer(gint32 drawable)
{
    if (!gimp_item_is_valid(drawable) || !gimp_item_is_drawable(drawable))
        return Fail(EX_USAGE, "drawable " + std::to_string(drawable) + " is not a layer or channel of an open image");
    if (gimp_drawable_is_indexed(drawable))
        return Fail(EX_DATAERR, "indexed layers are not supported; convert the image to RGB or grayscale first (Image > Mode)");
    GimpLayer layer;
    layer.id = drawable;
    layer.width = gimp_drawable_width(drawable);
    layer.height = gimp_drawable_height(drawable);
    const bool alpha = gimp_drawable_has_alpha(drawable);
    const bool grey = gimp_drawable_is_gray(drawable);
    layer.kind = grey ? (alpha ? PixelKind::GreyAlpha : PixelKind::Grey) : (alpha ? PixelKind::RGBA : PixelKind::RGB);

    // GIMP hands a plug-in that has not asked for more precision 8-bit
    // perceptual values in the layer's colour space (converting deeper layers
    // on the way there and back), one byte a channel.
    if (gimp_drawable_bpp(drawable) != layer.Channels())
        return Fail(EX_DATAERR, "the layer has " + std::to_string(gimp_drawable_bpp(drawable)) +
                                    " bytes a pixel, not the expected " + std::to_string(layer.Channels()));

    gint x = 0, y = 0, w = 0, h = 0;
    if (gimp_drawable_mask_intersect(drawable, &x, &y, &w, &h)) {
        layer.x = x;
        layer.y = y;
        layer.w = w;
        layer.h = h;
    }
    return layer;
}

// The whole layer, tile by tile straight into the picture: the shifts wrap
// around the whole layer, whatever the selection.
Result<std::unique_ptr<Picture>> ReadLayer(const GimpLayer& layer)
{
    auto picture = std::make_unique<Picture>(layer.width, layer.height, layer.kind);
    if (!picture->IsValid())
        return Fail(EX_OSERR, "not enough memory for the " + std::to_string(layer.width) + " x " +
                                  std::to_string(layer.height) + " layer");
    GimpDrawable* drawable = gimp_drawable_get(layer.id);
    const int32 tileWidth = int32(gimp_tile_width()), tileHeight = int32(gimp_tile_height());
    gimp_tile_cache_ntiles(2 * (layer.width / tileWidth + 1));
    for (int32 ty = 0; ty < layer.height; ty += tileHeight) {
        for (int32 tx = 0; tx < layer.width; tx += tileWidth) {
            GimpTile* tile = gimp_drawable_get_tile2(drawable, FALSE, tx, ty);
            gimp_tile_ref(tile);
            LayerRowsToPicture(tile->data, size_t(tile->ewidth) * size_t(tile->bpp), tx, ty, tile->ewidth,
                               tile->eheight, *picture);
            gimp_tile_unref(tile, FALSE);
        }
    }
    gimp_drawable_detach(drawable);
    return picture;
}

// The selection's bounding box of the picture into the shadow tiles, then
// merged: GIMP applies the selection mask and records one undo step. The
// merge takes only the bounding box from the shadow, so its tiles start from
// zeros instead of being fetched from GIMP first.
void WriteSelection(const GimpLayer& layer, const Picture& picture)
{
    GimpDrawable* drawable = gimp_drawable_get(layer.id);
    const int32 tileWidth = int32(gimp_tile_width()), tileHeight = int32(gimp_tile_height());
    gimp_tile_cache_ntiles(2 * (layer.w / tileWidth + 2));
    const int32 right = layer.x + layer.w, bottom = layer.y + layer.h;
    for (int32 ty = layer.y / tileHeight * tileHeight; ty < bottom; ty += tileHeight) {
        for (int32 tx = layer.x / tileWidth * tileWidth; tx < right; tx += tileWidth) {
            GimpTile* tile = gimp_drawable_get_tile2(drawable, TRUE, tx, ty);
            gimp_tile_ref_zero(tile);
            const int32 left = std::max(tx, layer.x), top = std::max(ty, layer.y);
            const int32 width = std::min(tx + int32(tile->ewidth), right) - left;
            const int32 rows = std::min(ty + int32(tile->eheight), bottom) - top;
            const size_t stride = size_t(tile->ewidth) * size_t(tile->bpp);
            PictureToLayerRows(picture, left, top, width, rows,
                               tile->data + size_t(top - ty) * stride + size_t(left - tx) * size_t(tile->bpp), stride);
            gimp_tile_unref(tile, TRUE);
        }
    }
    gimp_drawable_flush(drawable);
    gimp_drawable_merge_shadow(layer.id, TRUE);
    gimp_drawable_free_shadow(layer.id);
    gimp_drawable_update(layer.id, layer.x, layer.y, layer.w, layer.h);
    gimp_drawable_detach(drawable);
}

RunSpec RunSpecFor(const EffectHost& host, const GimpLayer& layer, const PluginValues& values)
{
    RunSpec spec = host.MakeHeldSpec(GivenSettings(values), values.seed);
    if (!layer.Whole())
        spec.selection = Selection{layer.x, layer.y, layer.x + layer.w - 1, layer.y + layer.h - 1};
    // The add-on's diagnostic lines would only clutter GIMP's terminal.
    spec.stdoutTo = RunStdout::Discard;
    return spec;
}
