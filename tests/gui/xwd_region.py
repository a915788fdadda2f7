#!/usr/bin/env python3
"""Compares one rectangle of two XWD screenshots (as xwd -root writes them).

    xwd_region.py A.xwd B.xwd LEFT TOP RIGHT BOTTOM

Prints "same" or "different". Edges are inclusive screen pixels.
"""
import struct
import sys


def load(path):
    with open(path, "rb") as f:
        data = f.read()
    fields = struct.unpack(">25I", data[:100])
    header_size, ncolors = fields[0], fields[19]
    width, height = fields[4], fields[5]
    bits_per_pixel, bytes_per_line = fields[11], fields[12]
    pixels = data[header_size + 12 * ncolors:]
    return width, height, bits_per_pixel // 8, bytes_per_line, pixels


def rows(image, left, top, right, bottom):
    width, height, bpp, stride, pixels = image
    left, right = max(0, left), min(width - 1, right)
    top, bottom = max(0, top), min(height - 1, bottom)
    for y in range(top, bottom + 1):
        start = y * stride + left * bpp
        yield pixels[start:start + (right - left + 1) * bpp]


def main():
    a, b = load(sys.argv[1]), load(sys.argv[2])
    box = [int(v) for v in sys.argv[3:7]]
    same = a[:2] == b[:2] and all(ra == rb for ra, rb in zip(rows(a, *box), rows(b, *box)))
    print("same" if same else "different")


if __name__ == "__main__":
    main()
