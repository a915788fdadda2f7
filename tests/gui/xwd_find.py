#!/usr/bin/env python3
"""Prints the bounding box of the pixels of one colour in an XWD screenshot.

    xwd_find.py SHOT.xwd RRGGBB

Prints "LEFT TOP RIGHT BOTTOM" (inclusive screen pixels), or nothing when
no pixel has that colour. 32-bit TrueColor shots (as Xvfb's at depth 24),
blue in the lowest byte.
"""
import sys

from xwd_region import load


def main():
    width, height, bpp, stride, pixels = load(sys.argv[1])
    rgb = int(sys.argv[2], 16)
    want = bytes([rgb & 0xff, (rgb >> 8) & 0xff, (rgb >> 16) & 0xff])
    left = top = None
    right = bottom = -1
    for y in range(height):
        row = pixels[y * stride:y * stride + width * bpp]
        at = row.find(want)
        while at >= 0 and at % bpp != 0:
            at = row.find(want, at + 1)
        if at < 0:
            continue
        x0 = at // bpp
        x1 = x0
        for x in range(width - 1, x0, -1):
            if row[x * bpp:x * bpp + 3] == want:
                x1 = x
                break
        left = x0 if left is None else min(left, x0)
        right = max(right, x1)
        top = y if top is None else top
        bottom = y
    if left is not None:
        print(left, top, right, bottom)


if __name__ == "__main__":
    main()
