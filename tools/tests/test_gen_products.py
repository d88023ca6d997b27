#!/usr/bin/env python3
"""The product file generator: layout, unique codes, determinism."""

import os
import re
import subprocess
import sys
import tempfile
import unittest

TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "gen_products.py")


def generate(*args):
    return subprocess.run([sys.executable, TOOL] + list(args), check=True, stdout=subprocess.PIPE).stdout


class GenProductsTest(unittest.TestCase):
    def test_layout_of_every_line(self):
        data = generate("--lines", "3000", "--seed", "7")
        self.assertTrue(data.endswith(b"\n"))
        lines = data.decode("cp1252").split("\n")[:-1]
        self.assertEqual(len(lines), 3000)
        codes = set()
        for line in lines:
            fields = line.split("\t")
            self.assertEqual(len(fields), 6, line)
            code, second, size, price, discount, description = fields
            self.assertRegex(code, r"^\d{7}$")
            codes.add(code)
            self.assertRegex(second, r"^R\d{5}$")
            self.assertTrue(size, line)
            self.assertRegex(price, r"^\d+\.\d{6}$")
            self.assertGreater(float(price), 0)
            self.assertRegex(discount, r"^\d+\.\d{6}$")
            self.assertRegex(description, r"^[A-Z0-9][A-Z0-9 .%/-]*[A-Z]$")
            self.assertLess(len(line) + 1, 2560)
        self.assertEqual(len(codes), 3000)
        self.assertTrue(any(re.match(r"^PARACETAMOL 500MG ", l.split("\t")[5]) for l in lines))

    def test_same_seed_same_bytes_and_other_seed_other_bytes(self):
        a = generate("--lines", "500", "--seed", "3")
        self.assertEqual(a, generate("--lines", "500", "--seed", "3"))
        self.assertNotEqual(a, generate("--lines", "500", "--seed", "4"))
        # A longer file begins with the shorter one.
        self.assertTrue(generate("--lines", "800", "--seed", "3").startswith(a))

    def test_output_file_and_empty_file(self):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "Database.dat")
            generate("--lines", "10", "--output", path)
            with open(path, "rb") as f:
                self.assertEqual(f.read(), generate("--lines", "10"))
        self.assertEqual(generate("--lines", "0"), b"")


if __name__ == "__main__":
    unittest.main()
