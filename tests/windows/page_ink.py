#!/usr/bin/env python3
"""The ink of a printed stock list page, as a reader sees it: a figure whole inside its box, two sums
apart. The page is a grey picture (PGM) of the paper, drawn by any device (the preview under Wine,
poppler from the PDF); the lines are placed by the words of the list's PDF (pdftotext -bbox), which
puts the texts where every device puts them.

  page_ink.py PDF PAGE.pgm --figure TEXT --apart LEFT RIGHT ...

--figure TEXT   the line whose value is TEXT: all its glyphs drawn from where the text is set, inside the
                value box, at its right edge
--apart L R     the line of the sums L and R: both whole, with a clear gap of at least 2.9 mm between them
--paper PGM     the page as the paper has it (poppler from the PDF), for the checks below
--even TEXT     the figure TEXT drawn evenly: each glyph's ink, in the advance the PDF gives it, sits where
                the paper has it, all within 0.75 px of one another, plus 0.03 mm for the small differences
                between the paper's and the screen's renderings of one face, which grow with the zoom (a gap
                inside a number, or a figure creeping past its place, spreads them further)

A picture with a dark surround (a screen grab of the preview) is cut to its white paper first. Prints
one line per check and exits non-zero when one fails."""
import re
import subprocess
import sys

# The value column of the list's data line (mm from the paper's left edge), and the text's inset.
STOCK_RIGHT = 10 + 156.6 + 13.6
TOTAL_LEFT, TOTAL_RIGHT = 10 + 172.8, 10 + 172.8 + 15.6
GAP_X = 2 * 25.4 / 96
FIGURE_GAP = 3.0


def read_pgm(path):
    data = open(path, "rb").read()
    fields, pos = [], 0
    while len(fields) < 4:
        match = re.compile(rb"\s*(#[^\n]*\n\s*)*(\S+)").match(data, pos)
        fields.append(match.group(2))
        pos = match.end()
    if fields[0] != b"P5" or int(fields[3]) != 255:
        sys.exit(f"{path}: not an 8-bit grey PGM")
    width, height = int(fields[1]), int(fields[2])
    pixels = data[pos + 1 : pos + 1 + width * height]
    return width, height, pixels


class Page:
    def __init__(self, path, paper_width_mm):
        width, height, pixels = read_pgm(path)
        # The paper: the white part of the picture (a preview grab has the dark window around it).
        rows = [y for y in range(height) if max(pixels[y * width : (y + 1) * width]) >= 250]
        top, bottom = rows[0], rows[-1] + 1
        whites = [x for x in range(width) if any(pixels[y * width + x] >= 250 for y in range(top, bottom, 7))]
        left, right = whites[0], whites[-1] + 1
        self.width, self.height = right - left, bottom - top
        self.pixels = b"".join(pixels[y * width + left : y * width + right] for y in range(top, bottom))
        self.px_per_mm = self.width / paper_width_mm

    def px(self, mm):
        return int(mm * self.px_per_mm)

    def ink(self, x, y):
        return self.pixels[y * self.width + x] < 128

    def blobs(self, left, top, right, bottom):
        """The 8-connected blobs of ink in a rectangle (mm): their count and the ink's left and right (mm)."""
        x0, x1 = max(0, self.px(left)), min(self.width, self.px(right))
        y0, y1 = max(0, self.px(top)), min(self.height, self.px(bottom))
        seen, count, lo, hi = set(), 0, None, None
        for y in range(y0, y1):
            for x in range(x0, x1):
                if (x, y) in seen or not self.ink(x, y):
                    continue
                count += 1
                stack = [(x, y)]
                seen.add((x, y))
                while stack:
                    cx, cy = stack.pop()
                    lo = cx if lo is None else min(lo, cx)
                    hi = cx + 1 if hi is None else max(hi, cx + 1)
                    for nx in (cx - 1, cx, cx + 1):
                        for ny in (cy - 1, cy, cy + 1):
                            if x0 <= nx < x1 and y0 <= ny < y1 and (nx, ny) not in seen and self.ink(nx, ny):
                                seen.add((nx, ny))
                                stack.append((nx, ny))
        if lo is None:
            return 0, None, None
        return count, lo / self.px_per_mm, hi / self.px_per_mm

    def widest_gap(self, left, top, right, bottom):
        """The widest run of ink-free columns between the first and last ink: where it starts and its width (mm)."""
        inked = [
            any(self.ink(x, y) for y in range(self.px(top), self.px(bottom)))
            for x in range(self.px(left), self.px(right))
        ]
        first = inked.index(True)
        last = len(inked) - inked[::-1].index(True)
        best, best_start, run_start = 0, first, None
        for i in range(first, last + 1):
            if i < last and not inked[i]:
                run_start = i if run_start is None else run_start
            elif run_start is not None:
                if i - run_start > best:
                    best, best_start = i - run_start, run_start
                run_start = None
        return left + best_start / self.px_per_mm, best / self.px_per_mm


