#!/usr/bin/env python3
"""Writes src/launcher/filter/fold_table.inc: for each letter of the Latin, Greek and Cyrillic blocks (and the
full-width forms) that folds to something else, what it folds to: its compatibility decomposition without its
marks, in lower case; a few letters that decompose to nothing (ß, æ, ø, ł, …) by hand.

  python3 tools/fold_table.py > src/launcher/filter/fold_table.inc
"""
import unicodedata

RANGES = [(0x00C0, 0x024F), (0x0370, 0x03FF), (0x0400, 0x04FF), (0x1E00, 0x1EFF), (0x1F00, 0x1FFF), (0xFF01, 0xFF5E)]
BY_HAND = {"ß": "ss", "æ": "ae", "Æ": "ae", "œ": "oe", "Œ": "oe", "ø": "o", "Ø": "o", "đ": "d", "Đ": "d",
           "ł": "l", "Ł": "l", "þ": "th", "Þ": "th", "ð": "d", "Ð": "d", "ı": "i", "ħ": "h", "Ħ": "h", "ŧ": "t",
           "Ŧ": "t", "ŋ": "n", "Ŋ": "n", "ĸ": "k", "ς": "σ"}


def folded(character):
    if character in BY_HAND:
        return BY_HAND[character]
    decomposed = unicodedata.normalize("NFKD", character)
    lower = "".join(c for c in decomposed if not unicodedata.combining(c)).lower()
    return "".join(BY_HAND.get(c, c) for c in lower)


def main():
    print("// Made by tools/fold_table.py from Python's Unicode " + unicodedata.unidata_version + " data: do not edit.")
    print("// {code point, up to two code points it folds to (0 pads)}, by code point.")
    for first, last in RANGES:
        for point in range(first, last + 1):
            character = chr(point)
            if not unicodedata.category(character)[0] in "LN":
                continue
            into = folded(character)
            if into == character or not into or len(into) > 2:
                continue
            parts = [f"0x{ord(c):04X}" for c in into] + ["0"] * (2 - len(into))
            print(f"{{0x{point:04X}, {{{', '.join(parts)}}}}},")


if __name__ == "__main__":
    main()
