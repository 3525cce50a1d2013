#!/usr/bin/env python3
"""Reads the ABC curve's XLSX workbook with openpyxl and prints what a reader of it sees, one fact a
line: "sheet NAME", "cell ROW COL FORMAT|VALUE" for every non-empty cell (numbers as repr), "charts N"
(the charts openpyxl finds on the sheet), and for each chart part of the archive
"chart PART KINDS VALUES" (barChart, lineChart, and the ranges of their values) and
"axes PART POSITIONS" (where its value axes stand: l, r)."""
import re
import sys
import zipfile

import openpyxl

path = sys.argv[1]
book = openpyxl.load_workbook(path)
sheet = book[book.sheetnames[0]]
print("sheet " + sheet.title)
for row in sheet.iter_rows():
    for cell in row:
        if cell.value is None:
            continue
        value = repr(cell.value) if cell.data_type == "n" else str(cell.value)
        print("cell %d %d %s|%s" % (cell.row, cell.column, cell.number_format, value))
print("charts %d" % len(sheet._charts))
with zipfile.ZipFile(path) as archive:
    for name in sorted(archive.namelist()):
        if not re.match(r"xl/charts/chart\d+\.xml$", name):
            continue
        xml = archive.read(name).decode("utf-8")
        kinds = re.findall(r"<c:(barChart|lineChart)>", xml)
        values = re.findall(r"<c:val><c:numRef><c:f>([^<]*)</c:f>", xml)
        print("chart %s %s %s" % (name, ",".join(kinds), ",".join(values)))
        axes = re.findall(r"<c:valAx>.*?<c:axPos val=\"(\w)\"/>", xml)
        print("axes %s %s" % (name, ",".join(axes)))
