#!/usr/bin/env python3
"""Writes made-up licence files in the database's amateur layout (EN.dat,
HD.dat, AM.dat, HS.dat) at any size, for measuring torvel-import at national
scale: python3 tools/import/gen_uls.py OUTDIR [LICENCES] (default 1500000).
The same bytes every time for a given size."""

import os
import random
import string
import sys

PREFIXES = ["K", "N", "W"] + ["K" + c for c in string.ascii_uppercase] + \
    ["W" + c for c in string.ascii_uppercase] + ["N" + c for c in string.ascii_uppercase] + \
    ["A" + c for c in "ABCDEFGHIJKL"]
SURNAMES = ["SMITH", "JOHNSON", "WILLIAMS", "BROWN", "JONES", "GARCIA", "MILLER", "DAVIS",
            "RODRIGUEZ", "MARTINEZ", "HERNANDEZ", "LOPEZ", "GONZALEZ", "WILSON", "ANDERSON",
            "THOMAS", "TAYLOR", "MOORE", "JACKSON", "MARTIN", "LEE", "PEREZ", "THOMPSON",
            "WHITE", "HARRIS", "SANCHEZ", "CLARK", "RAMIREZ", "LEWIS", "ROBINSON"]
GIVEN = ["JAMES", "MARY", "ROBERT", "PATRICIA", "JOHN", "JENNIFER", "MICHAEL", "LINDA",
         "DAVID", "ELIZABETH", "WILLIAM", "BARBARA", "RICHARD", "SUSAN", "JOSEPH", "JESSICA"]
CITIES = ["SPRINGFIELD", "RIVERSIDE", "FAIRVIEW", "FRANKLIN", "GREENVILLE", "CLINTON",
          "SALEM", "MADISON", "GEORGETOWN", "ARLINGTON", "ASHLAND", "DOVER", "OXFORD"]
STATES = ["AL", "AZ", "CA", "CO", "FL", "GA", "IL", "IN", "MI", "NC", "NJ", "NY", "OH", "PA",
          "TX", "VA", "WA", "WI"]
LETTERS = string.ascii_uppercase


def suffix(n):
    for width in (1, 2, 3):
        if n < 26 ** width:
            return "".join(LETTERS[(n // 26 ** k) % 26] for k in reversed(range(width)))
        n -= 26 ** width
    raise ValueError(n)


def call(i):
    p = PREFIXES[i % len(PREFIXES)]
    i //= len(PREFIXES)
    return p + str(i % 10) + suffix(i // 10)


def date(rng, lo, hi):
    return "%02d/%02d/%04d" % (rng.randint(1, 12), rng.randint(1, 28), rng.randint(lo, hi))


def main():
    out = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 1500000
    os.makedirs(out, exist_ok=True)
    rng = random.Random(1)
    files = {name: open(os.path.join(out, name + ".dat"), "w", newline="\n")
             for name in ("EN", "HD", "AM", "HS")}
    for i in range(count):
        usi = 100000 + i
        c = call(i)
        last, first = rng.choice(SURNAMES), rng.choice(GIVEN)
        mi = rng.choice(LETTERS)
        street = "%d MAIN ST" % rng.randint(1, 9999) if rng.random() > 0.03 else ""
        box = "" if street else str(rng.randint(1, 9999))
        zipcode = "%05d" % rng.randint(501, 99950)
        if rng.random() < 0.3:
            zipcode += "%04d" % rng.randint(0, 9999)
        files["EN"].write(
            "EN|%d|||%s|L|L%08d|%s, %s %s|%s|%s|%s|||||%s|%s|%s|%s|%s||000|%010d|I||||||\n" %
            (usi, c, i, last, first, mi, first, mi, last, street, rng.choice(CITIES),
             rng.choice(STATES), zipcode, box, i))
        status = "A" if rng.random() < 0.85 else rng.choice("ECT")
        grant = date(rng, 2015, 2025)
        files["HD"].write("HD|%d|%010d||%s|%s|HA|%s|%s|%s%s|%s|%s|%s\n" % (
            usi, i, c, status, grant, date(rng, 2026, 2035), "" if status == "A" else grant,
            "|" * 32, grant, grant, "|" * 15))
        previous = call(count + i) if rng.random() < 0.05 else ""
        files["AM"].write("AM|%d|||%s|%s|D|%d||||||||%s|G|\n" % (
            usi, c, rng.choice("TGAE"), rng.randint(1, 10), previous))
        for _ in range(3):
            files["HS"].write("HS|%d||%s|%s|LIREN \n" % (usi, c, date(rng, 1980, 2025)))
    for f in files.values():
        f.close()


if __name__ == "__main__":
    main()
