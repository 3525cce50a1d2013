#!/usr/bin/env python3
"""Reads an XLSX workbook with openpyxl and prints what a reader of it sees, one fact a line:
sheets, frozen cell, filter range, column widths, then every non-empty cell as
"cell ROW COL KIND BOLD FORMAT|VALUE" (KIND: n number, s text, b boolean)."""
import sys

import openpyxl

book = openpyxl.load_workbook(sys.argv[1])
print("sheets " + ",".join(book.sheetnames))
sheet = book[book.sheetnames[0]]
print("freeze " + str(sheet.freeze_panes))
print("filter " + str(sheet.auto_filter.ref))
for letter, dimension in sorted(sheet.column_dimensions.items()):
    if dimension.width:
        print("width %s %.2f" % (letter, dimension.width))
for row in sheet.iter_rows():
    for cell in row:
        if cell.value is None:
            continue
        kind = {"n": "n", "s": "s", "inlineStr": "s", "str": "s", "b": "b"}.get(cell.data_type, cell.data_type)
        value = repr(cell.value) if kind == "n" else str(cell.value)
        print("cell %d %d %s %d %s|%s" % (cell.row, cell.column, kind, 1 if cell.font.b else 0, cell.number_format, value))
