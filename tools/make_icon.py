#!/usr/bin/env python3
"""Draws the program's icon (Carvelo/res/Carvelo.ico): a rounded square in the
skin's accent blue with a white cross, in 32 x 32 and 16 x 16, 32 bits per pixel.
The output is deterministic.

    python3 tools/make_icon.py [output file]   (default: Carvelo/res/Carvelo.ico)
"""
import os
import struct
import sys

ACCENT = (0x1F, 0x63, 0x95)
WHITE = (0xFF, 0xFF, 0xFF)


def coverage(inside, x, y, n=4):
    """Share of the pixel's n x n samples that inside() accepts."""
    hits = sum(inside(x + (sx + 0.5) / n, y + (sy + 0.5) / n) for sy in range(n) for sx in range(n))
    return hits / (n * n)


def draw(size):
    """Rows of (r, g, b, a), top row first."""
    radius = size * 0.22
    arm = size * 0.13  # half width of the cross's arms
    reach = size * 0.32  # half length of the cross's arms
    centre = size / 2.0

    def in_square(px, py):
        # Rounded square filling the icon, less a one-pixel margin.
        lo, hi = 1.0 + radius, size - 1.0 - radius
        dx = max(lo - px, 0, px - hi)
        dy = max(lo - py, 0, py - hi)
        return dx * dx + dy * dy <= radius * radius

    def in_cross(px, py):
        dx, dy = abs(px - centre), abs(py - centre)
        return (dx <= arm and dy <= reach) or (dy <= arm and dx <= reach)

    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            a = coverage(in_square, x, y)
            c = coverage(in_cross, x, y)
            rgb = tuple(int(round(ACCENT[i] + (WHITE[i] - ACCENT[i]) * c)) for i in range(3))
            row.append(rgb + (int(round(255 * a)),))
        rows.append(row)
    return rows


def icon_image(size):
    """One icon image: BITMAPINFOHEADER, 32-bit colour rows bottom-up, AND mask."""
    rows = draw(size)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    mask_stride = ((size + 31) // 32) * 4
    mask = b""
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bytes(bits)
    return header + pixels + mask


def icon_file(sizes=(32, 16)):
    images = [icon_image(s) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, image in zip(sizes, images):
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    return out + b"".join(images)


def main(argv):
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    path = argv[1] if len(argv) > 1 else os.path.join(top, "Carvelo", "res", "Carvelo.ico")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(icon_file())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