def words(pdf):
    """(text, left, top, right, bottom) in mm of the first page's words, and the paper's width in mm."""
    out = subprocess.run(["pdftotext", "-f", "1", "-l", "1", "-bbox", pdf, "-"], capture_output=True, check=True)
    text = out.stdout.decode("utf-8")
    page = re.search(r'<page width="([\d.]+)"', text)
    mm = 25.4 / 72
    found = [
        (w.group(5), float(w.group(1)) * mm, float(w.group(2)) * mm, float(w.group(3)) * mm, float(w.group(4)) * mm)
        for w in re.finditer(
            r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>', text
        )
    ]
    return found, float(page.group(1)) * mm


# Advances of a figure's characters, in thousandths of the size (the same in Arial and Helvetica).
ADVANCES = {**{digit: 556 for digit in "0123456789"}, ".": 278, ",": 278, "-": 333, " ": 278}


def cells(word):
    """Each character of a word with the column (mm) its advance takes on the paper."""
    text, left, right = word[0], word[1], word[3]
    scale = (right - left) / sum(ADVANCES[c] for c in text)
    out, x = [], left
    for c in text:
        out.append((c, x, x + ADVANCES[c] * scale))
        x += ADVANCES[c] * scale
    return out


def ink_middle(page, left, right, top, bottom):
    """The darkness-weighted middle (mm) of the ink between two columns (mm), a pixel counting for the
    column its centre lies in; None without ink."""
    weight = moment = 0
    for x in range(max(0, page.px(left) - 1), min(page.width, page.px(right) + 2)):
        centre = (x + 0.5) / page.px_per_mm
        if not left <= centre < right:
            continue
        for y in range(max(0, page.px(top)), min(page.height, page.px(bottom))):
            dark = 255 - page.pixels[y * page.width + x]
            weight += dark
            moment += dark * centre
    return moment / weight if weight else None


def glyphs(figure):
    return len(figure.replace(" ", ""))


def main(argv):
    pdf, picture, checks = argv[0], argv[1], argv[2:]
    found, paper_width = words(pdf)
    page = Page(picture, paper_width)
    paper = None
    failed = 0

    def line_of(text):
        for word in found:
            if word[0] == text:
                # The line's height as its font gives it: the glyphs' tops to the bottom of the commas;
                # and where the text is set, from its left to its right end.
                return word[2], word[4], word[1], word[3]
        return None

    def report(ok, what):
        nonlocal failed
        print(("ok: " if ok else "FAILED: ") + what)
        failed += 0 if ok else 1

    i = 0
    while i < len(checks):
        if checks[i] == "--figure":
            text = checks[i + 1]
            i += 2
            line = line_of(text)
            if line is None:
                report(False, f"{text}: not in the PDF")
                continue
            count, left, right = page.blobs(STOCK_RIGHT, line[0], TOTAL_RIGHT + 8, line[1])
            # A glyph clipped away, or cut through, leaves the ink short of where the text starts.
            report(
                count == glyphs(text)
                and abs(left - line[2]) <= 0.6
                and left >= TOTAL_LEFT + 0.2
                and TOTAL_RIGHT - GAP_X - 0.6 <= right <= TOTAL_RIGHT - GAP_X + 0.2,
                f"{text}: {count} of {glyphs(text)} glyphs, ink from {left:.2f} to {right:.2f} mm, "
                f"set from {line[2]:.2f} mm, its box {TOTAL_LEFT:.1f} to {TOTAL_RIGHT:.1f} mm",
            )
        elif checks[i] == "--apart":
            first, second = checks[i + 1], checks[i + 2]
            i += 3
            line = line_of(second)
            if line is None:
                report(False, f"{second}: not in the PDF")
                continue
            gap_at, gap = page.widest_gap(10, line[0], 200, line[1])
            a = page.blobs(10, line[0], gap_at + 0.05, line[1])
            b = page.blobs(gap_at + gap - 0.05, line[0], 200, line[1])
            report(
                gap >= FIGURE_GAP - 0.1 and a[0] == glyphs(first) and b[0] == glyphs(second),
                f"{first} / {second}: {a[0]} and {b[0]} glyphs, {gap:.2f} mm apart at {gap_at:.1f} mm",
            )
        elif checks[i] == "--paper":
            paper = Page(checks[i + 1], paper_width)
            i += 2
        elif checks[i] == "--even":
            text = checks[i + 1]
            i += 2
            word = next((w for w in found if w[0] == text), None)
            if word is None or paper is None:
                report(False, f"{text}: not in the PDF, or no --paper before --even")
                continue
            offsets = []
            for c, left, right in cells(word):
                if c == " ":
                    continue
                drawn = ink_middle(page, left, right, word[2], word[4])
                printed = ink_middle(paper, left, right, word[2], word[4])
                offsets.append(None if drawn is None or printed is None else (drawn - printed) * page.px_per_mm)
            spread = None if None in offsets else max(offsets) - min(offsets)
            report(
                spread is not None and spread <= 0.75 + 0.03 * page.px_per_mm,
                f"{text} even at {page.px_per_mm * 25.4:.0f} dpi: glyphs off the paper by "
                + " ".join("-" if o is None else f"{o:+.2f}" for o in offsets)
                + " px"
                + ("" if spread is None else f", spread {spread:.2f} px"),
            )
        else:
            sys.exit(f"page_ink.py: unknown check {checks[i]}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
