#!/usr/bin/env python3
"""Draws the bitmaps of the default skin (sample/Skin/*.bmp).

Every picture is drawn here from the palette below, so the look can be changed
in one place; skin.ini names the same colours in its [Common] section.
The output is deterministic: the same script always writes the same bytes.

    python3 tools/make_skin.py [output folder]   (default: sample/Skin)
"""
import math
import os
import struct
import sys

# Palette (RGB). skin.ini's [Common] section holds the same values as COLORREFs.
PALETTE = {
    "Panel": (0xF0, 0xF0, 0xF0),     # window background: the controls' own face colour
    "Card": (0xFF, 0xFF, 0xFF),      # group boxes
    "Strip": (0xE4, 0xEC, 0xF2),     # information strip under the title
    "Line": (0xC9, 0xD3, 0xDC),      # frames of cards and buttons
    "Ink": (0x1E, 0x2A, 0x36),       # body text
    "Muted": (0x5B, 0x6B, 0x7A),     # secondary text
    "Accent": (0x1F, 0x63, 0x95),    # hover frames and hover text
    "AccentDark": (0x17, 0x4C, 0x73),
    "Title1": (0x24, 0x5E, 0x89),    # title bar gradient, top
    "Title2": (0x1A, 0x46, 0x6A),    # title bar gradient, bottom
    "TitleInk": (0xFF, 0xFF, 0xFF),
    "TitleMuted": (0xC6, 0xD8, 0xE8),
    "Go": (0x2E, 0x8B, 0x57),        # primary action (send order)
    "GoLight": (0x38, 0xA0, 0x66),
    "GoDark": (0x23, 0x6B, 0x43),
    "Alert": (0xC6, 0x28, 0x28),     # warnings, the close button's hover
    "Frame": (0x8C, 0x9C, 0xAB),     # window outline
}

TITLE_H = 36      # title bar height; a 2-pixel accent line follows it
CAPTION_W, CAPTION_H, CAPTION_Y = 30, 24, 6
BUTTON_SIZES = {"btn": (96, 28), "wide": (128, 28), "tool": (80, 30), "go": (160, 32)}


def mix(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


class Canvas:
    def __init__(self, w, h, colour):
        self.w, self.h = w, h
        self.px = [[colour for _ in range(w)] for _ in range(h)]

    def blend(self, x, y, colour, alpha):
        if 0 <= x < self.w and 0 <= y < self.h and alpha > 0:
            self.px[y][x] = mix(self.px[y][x], colour, min(alpha, 1.0))

    def coverage(self, inside, x0, y0, x1, y1, colour, n=4):
        """Blends colour by the share of each pixel's n x n samples that inside() accepts."""
        for y in range(max(0, y0), min(self.h, y1)):
            for x in range(max(0, x0), min(self.w, x1)):
                hits = 0
                for sy in range(n):
                    for sx in range(n):
                        if inside(x + (sx + 0.5) / n, y + (sy + 0.5) / n):
                            hits += 1
                self.blend(x, y, colour, hits / (n * n))

    def round_rect(self, x0, y0, x1, y1, r, fill, border=None):
        def inside_rr(rad, x, y, ax0, ay0, ax1, ay1):
            cx = min(max(x, ax0 + rad), ax1 - rad)
            cy = min(max(y, ay0 + rad), ay1 - rad)
            return (x - cx) ** 2 + (y - cy) ** 2 <= rad * rad and ax0 <= x <= ax1 and ay0 <= y <= ay1

        if border is not None:
            self.coverage(lambda x, y: inside_rr(r, x, y, x0, y0, x1, y1), x0, y0, x1, y1, border)
            self.coverage(lambda x, y: inside_rr(r - 1, x, y, x0 + 1, y0 + 1, x1 - 1, y1 - 1),
                          x0, y0, x1, y1, fill)
        else:
            self.coverage(lambda x, y: inside_rr(r, x, y, x0, y0, x1, y1), x0, y0, x1, y1, fill)

    def stroke(self, ax, ay, bx, by, width, colour):
        def inside(x, y):
            dx, dy = bx - ax, by - ay
            t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy or 1)))
            return math.hypot(x - (ax + t * dx), y - (ay + t * dy)) <= width / 2

        pad = int(width) + 2
        self.coverage(inside, int(min(ax, bx)) - pad, int(min(ay, by)) - pad, int(max(ax, bx)) + pad,
                      int(max(ay, by)) + pad, colour)

    def disc(self, cx, cy, r, colour):
        self.coverage(lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r, int(cx - r) - 1, int(cy - r) - 1,
                      int(cx + r) + 2, int(cy + r) + 2, colour)

    def paste(self, other, ox, oy):
        for y in range(other.h):
            self.px[oy + y][ox:ox + other.w] = other.px[y]

    def bmp(self):
        """The picture as a 24-bit Windows bitmap file: bottom-up rows, BGR, padded to 4 bytes."""
        stride = (self.w * 3 + 3) & ~3
        rows = []
        for y in range(self.h - 1, -1, -1):
            row = bytearray()
            for r, g, b in self.px[y]:
                row += bytes((b, g, r))
            row += b"\0" * (stride - len(row))
            rows.append(bytes(row))
        data = b"".join(rows)
        header = struct.pack("<IiiHHIIiiII", 40, self.w, self.h, 1, 24, 0, len(data), 2835, 2835, 0, 0)
        return struct.pack("<2sIHHI", b"BM", 14 + 40 + len(data), 0, 0, 14 + 40) + header + data


