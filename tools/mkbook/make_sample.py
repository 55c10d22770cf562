#!/usr/bin/env python3
"""Writes the sample installation's callbook records and white pages.

    tools/mkbook/make_sample.py sample/stations.txt sample/whitepages.txt

Every station is made up: Q-prefix call signs, invented surnames, towns and
streets. The same seed gives the same files, so regenerating them changes
nothing unless this script changes. What the sample has to show, and how:

  - a surname on many lines and blocks: HALVERNE, 48 stations, several
    kilobytes, which crosses several blocks of the sample's 1024-byte blocks;
  - one given name with several initials: HALVERNE, MARTA with A, B, B, D;
  - several cities of one state: five towns in PA;
  - ZIP codes shared by many stations: 17301 (Brindleford) and 17345
    (Ottermead) fill several listing pages;
  - forwarding lines, one chain Q4AAA -> Q4BBB -> Q4CCC among them;
  - no call sign of three characters, which the call-sign menu would take
    as a command;
  - white pages for some stations, the sample users Q1ABC, Q2DEF, Q3GHI
    among them.

Record fields: 0 call, 1 surname, 2 name suffix, 3 given name, 4 initial,
5 licensed, 6 changed, 7 expires (dates YYDDD: two-digit year, day of the
year), 8 street, 9 city, 10 state, 11 ZIP, 12 licence class, 13 previous
call, 14 remarks.
"""

import random
import sys

SEED = 1994
LETTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"

SURNAMES = [
    "ABERNETHWAITE", "BRACKENRIDGE", "CALLOWDEN", "DUNSWORTH", "ELLERBY",
    "FENWICKSON", "GALLIMORE", "HARROWGATE", "IVERSLEY", "JESSOPP",
    "KINGSMEAD", "LOCKHARTE", "MARROWAY", "NETHERCOTT", "ORLOCK",
    "PENDLEBURY", "QUILLFEATHER", "ROOKSBY", "SALTONSTALL", "TENSBY",
    "UMBERSON", "VANDERLOOT", "WEXCOMBE", "YARWOOD", "ZELLINGER",
    "VAN DER KLOOT", "ASHWORTHY", "BELLINGHAM-ROE", "CORRIGANE", "DRAXLER",
]
BIG_SURNAME = "HALVERNE"
GIVEN = [
    "ALMA", "BENNO", "CLARA", "DORIAN", "EDDA", "FELIX", "GRETA", "HUGO",
    "IRIS", "JONAS", "KAI", "LENA", "MILO", "NORA", "OSKAR", "PIA", "RUBEN",
    "SELMA", "TILO", "UTA", "VERA", "WIM", "XENIA", "YANNIK", "ZORA",
]
SUFFIXES = ["", "", "", "", "", "", "JR", "SR", "III"]
STREETS = [
    "LARCH LANE", "MILL ROAD", "QUARRY STREET", "HEATHER WAY", "BEACON HILL",
    "OLD FORGE ROAD", "WILLOW COURT", "CANAL STREET", "ORCHARD ROW",
    "SIGNAL LANE",
]
# Five towns of one state share the state listing; two ZIP codes are shared
# by many stations.
TOWNS = [
    ("BRINDLEFORD", "PA", ["17301", "17301", "17301", "17302"]),
    ("OTTERMEAD", "PA", ["17345", "17345", "17346"]),
    ("ASHCOMBE FALLS", "PA", ["17360"]),
    ("KESTREL HILL", "PA", ["17371", "17372"]),
    ("MILLBANK", "PA", ["17380"]),
    ("WEYBRIDGE CROSSING", "OH", ["43110", "43111"]),
    ("LANTERN BAY", "VT", ["05620"]),
    ("NORTH HOLLOW", "NY", ["12850", "12851"]),
]
CLASSES = "EEAAGGTN"
REMARKS = [
    "", "", "", "QSL VIA BUREAU", "CW ONLY", "NET CONTROL TUESDAYS",
    "PACKET BBS SYSOP", "MOSTLY 2 M FM", "SATELLITE STATION",
    "CLUB STATION TRUSTEE", "HF DX - QSL DIRECT",
]
WHITE_PAGES = [
    "Operates 40 m CW most evenings; QSL via the bureau.",
    "Club station trustee; meetings on the first Monday.",
    "Packet BBS on 145.050, connect after 18:00 local time.",
    "Looking for skeds on 6 m during the summer openings.",
    "Emergency net volunteer; monitors the county repeater.",
    "Homebrew QRP rigs; happy to help newcomers build a kit.",
    "Satellite station, grid square FN10; linear passes weekly.",
    "Retired radio officer; slow-speed CW practice on request.",
]


