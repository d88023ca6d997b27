#!/usr/bin/env python3
"""The skin generator writes the committed bitmaps byte for byte, as valid 24-bit
bitmaps, and skin.ini agrees with it (colours, file names, line ends)."""
import importlib.util
import os
import re
import struct
import sys
import tempfile
import unittest

TOP = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SKIN = os.path.join(TOP, "sample", "Skin")

found = importlib.util.spec_from_file_location("make_skin", os.path.join(TOP, "tools", "make_skin.py"))
make_skin = importlib.util.module_from_spec(found)
found.loader.exec_module(make_skin)


def read(path):
    with open(path, "rb") as f:
        return f.read()


class MakeSkinTest(unittest.TestCase):
    def test_committed_bitmaps_are_the_generated_ones(self):
        with tempfile.TemporaryDirectory() as out:
            self.assertEqual(make_skin.main(["make_skin.py", out]), 0)
            made = sorted(n for n in os.listdir(out))
            committed = sorted(n for n in os.listdir(SKIN) if n.endswith(".bmp"))
            self.assertEqual(made, committed)
            for name in made:
                self.assertEqual(read(os.path.join(out, name)), read(os.path.join(SKIN, name)), name)

    def test_bitmaps_are_24_bit_with_padded_rows(self):
        for name, canvas in make_skin.pictures().items():
            data = canvas.bmp()
            magic, size, _, _, offset = struct.unpack_from("<2sIHHI", data, 0)
            hsize, w, h, planes, bits, comp, isize = struct.unpack_from("<IiiHHII", data, 14)
            self.assertEqual((magic, size, offset), (b"BM", len(data), 54), name)
            self.assertEqual((hsize, w, h, planes, bits, comp), (40, canvas.w, canvas.h, 1, 24, 0), name)
            self.assertEqual(isize, ((w * 3 + 3) & ~3) * h, name)
            # Bottom-up BGR: the first stored pixel is the bottom-left one.
            r, g, b = canvas.px[h - 1][0]
            self.assertEqual(data[54:57], bytes((b, g, r)), name)

    def test_skin_colours_match_the_palette(self):
        text = read(os.path.join(SKIN, "skin.ini")).decode("cp1252")
        sets = dict(re.findall(r"^SET\s+(\w+)\s+(0x[0-9A-Fa-f]+)\s*$", text, re.M))
        for name in ("Panel", "Card", "Strip", "Line", "Ink", "Muted", "Accent", "Go", "Alert", "Frame"):
            r, g, b = make_skin.PALETTE[name]
            self.assertEqual(int(sets[name], 16), r | g << 8 | b << 16, name)

    def test_skin_file_names_exist_and_lines_end_in_crlf(self):
        raw = read(os.path.join(SKIN, "skin.ini"))
        self.assertTrue(raw.endswith(b"\r\n"))
        self.assertNotIn(b"\n", raw.replace(b"\r\n", b""))
        for name in set(re.findall(rb"Skin/(\w+\.bmp)", raw)):
            self.assertTrue(os.path.exists(os.path.join(SKIN, name.decode())), name)


if __name__ == "__main__":
    sys.exit(unittest.main())
