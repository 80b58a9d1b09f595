#!/usr/bin/env python3
"""Generates the stored form of the speech element table.

Reads synth/speech/element_table.txt (69 rows of 19 values) and writes
synth/speech/element_data.cpp: 19 column scales and 1311 signed bytes, column by
column, whose running sum (carried across the whole array) times the column's scale
gives back every value. Run by hand after editing the table:

    python3 tools/gen_element_table.py [table.txt] [element_data.cpp]
"""
import os
import sys

ELEMENTS = 69
COLUMNS = 19
SCALES = [10, 10, 20, 10, 20, 10, 10] + [1] * 12
NAMES = ["F1", "B1", "F2", "B2", "F3", "B3", "nasal F", "voicing", "aspiration",
         "frication", "bypass", "F1 level", "F2 level", "F3 level", "3200 level",
         "nasal level", "4000/6000 level", "duration", "weight"]


def fail(path, line, message):
    where = f"{path}:{line}: " if line else f"{path}: "
    sys.stderr.write(where + message + "\n")
    sys.exit(1)


def read_table(path):
    try:
        text = open(path, encoding="ascii").read()
    except (OSError, UnicodeDecodeError) as e:
        fail(path, 0, f"cannot read: {e}")
    rows, lines = [], []
    for number, raw in enumerate(text.splitlines(), 1):
        body = raw.split("#", 1)[0].split()
        if not body:
            continue
        try:
            values = [int(v) for v in body]
        except ValueError:
            fail(path, number, "values must be whole numbers")
        if len(values) != COLUMNS + 1:
            fail(path, number, f"expected the element number and {COLUMNS} values, found {len(values)} fields")
        if values[0] != len(rows):
            fail(path, number, f"expected element {len(rows)}, found {values[0]}")
        rows.append(values[1:])
        lines.append(number)
    if len(rows) != ELEMENTS:
        fail(path, 0, f"expected {ELEMENTS} elements, found {len(rows)}")
    for e, (row, number) in enumerate(zip(rows, lines)):
        for c, value in enumerate(row):
            if value % SCALES[c]:
                fail(path, number, f"element {e}: {NAMES[c]} {value} is not a multiple of {SCALES[c]}")
        if row[17] < 0:
            fail(path, number, f"element {e}: duration {row[17]} is negative")
        if not 2 <= row[18] <= 31:
            fail(path, number, f"element {e}: weight {row[18]} is outside 2..31")
    return rows, lines


def encode(path, rows, lines):
    deltas, total = [], 0
    for c in range(COLUMNS):
        for e in range(ELEMENTS):
            unit = rows[e][c] // SCALES[c]
            d = unit - total
            if not -128 <= d <= 127:
                fail(path, lines[e], f"element {e}: {NAMES[c]} {rows[e][c]} is {d} scale steps from the "
                     "value before it in the stored order (column by column); the step must be -128..127")
            deltas.append(d)
            total = unit
    return deltas


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    source = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "synth/speech/element_table.txt")
    target = sys.argv[2] if len(sys.argv) > 2 else os.path.join(root, "synth/speech/element_data.cpp")
    rows, lines = read_table(source)
    deltas = encode(source, rows, lines)
    out = ["// Stored element table, generated from element_table.txt by tools/gen_element_table.py.",
           '#include "synth/speech/tables.h"',
           "",
           "const uint8_t kElementScales[kElementColumns] = {" + ", ".join(map(str, SCALES)) + "};",
           "",
           "const int8_t kElementDeltas[kElementColumns * kElements] = {"]
    for c in range(COLUMNS):
        chunk = deltas[c * ELEMENTS:(c + 1) * ELEMENTS]
        out.append(f"  // {NAMES[c]}")
        for i in range(0, ELEMENTS, 16):
            out.append("  " + ", ".join(str(d) for d in chunk[i:i + 16]) + ",")
    out.append("};")
    try:
        with open(target, "w", encoding="ascii") as f:
            f.write("\n".join(out) + "\n")
    except OSError as e:
        fail(target, 0, f"cannot write: {e}")
    print(f"wrote {target}: {len(SCALES)} scales, {len(deltas)} deltas")


if __name__ == "__main__":
    main()
