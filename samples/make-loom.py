#!/usr/bin/env python3
"""Draws samples/loom.png: a 640 x 426 picture made from arithmetic alone
(a sky gradient, hills, a sun, woven bands), so the project carries a
sample that is its own. Run it again to remake the file byte for byte."""
import math
import struct
import sys
import zlib

W, H = 640, 426


def pixel(x, y):
    # Sky: deep blue at the top to warm haze at the horizon.
    t = y / H
    r = 40 + 180 * t
    g = 70 + 120 * t
    b = 150 + 60 * (1 - t)
    # Sun with a soft halo.
    dx, dy = x - 470, y - 120
    d = math.hypot(dx, dy)
    if d < 48:
        r, g, b = 255, 236, 170
    elif d < 140:
        k = (140 - d) / 92
        r, g, b = r + (255 - r) * k * 0.6, g + (220 - g) * k * 0.5, b + (160 - b) * k * 0.3
    # Two rows of hills.
    far = 250 + 28 * math.sin(x / 70.0) + 12 * math.sin(x / 23.0 + 1)
    near = 300 + 40 * math.sin(x / 110.0 + 2) + 9 * math.sin(x / 17.0)
    if y > far:
        r, g, b = 70 + 0.1 * (y - far), 110 + 0.2 * (y - far), 90
    if y > near:
        shade = 0.75 + 0.25 * math.sin(x / 9.0 + y / 5.0)
        r, g, b = 60 * shade + 20, 130 * shade + 10, 50 * shade
    # A woven band across the foreground.
    if y > 370:
        warp = (x // 8) % 2
        weft = (y // 8) % 2
        base = (200, 80, 60) if warp ^ weft else (230, 190, 90)
        lit = 0.85 + 0.15 * math.cos((x % 8) / 8.0 * math.pi * 2)
        r, g, b = base[0] * lit, base[1] * lit, base[2] * lit
    return bytes((max(0, min(255, int(r))), max(0, min(255, int(g))), max(0, min(255, int(b)))))


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def main(path):
    raw = bytearray()
    for y in range(H):
        raw.append(0)
        for x in range(W):
            raw += pixel(x, y)
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "loom.png")
