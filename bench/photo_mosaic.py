#!/usr/bin/env python3
"""A photograph-like test picture: the colour photographs scikit-image ships
(skimage.data) tiled into rows of equal height that fill WIDTH x HEIGHT
(default 4000 x 3000), each photo scaled to the row's height, the rows
cropped at the right edge; written as an 8-bit RGB PNG.

    python3 bench/photo_mosaic.py OUT.png [WIDTH HEIGHT]
"""
import sys

import numpy as np
from PIL import Image
from skimage import data

# Colour photographs among skimage.data's pictures (those not shipped are
# skipped).
PHOTOS = ("astronaut", "coffee", "chelsea", "rocket", "hubble_deep_field", "immunohistochemistry", "retina",
          "stereo_motorcycle")


def photos():
    found = []
    for name in PHOTOS:
        try:
            picture = getattr(data, name)()
        except Exception:  # not shipped here, or it would need a download
            continue
        if isinstance(picture, tuple):  # a stereo pair: its left view
            picture = picture[0]
        picture = np.asarray(picture)
        if picture.ndim == 3 and picture.shape[2] >= 3:
            found.append(Image.fromarray(picture[:, :, :3].astype(np.uint8)))
    if not found:
        sys.exit("photo_mosaic: no colour photograph in skimage.data")
    return found


def main():
    out = sys.argv[1]
    width, height = (int(sys.argv[2]), int(sys.argv[3])) if len(sys.argv) > 3 else (4000, 3000)
    pictures = photos()
    rows = max(1, round(height / 500))
    canvas = Image.new("RGB", (width, height))
    k = 0
    for r in range(rows):
        top, bottom = height * r // rows, height * (r + 1) // rows
        x = 0
        while x < width:
            picture = pictures[k % len(pictures)]
            k += 1
            h = bottom - top
            w = max(1, round(picture.width * h / picture.height))
            canvas.paste(picture.resize((w, h), Image.LANCZOS), (x, top))
            x += w
    canvas.save(out)


if __name__ == "__main__":
    main()
