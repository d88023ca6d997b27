#!/usr/bin/env python3
"""Writes a realistic product file ("Database.dat") of any size, deterministically.

    gen_products.py --lines N [--seed S] [--output FILE]

Each line is one product in the product file layout, fields separated by one TAB
and the line ended by LF:

    code  second-text  pack-size  price  discount  description

- code: seven digits, unique within the file (e.g. 0412337);
- second text: a supplier reference such as "R40217" (kept, never shown);
- pack size: such as 32, 100, 28, 200ML or 50G, fitting the form;
- price and discount: written as "%f" (4.35 -> 4.350000); most discounts are 0;
- description: upper-case, such as "PARACETAMOL 500MG TABLETS" or
  "CHLORHEXIDINE 0.2% MOUTHWASH".

The same seed and line count always give the same bytes. Without --output the file
goes to standard output.
"""

import argparse
import random
import sys

# Common generic medicines and pharmacy lines, each with the strengths and forms it comes in.
MEDICINES = [
    ("PARACETAMOL", [("500MG", "TABLETS"), ("500MG", "CAPLETS"), ("500MG", "SOLUBLE TABLETS"),
                     ("120MG/5ML", "ORAL SUSPENSION"), ("250MG/5ML", "ORAL SUSPENSION")]),
    ("IBUPROFEN", [("200MG", "TABLETS"), ("400MG", "TABLETS"), ("200MG", "CAPSULES"),
                   ("100MG/5ML", "ORAL SUSPENSION"), ("5%", "GEL")]),
    ("ASPIRIN", [("75MG", "DISPERSIBLE TABLETS"), ("75MG", "GASTRO-RESISTANT TABLETS"),
                 ("300MG", "DISPERSIBLE TABLETS")]),
    ("AMOXICILLIN", [("250MG", "CAPSULES"), ("500MG", "CAPSULES"), ("125MG/5ML", "ORAL SUSPENSION")]),
    ("CETIRIZINE", [("10MG", "TABLETS"), ("1MG/ML", "ORAL SOLUTION")]),
    ("LORATADINE", [("10MG", "TABLETS")]),
    ("OMEPRAZOLE", [("10MG", "GASTRO-RESISTANT CAPSULES"), ("20MG", "GASTRO-RESISTANT CAPSULES"),
                    ("40MG", "GASTRO-RESISTANT CAPSULES")]),
    ("LANSOPRAZOLE", [("15MG", "GASTRO-RESISTANT CAPSULES"), ("30MG", "ORODISPERSIBLE TABLETS")]),
    ("SIMVASTATIN", [("10MG", "TABLETS"), ("20MG", "TABLETS"), ("40MG", "TABLETS")]),
    ("ATORVASTATIN", [("10MG", "TABLETS"), ("20MG", "TABLETS"), ("40MG", "TABLETS"), ("80MG", "TABLETS")]),
    ("AMLODIPINE", [("5MG", "TABLETS"), ("10MG", "TABLETS")]),
    ("RAMIPRIL", [("1.25MG", "CAPSULES"), ("2.5MG", "CAPSULES"), ("5MG", "CAPSULES"), ("10MG", "TABLETS")]),
    ("METFORMIN", [("500MG", "TABLETS"), ("850MG", "TABLETS"), ("500MG", "MODIFIED-RELEASE TABLETS")]),
    ("LEVOTHYROXINE", [("25MCG", "TABLETS"), ("50MCG", "TABLETS"), ("100MCG", "TABLETS")]),
    ("SALBUTAMOL", [("100MCG", "INHALER"), ("2MG/5ML", "ORAL SOLUTION")]),
    ("BECLOMETASONE", [("100MCG", "INHALER"), ("50MCG", "NASAL SPRAY")]),
    ("HYDROCORTISONE", [("1%", "CREAM"), ("1%", "OINTMENT"), ("0.5%", "CREAM")]),
    ("CLOTRIMAZOLE", [("1%", "CREAM"), ("2%", "CREAM"), ("500MG", "PESSARY")]),
    ("ACICLOVIR", [("5%", "CREAM"), ("200MG", "TABLETS"), ("400MG", "TABLETS")]),
    ("CHLORHEXIDINE", [("0.2%", "MOUTHWASH"), ("1%", "GEL")]),
    ("ZINC OXIDE", [("15%", "CREAM"), ("15%", "OINTMENT")]),
    ("LOPERAMIDE", [("2MG", "CAPSULES"), ("2MG", "TABLETS")]),
    ("CODEINE PHOSPHATE", [("15MG", "TABLETS"), ("30MG", "TABLETS")]),
    ("DIAZEPAM", [("2MG", "TABLETS"), ("5MG", "TABLETS")]),
    ("SERTRALINE", [("50MG", "TABLETS"), ("100MG", "TABLETS")]),
    ("CITALOPRAM", [("10MG", "TABLETS"), ("20MG", "TABLETS")]),
    ("FUROSEMIDE", [("20MG", "TABLETS"), ("40MG", "TABLETS")]),
    ("BISOPROLOL", [("1.25MG", "TABLETS"), ("2.5MG", "TABLETS"), ("5MG", "TABLETS")]),
    ("PREDNISOLONE", [("1MG", "TABLETS"), ("5MG", "TABLETS"), ("5MG", "SOLUBLE TABLETS")]),
    ("DOXYCYCLINE", [("50MG", "CAPSULES"), ("100MG", "CAPSULES")]),
    ("FERROUS SULFATE", [("200MG", "TABLETS")]),
    ("FOLIC ACID", [("400MCG", "TABLETS"), ("5MG", "TABLETS")]),
    ("VITAMIN D3", [("400IU", "TABLETS"), ("1000IU", "CAPSULES")]),
    ("GLYCERIN", [("4G", "SUPPOSITORIES")]),
    ("SODIUM CHLORIDE", [("0.9%", "EYE DROPS"), ("0.9%", "NASAL SPRAY")]),
    ("CHLORAMPHENICOL", [("0.5%", "EYE DROPS"), ("1%", "EYE OINTMENT")]),
    ("EMOLLIENT", [("", "CREAM"), ("", "BATH OIL"), ("", "OINTMENT")]),
    ("ORAL REHYDRATION", [("", "SACHETS")]),
]

