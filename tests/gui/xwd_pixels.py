#!/usr/bin/env python3
"""Questions about the pixels of an XWD screenshot (as xwd writes them).

    xwd_pixels.py SHOT.xwd at X Y          the colour there, RRGGBB
    xwd_pixels.py SHOT.xwd row Y X0 X1     the colours along a row, RRGGBB each
    xwd_pixels.py SHOT.xwd sharp L T R B   "sharp" when some 2 x 2 block (on
                                           even pixels) holds two colours,
                                           else "blocky"
    xwd_pixels.py SHOT.xwd until Y X0 RRGGBB     the first x from X0 on along
                                           the row whose colour is RRGGBB

Coordinates are the shot's own pixels, inclusive.
"""
import sys

from xwd_region import load


def colour(image, x, y):
    width, height, bpp, stride, pixels = image
    at = y * stride + x * bpp
    b, g, r = pixels[at], pixels[at + 1], pixels[at + 2]
    return "%02x%02x%02x" % (r, g, b)


def main():
    image = load(sys.argv[1])
    what, args = sys.argv[2], sys.argv[3:]
    if what == "at":
        print(colour(image, int(args[0]), int(args[1])))
    elif what == "row":
        y, x0, x1 = (int(v) for v in args[:3])
        print(" ".join(colour(image, x, y) for x in range(x0, x1 + 1)))
    elif what == "sharp":
        left, top, right, bottom = (int(v) for v in args[:4])
        for y in range(top - top % 2, bottom, 2):
            for x in range(left - left % 2, right, 2):
                block = {colour(image, x + dx, y + dy) for dx in (0, 1) for dy in (0, 1)}
                if len(block) > 1:
                    print("sharp")
                    return
        print("blocky")
    elif what == "until":
        y, x0 = int(args[0]), int(args[1])
        xs = [x for x in range(x0, image[0]) if colour(image, x, y) == args[2]]
        print(xs[0] if xs else "")


if __name__ == "__main__":
    main()
