#!/usr/bin/env python3
"""Writes the Visiquant sample messages of this folder (NAME.msg).

Lines end in CR LF. The checksum after "@" is the sum of the character codes
from the leading "*" through the "@", written as four hexadecimal digits.
Run from anywhere; the files land next to this script.
"""
from pathlib import Path

HERE = Path(__file__).resolve().parent
CRLF = "\r\n"
HEADER = "* Calvetor Visiquant   00000 2026/07/04"

REFRACTION = [
    "#RT",
    "# R - 1.25 - 0.50  90          ",
    "# L + 0.75 - 0.25 180          ",
    "#AR + 2.00       ",
    "#AL + 2.25       ",
    "#PR I 1.00 U 0.50",
    "#PL O 0.00 D 1.50",
    "#Pr I 2.00 D 0.75",
    "#Pl O 3.00 U 0.00",
    "#pB 64.0          ",
    "#pb 66.0          ",
    "#VB 13.75",
    "#WB 1",
    "#CR 20/40",
    "#CL 20/25",
    "#CB 20/20",
    "#cR 20/20",
    "#cL 20/16",
    "#cB 20/15",
    "#SR - 1.50",
    "#UR 95",
    "$",
]

LENSMETER = [
    "#LM",
    "# R - 2.00 - 0.75  15          ",
    "# L + 0.00 + 0.00   0          ",
    "#AR + 2.50 + 1.25",
    "#AL + 2.50",
    "#PR  2.00  90",
    "#PL  1.00 180",
    "#SR - 2.37",
    "#SL 0.00",
    "#UR 95",
    "#UL 97 %",
    "#pB 63.5          ",
    "#VB 12.00",
    "$",
]

AUTOREFRACTOR = [
    "#RM",
    "# R - 1.00 - 0.25 175          ",
    "# L -10.25 - 1.50   5          ",
    "#VB 12.00",
    "#pB 62.0          ",
    "#AR + 1.00",
    "#PR I 1.00 U 0.50",
    "$",
]

KERATOMETER = [
    "#KM",
    # Nine tokens (the CR after the trailing blank is one): the axis is used.
    "#KR  7.80  7.65 43.27 44.12 - 0.85 175 43.70 ",
    # Eight tokens: the axis pair falls back to 180 and 090.
    "#KL  7.70  7.60 43.83 44.41 - 0.58  92 43.97",
    "# R - 1.00 - 0.25 175          ",
    "$",
]


def checksum(text):
    """The sum of the character codes from the first character through the first "@"."""
    return sum(text[: text.index("@") + 1].encode("latin-1"))


def message(lines, header=HEADER, digits=None, adjust=0):
    """A message of `lines` with its checksum; `digits` replaces the checksum text."""
    body = CRLF.join([header] + lines) + CRLF + "@"
    if digits is None:
        digits = "%04X" % (checksum(body) + adjust)
    return body + digits + CRLF


def replaced(lines, old, new):
    return [new if line == old else line for line in lines]


MESSAGES = {
    # Every block with every kind of record line.
    "all-blocks": message(REFRACTION + LENSMETER + AUTOREFRACTOR + KERATOMETER),
    # Only the instrument's own refraction results.
    "refraction-only": message(REFRACTION),
    # Blocks in another order and ids in lower case are found all the same.
    "blocks-out-of-order": message(
        [line.lower() if line in ("#KM", "#LM") else line for line in KERATOMETER + LENSMETER]
    ),
    "bad-checksum": message(REFRACTION, adjust=1),
    "checksum-missing": CRLF.join([HEADER] + REFRACTION) + CRLF,
    "checksum-not-hexadecimal": message(REFRACTION, digits="12G4"),
    "not-starting-with-star": message(REFRACTION, header=" " + HEADER),
    "instrument-tag-missing": message(REFRACTION, header="* Calvetor   00000 2026/07/04"),
    # A refraction line cut short of its axis column.
    "short-refraction-line": message(
        replaced(REFRACTION, "# L + 0.75 - 0.25 180          ", "# L + 0.75 - 0.25")
    ),
    "addition-without-value": message(replaced(REFRACTION, "#AL + 2.25       ", "#AL")),
    "keratometry-outside-its-block": message(
        replaced(REFRACTION, "#VB 13.75", "#KR  7.80  7.65 43.27 44.12 - 0.85 175 43.70 ")
    ),
    # A per-eye record for both eyes reaches a per-eye setter.
    "addition-for-both-eyes": message(replaced(REFRACTION, "#AL + 2.25       ", "#AB + 2.25")),
    # Without its "$" the refraction block runs on into the lensmeter block,
    # whose lines are then stored as refraction values too.
    "block-without-end": message(REFRACTION[:-1] + LENSMETER),
}


def main():
    for name, text in MESSAGES.items():
        (HERE / (name + ".msg")).write_bytes(text.encode("latin-1"))


if __name__ == "__main__":
    main()