# Pack sizes that fit each form, and the price range of a pack.
PACKS = {
    "TABLETS": ["16", "28", "32", "56", "84", "100"],
    "CAPSULES": ["14", "28", "30", "56", "100"],
    "CAPLETS": ["16", "32"],
    "ORAL SUSPENSION": ["100ML", "150ML", "200ML"],
    "ORAL SOLUTION": ["100ML", "150ML", "500ML"],
    "GEL": ["30G", "50G", "100G"],
    "CREAM": ["15G", "30G", "50G", "100G", "500G"],
    "OINTMENT": ["15G", "30G", "100G", "500G"],
    "INHALER": ["200 DOSE"],
    "NASAL SPRAY": ["10ML", "200 DOSE"],
    "MOUTHWASH": ["300ML"],
    "PESSARY": ["1"],
    "EYE DROPS": ["10ML"],
    "EYE OINTMENT": ["4G"],
    "BATH OIL": ["500ML"],
    "SACHETS": ["6", "20"],
    "SUPPOSITORIES": ["12"],
}


def pack_for(form, rng):
    for key in sorted(PACKS, key=len, reverse=True):
        if form.endswith(key):
            return rng.choice(PACKS[key])
    return "1"


def products(lines, seed):
    """Yields `lines` product lines (text without the LF)."""
    rng = random.Random(seed)
    # The step is coprime with 10**7, so codes are unique for up to 10**7 lines.
    offset = rng.randrange(10**7)
    for i in range(lines):
        code = "%07d" % ((offset + i * 3639137) % 10**7)
        name, kinds = rng.choice(MEDICINES)
        strength, form = rng.choice(kinds)
        words = [name, strength, form] if strength else [name, form]
        description = " ".join(words)
        size = pack_for(form, rng)
        price = round(rng.uniform(0.35, 45.0), 2)
        discount = rng.choice([0.0] * 8 + [2.5, 5.0])
        second = "R%05d" % rng.randrange(100000)
        yield "%s\t%s\t%s\t%f\t%f\t%s" % (code, second, size, price, discount, description)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--lines", type=int, required=True, help="number of products")
    parser.add_argument("--seed", type=int, default=1, help="seed of the generator (default 1)")
    parser.add_argument("--output", help="file to write (default: standard output)")
    args = parser.parse_args(argv)
    if args.lines < 0 or args.lines > 10**7:
        parser.error("--lines must lie between 0 and 10000000")
    data = "".join(line + "\n" for line in products(args.lines, args.seed)).encode("cp1252")
    if args.output:
        with open(args.output, "wb") as f:
            f.write(data)
    else:
        sys.stdout.buffer.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
