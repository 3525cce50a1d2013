#!/usr/bin/env python3
"""Reads XLSX workbooks with two programs of their own, openpyxl and LibreOffice (headless, a
profile of its own under PROFILE), and checks that both see the cells of the CSV that kalvo-stock
wrote for the same view: every text, and every figure to the cent.

usage: workbook_readers.py PROFILE EXPECTED.csv BOOK.xlsx...
Prints one line per workbook ("ok BOOK: N cells, M figures") or per difference; exit status 1
when a reader refuses a workbook or sees another value."""
import csv
import os
import subprocess
import sys

import openpyxl


def expected_rows(path):
    with open(path, encoding="utf-8-sig", newline="") as f:
        return [row for row in csv.reader(f, delimiter=";")]


def as_figure(text):
    """A Brazilian CSV figure ("1234,50", "-7") as a float; None for a text."""
    try:
        return float(text.replace(",", "."))
    except ValueError:
        return None


def same(seen, wanted):
    """One cell as a reader gives it (float, int or text) against the CSV's text."""
    wanted_figure = as_figure(wanted)
    if isinstance(seen, (int, float)) and not isinstance(seen, bool):
        return wanted_figure is not None and abs(round(float(seen), 2) - wanted_figure) < 0.005
    if seen is None or seen == "":
        return wanted == ""
    # The totals' captions end in a colon in the workbook only.
    return str(seen).rstrip(":") == wanted


def compare(name, reader, rows, wanted):
    problems, figures, cells = [], 0, 0
    for r, wanted_row in enumerate(wanted):
        seen_row = rows[r] if r < len(rows) else []
        for c, cell in enumerate(wanted_row):
            seen = seen_row[c] if c < len(seen_row) else None
            cells += 1
            if as_figure(cell) is not None:
                figures += 1
            if not same(seen, cell):
                problems.append("%s %s: row %d col %d: %r, CSV %r" % (reader, name, r + 1, c + 1, seen, cell))
    extra = [r for r in rows[len(wanted):] if any(v not in (None, "") for v in r)]
    if extra:
        problems.append("%s %s: %d rows more than the CSV" % (reader, name, len(extra)))
    return problems, cells, figures


def libreoffice_rows(profile, book):
    outdir = os.path.join(profile, "csv")
    base = os.path.splitext(os.path.basename(book))[0]
    with open(os.path.join(outdir, base + ".csv"), encoding="utf-8", newline="") as f:
        rows = []
        for row in csv.reader(f, delimiter=";"):
            rows.append([float(v) if as_number(v) else v for v in row])
        return rows


def as_number(text):
    # LibreOffice writes the cells' values, not their shown text: a plain "1234.5".
    try:
        float(text)
        return text.strip() != "" and "," not in text
    except ValueError:
        return False


def main():
    profile, expected, books = sys.argv[1], sys.argv[2], sys.argv[3:]
    wanted = expected_rows(expected)
    # One LibreOffice run converts every workbook: separator ';', '"' quotes, UTF-8, values as stored.
    subprocess.run(["soffice", "-env:UserInstallation=file://" + os.path.abspath(profile), "--headless",
                    "--convert-to", 'csv:Text - txt - csv (StarCalc):59,34,76,1,,1033,false,true,false,false',
                    "--outdir", os.path.join(profile, "csv")] + books,
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   env=dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8"))
    failed = False
    for book in books:
        results = [compare(book, "LibreOffice", libreoffice_rows(profile, book), wanted)]
        try:
            sheet = openpyxl.load_workbook(book).worksheets[0]
            opened = [[cell.value for cell in row] for row in sheet.iter_rows()]
            results.append(compare(book, "openpyxl", opened, wanted))
        except Exception as error:  # openpyxl refuses the file
            results.append((["openpyxl %s: %s" % (book, error)], 0, 0))
        for problems, _, _ in results:
            for line in problems[:20]:
                print(line)
            failed = failed or bool(problems)
        if not any(problems for problems, _, _ in results):
            print("ok %s: %d cells, %d figures" % (book, results[0][1], results[0][2]))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