def lengthened(used):
    """The call-sign menu takes a line of three characters as a command, so a
    call sign of three (Q7N) gets a second suffix letter (Q7NA, or Q7NB when
    that is taken). Applied to the finished records, so that no random number
    is drawn for it and every other record stays as the seed makes it."""
    taken = set(used)
    renamed = {}
    for call in sorted(c for c in used if len(c) <= 3):
        renamed[call] = next(call + x for x in LETTERS if call + x not in taken)
        taken.add(renamed[call])
    return renamed


class Maker:
    def __init__(self):
        self.rng = random.Random(SEED)
        self.used = set()

    def call(self, prefix_letters=None):
        """A new call sign of one of the accepted shapes."""
        r = self.rng
        while True:
            n = prefix_letters or r.choice([1, 1, 2])
            prefix = "Q" + ("" if n == 1 else r.choice(LETTERS))
            suffix = "".join(r.choice(LETTERS) for _ in range(r.choice([1, 2, 3, 3, 3])))
            call = prefix + str(r.randint(0, 9)) + suffix
            if call not in self.used:
                self.used.add(call)
                return call

    def claim(self, call):
        assert call not in self.used, call
        self.used.add(call)
        return call

    def date(self, first_year, last_year):
        year = self.rng.randint(first_year, last_year) % 100
        return "%02d%03d" % (year, self.rng.randint(1, 365))

    def record(self, call, surname, given, initial="", town=None):
        r = self.rng
        city, state, zips = town or r.choice(TOWNS)
        licensed = self.date(1960, 2015)
        changed = self.date(2016, 2025)
        expires = self.date(2027, 2035)
        previous = self.call() if r.random() < 0.15 else ""
        return ",".join([
            call, surname, r.choice(SUFFIXES), given, initial, licensed, changed,
            expires, "%d %s" % (r.randint(1, 999), r.choice(STREETS)), city, state,
            r.choice(zips), r.choice(CLASSES), previous, r.choice(REMARKS),
        ])


def main(stations_path, whitepages_path):
    m = Maker()
    r = m.rng
    records = []
    initial = lambda: r.choice(LETTERS)

    # The sample users' own stations, and the chain's end.
    users = [m.claim(c) for c in ("Q1ABC", "Q2DEF", "Q3GHI")]
    records.append(m.record(users[0], "ROOKSBY", "ALMA", "J", TOWNS[0]))
    records.append(m.record(users[1], "DRAXLER", "DORIAN", "K", TOWNS[5]))
    records.append(m.record(users[2], "PENDLEBURY", "GRETA", "M", TOWNS[1]))

    for given_name in ("MARTA",):
        for i in "ABBD":
            records.append(m.record(m.call(), BIG_SURNAME, given_name, i))
    for _ in range(44):
        records.append(m.record(m.call(), BIG_SURNAME, r.choice(GIVEN), initial()))

    # Many stations of the two shared ZIP codes' towns.
    for _ in range(40):
        records.append(m.record(m.call(), r.choice(SURNAMES), r.choice(GIVEN), initial(),
                                TOWNS[0]))
    for _ in range(25):
        records.append(m.record(m.call(), r.choice(SURNAMES), r.choice(GIVEN), initial(),
                                TOWNS[1]))
    for _ in range(170):
        records.append(m.record(m.call(), r.choice(SURNAMES), r.choice(GIVEN), initial()))
    # Two-letter prefixes and short suffixes, so the call-sign order shows.
    for call in ("QA2XYZ", "QB7KL", "Q2XY", "Q5Z", "QC0AB", "Q9ZZZ"):
        records.append(m.record(m.claim(call), r.choice(SURNAMES), r.choice(GIVEN), initial()))

    r.shuffle(records)

    # Forwarding: old call signs that now answer with a station's record.
    chain_end = m.claim("Q4CCC")
    records.append(m.record(chain_end, "MARROWAY", "HUGO", "T", TOWNS[2]))
    forwards = [(m.claim("Q4AAA"), m.claim("Q4BBB")), ("Q4BBB", chain_end)]
    stations = [line.split(",", 1)[0] for line in records]
    for _ in range(6):
        forwards.append((m.call(), r.choice(stations)))
    records.extend("%s,%s" % pair for pair in forwards)

    listed = users + [chain_end] + r.sample(sorted(set(stations) - set(users)), 36)
    pages = [(call, r.choice(WHITE_PAGES)) for call in sorted(listed)]

    renamed = lengthened(m.used)
    call = lambda c: renamed.get(c, c)
    with open(stations_path, "w", newline="\n") as out:
        for line in records:
            fields = line.split(",")
            # Field 13 is the previous call sign; a forwarding line has two.
            for n in (0, 1) if len(fields) == 2 else (0, 13):
                fields[n] = call(fields[n])
            out.write(",".join(fields) + "\n")
    with open(whitepages_path, "w", newline="\n") as out:
        for page in sorted((call(c), text) for c, text in pages):
            out.write("%s %s\n" % page)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: make_sample.py STATIONS WHITEPAGES")
    main(sys.argv[1], sys.argv[2])
