#pragma once
// GimpLayer: the drawable a run works on, as GIMP describes it, and its
// pixels in and out through GIMP's tiles (the shadow tiles and their merge,
// which applies the selection mask and makes the run one undo step).
//
// A plain value; the pictures read are the caller's. GIMP's wire is used
// from the main thread only.

#include "EffectHost.h"
#include "LayerPixels.h"
#include "Picture.h"
#include "PluginValues.h"

#include <glib.h>

#include <memory>

struct GimpLayer {
    gint32 id = -1;
    int32 width = 0;
    int32 height = 0;
    PixelKind kind = PixelKind::RGB;
    // The selection's bounding box in layer coordinates (the whole layer
    // when nothing is selected).
    int32 x = 0, y = 0, w = 0, h = 0;

    bool Whole() const { return x == 0 && y == 0 && w == width && h == height; }
    int Channels() const { return ChannelsOf(kind); }
};

// Fails for an indexed layer; an empty result (w == 0) means the selection
// misses the layer.
Result<GimpLayer> DescribeLayer(gint32 drawable);

// The whole layer, tile by tile straight into the picture: the shifts wrap
// around the whole layer, whatever the selection.
Result<std::unique_ptr<Picture>> ReadLayer(const GimpLayer& layer);

// The selection's bounding box of the picture into the shadow tiles, then
// merged: GIMP applies the selection mask and records one undo step.
void WriteSelection(const GimpLayer& layer, const Picture& picture);

// Every value is sent: the plug-in holds them all, whatever the store says.
RunSpec RunSpecFor(const EffectHost& host, const GimpLayer& layer, const PluginValues& values);