def title_colour(y):
    """Colour of the title bar at row y (the caption buttons sit on it)."""
    if y >= TITLE_H:
        return PALETTE["Go"]
    return mix(PALETTE["Title1"], PALETTE["Title2"], y / (TITLE_H - 1))


def solid(name, w=4, h=4):
    return Canvas(w, h, PALETTE[name])


def title_bar():
    c = Canvas(4, TITLE_H + 2, PALETTE["Title1"])
    for y in range(c.h):
        for x in range(c.w):
            c.px[y][x] = title_colour(y)
    return c


def button_strip(kind):
    """Normal, hover and pressed faces stacked top to bottom."""
    w, h = BUTTON_SIZES[kind]
    strip = Canvas(w, h * 3, PALETTE["Panel"])
    p = PALETTE
    if kind == "go":
        faces = [(p["Go"], p["GoDark"], p["GoDark"]), (p["GoLight"], p["Go"], p["GoDark"]),
                 (p["GoDark"], p["GoDark"], (0x1A, 0x52, 0x33))]
    else:
        faces = [((0xFF, 0xFF, 0xFF), (0xF1, 0xF4, 0xF7), p["Line"]),
                 ((0xEE, 0xF6, 0xFC), (0xDD, 0xEC, 0xF7), p["Accent"]),
                 (p["Accent"], p["AccentDark"], p["AccentDark"])]
    for i, (top, bottom, border) in enumerate(faces):
        face = Canvas(w, h, p["Panel"])
        face.round_rect(0, 0, w, h, 5, top, border)
        # A soft vertical shade inside the frame.
        for y in range(2, h - 2):
            shade = mix(top, bottom, (y - 2) / (h - 5))
            for x in range(2, w - 2):
                face.px[y][x] = shade
        strip.paste(face, 0, i * h)
    return strip


def caption_strip(glyph, w=CAPTION_W):
    """A title-bar button (close, minimise, about, abort): normal, hover, pressed.
    The abort button carries no glyph; skin.ini writes its word over it."""
    h = CAPTION_H
    strip = Canvas(w, h * 3, (0, 0, 0))
    danger = glyph in ("close", "abort")
    hover = PALETTE["Alert"] if danger else mix(PALETTE["Title1"], (0xFF, 0xFF, 0xFF), 0.22)
    press = mix(PALETTE["Alert"], (0, 0, 0), 0.25) if danger else PALETTE["AccentDark"]
    for i, back in enumerate((None, hover, press)):
        face = Canvas(w, h, (0, 0, 0))
        for y in range(h):
            for x in range(w):
                face.px[y][x] = title_colour(CAPTION_Y + y)
        if back is not None:
            face.round_rect(0, 0, w, h, 4, back)
        elif glyph == "abort":
            face.round_rect(0, 0, w, h, 4, mix(PALETTE["Title1"], PALETTE["Alert"], 0.55))
        ink = PALETTE["TitleInk"] if i else PALETTE["TitleMuted"]
        cx, cy = w / 2, h / 2
        if glyph == "close":
            face.stroke(cx - 5, cy - 5, cx + 5, cy + 5, 1.8, ink)
            face.stroke(cx - 5, cy + 5, cx + 5, cy - 5, 1.8, ink)
        elif glyph == "min":
            face.stroke(cx - 6, cy + 4, cx + 6, cy + 4, 2.0, ink)
        elif glyph == "about":  # a ringed "i"
            face.coverage(lambda x, y: 6.0 <= math.hypot(x - cx, y - cy) <= 7.6, 0, 0, w, h, ink)
            face.disc(cx, cy - 3.2, 1.2, ink)
            face.stroke(cx, cy - 0.5, cx, cy + 3.8, 1.8, ink)
        strip.paste(face, 0, i * h)
    return strip


def logo():
    """The program's mark on the title bar: a green cross in a white disc."""
    size = 24
    top = (TITLE_H - size) // 2
    c = Canvas(size, size, (0, 0, 0))
    for y in range(size):
        for x in range(size):
            c.px[y][x] = title_colour(top + y)
    c.disc(size / 2, size / 2, 11, (0xFF, 0xFF, 0xFF))
    c.coverage(lambda x, y: (abs(x - 12) <= 3 and abs(y - 12) <= 8) or (abs(y - 12) <= 3 and abs(x - 12) <= 8),
               0, 0, size, size, PALETTE["Go"])
    return c


def badge(colour, on="Panel"):
    """A round badge for the message boxes; the dialog writes its sign over it as text."""
    size = 36
    c = Canvas(size, size, PALETTE[on])
    c.disc(size / 2, size / 2, 17, PALETTE[colour])
    return c


def pictures():
    out = {
        "panel.bmp": solid("Panel"),
        "card.bmp": solid("Card"),
        "strip.bmp": solid("Strip"),
        "title.bmp": title_bar(),
        "logo.bmp": logo(),
        "ask.bmp": badge("Accent"),
        "info.bmp": badge("Go"),
        "close.bmp": caption_strip("close"),
        "min.bmp": caption_strip("min"),
        "about.bmp": caption_strip("about"),
        "abort.bmp": caption_strip("abort", 64),
    }
    for kind in BUTTON_SIZES:
        out[kind + ".bmp"] = button_strip(kind)
    return out


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    folder = argv[1] if len(argv) > 1 else os.path.join(here, "..", "sample", "Skin")
    os.makedirs(folder, exist_ok=True)
    for name, canvas in sorted(pictures().items()):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(canvas.bmp())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
