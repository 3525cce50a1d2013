/*
 * Measures the report's fonts and decides where each text of a prepared page stands, at what size
 * and how much of it is shown. The constructor reduces the memos' fonts to a few shared faces with
 * advances per point, so any size is a multiplication. Placing then takes two passes: first each
 * text is fitted and aligned inside its own memo, then the texts of each band are moved apart
 * where they come too close. The second pass needs the final widths of the first. Characters are
 * measured by their Windows-1252 byte, with '?' for those that have none.
 */
#include "platform/report/ReportTextLayout.h"

#include <QFont>
#include <QFontMetricsF>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace kalvo {

namespace {

constexpr double MmPerPoint = 25.4 / 72.0;

// Code page 1252 bytes 0x80-0x9F; 0 where the code page leaves the byte undefined.
constexpr std::array<char16_t, 32> Cp1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// Size and colour are left out because the metrics scale with size, so there are at most 12
// different faces.
struct TFaceKey {
    int Family = 0; // 0 sans, 1 serif, 2 mono
    bool Bold = false, Italic = false;
    bool operator==(const TFaceKey&) const = default;
};

// Looks for parts of the name in any letter case: "Courier New" gives 2, "Times New Roman" gives
// 1, and a name that matches nothing stays 0.
TFaceKey KeyOf(const TReportFont& f) {
    const QString family = QString::fromStdString(f.Name).toLower();
    TFaceKey k;
    if (family.contains(QLatin1String("courier")) || family.contains(QLatin1String("mono")))
        k.Family = 2;
    else if (family.contains(QLatin1String("times")) || family.contains(QLatin1String("serif")))
        k.Family = 1;
    k.Bold = f.Bold;
    k.Italic = f.Italic;
    return k;
}

TFaceMetrics MeasureFace(const TFaceKey& k) {
    static const char* const PdfNames[3][4] = {
        {"Helvetica", "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique"},
        {"Times-Roman", "Times-Bold", "Times-Italic", "Times-BoldItalic"},
        {"Courier", "Courier-Bold", "Courier-Oblique", "Courier-BoldOblique"},
    };
    static const char* const Families[3] = {"Arial", "Times New Roman", "Courier New"};
    TFaceMetrics f;
    // Bold adds 1 and italic adds 2, so bold italic sans is column 3, "Helvetica-BoldOblique".
    f.PdfName = PdfNames[k.Family][(k.Bold ? 1 : 0) + (k.Italic ? 2 : 0)];
    f.Family = QString::fromLatin1(Families[k.Family]);
    f.Bold = k.Bold;
    f.Italic = k.Italic;
    QFont face(f.Family);
    face.setPixelSize(1000);
    face.setBold(k.Bold);
    face.setItalic(k.Italic);
    // Hinting would bend the advances to this one pixel size, and they could no longer be scaled
    // to others.
    face.setHintingPreference(QFont::PreferNoHinting);
    const QFontMetricsF fm(face);
    // 1000 pixels stand for one point: advances per point, in millimetres.
    const double scale = MmPerPoint / 1000.0;
    // An advance of 556 pixels is stored as about 0.196 mm per point, which makes 1.96 mm at 10
    // pt. Control bytes and the code page's undefined bytes are skipped.
    for (int b = 0x20; b < 256; ++b) {
        const char16_t u = FromWinAnsi(static_cast<unsigned char>(b));
        if (u != 0) f.Advance[static_cast<std::size_t>(b)] = fm.horizontalAdvance(QChar(u)) * scale;
    }
    f.Ascent = fm.ascent() * scale;
    f.Descent = fm.descent() * scale;
    return f;
}

// Characters of `text` that fit in `room` mm, cut after a whole character (never inside a
// surrogate pair), with their width.
std::pair<int, double> FittingPrefix(const TFaceMetrics& face, const QString& text, double size, double room) {
    double width = 0.0;
    int kept = 0;
    for (int i = 0; i < text.size(); ++i) {
        const int step = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const double w = face.Width(QStringView(text).mid(i, step), size);
        // A text that fills the room exactly still fits. With characters of 2 mm and a room of 5,
        // two are kept with a width of 4.
        if (width + w > room) break;
        width += w;
        i += step - 1;
        // Counts UTF-16 units, as QString does, so a surrogate pair adds 2.
        kept = i + 1;
    }
    return {kept, width};
}

// `Item` indexes both the page's items and their placements, and is kept because the lines are
// sorted.
struct TLine {
    std::size_t Item;
    double Top, Bottom; // the text's extent, mm
    bool Figure;
};

} // namespace

// ASCII and 0xA0-0xFF keep their value, and the rest is looked up in the table: 0x20AC is entry 0
// and gives 0x80.
unsigned char ToWinAnsi(char16_t u) {
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return static_cast<unsigned char>(u);
    for (std::size_t i = 0; i < Cp1252High.size(); ++i)
        if (Cp1252High[i] == u && u != 0) return static_cast<unsigned char>(0x80 + i);
    return '?';
}

// Returns 0 for an undefined byte, which MeasureFace takes as the sign to skip it.
char16_t FromWinAnsi(unsigned char b) {
    if (b >= 0x80 && b <= 0x9F) return Cp1252High[b - 0x80];
    return b;
}

// A plain sum without kerning: the width of a text equals the sum of its parts, which
// FittingPrefix relies on. Control characters take no room.
double TFaceMetrics::Width(QStringView text, double size) const {
    double w = 0.0;
    for (const QChar c : text) {
        const unsigned char b = ToWinAnsi(c.unicode());
        if (b >= 0x20) w += Advance[b];
    }
    return w * size;
}

// At least one digit is required and no letter or currency sign is let through: "-1.234,56" is a
// figure, while "-" and "R$ 10" are not.
bool IsFigureText(QStringView text) {
    bool digit = false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= '0' && u <= '9')
            digit = true;
        else if (u != '.' && u != ',' && u != '-' && u != '+' && u != ' ' && u != 0xA0 && u != '\'')
            return false;
    }
    return digit;
}

TReportTextLayout::TReportTextLayout(const TPreparedReport& report) : FReport(report) {
    std::vector<TFaceKey> keys;
    FMemoFace.reserve(report.Memos.size());
    for (const TPreparedMemo& m : report.Memos) {
        const TFaceKey k = KeyOf(m.Font);
        auto it = std::find(keys.begin(), keys.end(), k);
        // `keys` and FFaces grow together, so a position in one is the face's index in the other.
        if (it == keys.end()) {
            keys.push_back(k);
            FFaces.push_back(MeasureFace(k));
            // push_back may have moved the elements, so the old iterator can't be used for the
            // index below.
            it = keys.end() - 1;
        }
        FMemoFace.push_back(static_cast<int>(it - keys.begin()));
    }
}

std::vector<TTextPlacement> TReportTextLayout::Place(const TPreparedPage& page) const {
    std::vector<TTextPlacement> out(page.Items.size());
    for (std::size_t i = 0; i < page.Items.size(); ++i) {
        const TPreparedItem& item = page.Items[i];
        // An empty text keeps its default placement, so the result still lines up with the items.
        if (item.Text.isEmpty()) continue;
        const TPreparedMemo& memo = FReport.Memos[item.Memo];
        const TFaceMetrics& face = FaceOf(item.Memo);
        const double left = item.BandLeft + memo.Left + MemoGapX, room = memo.Width - 2 * MemoGapX;
        const double top = item.BandTop + memo.Top + MemoGapY, height = memo.Height - 2 * MemoGapY;
        TTextPlacement& p = out[i];
        p.Size = memo.Font.Size;
        p.Length = static_cast<int>(item.Text.size());
        p.Width = face.Width(item.Text, p.Size);
        if (!memo.AutoWidth && p.Width > room) {
            if (IsFigureText(item.Text)) {
                // A figure is made smaller and not cut, since fewer digits would read as another
                // number. At 10 pt, 27 mm wide in a room of 20, it gets 7.40 pt: rounding down to
                // hundredths keeps it inside the room. At MinFigureSize it may still be wider.
                p.Size = std::max(MinFigureSize, std::floor(p.Size * room / p.Width * 100.0) / 100.0);
                p.Width = face.Width(item.Text, p.Size);
            } else {
                std::tie(p.Length, p.Width) = FittingPrefix(face, item.Text, p.Size, std::max(room, 0.0));
            }
        }
        p.X = left;
        if (memo.HAlign == THAlign::Center)
            p.X = left + room / 2 - p.Width / 2;
        else if (memo.HAlign == THAlign::Right)
            p.X = left + room - p.Width;
        // A smaller figure stays on the line of its memo's own size.
        const double ascent = face.Ascent * memo.Font.Size, descent = face.Descent * memo.Font.Size;
        // The baseline lies one ascent below the top. Centred, with ascent 3.2, descent 0.8 and
        // height 6, it lies 4.2 below the top, so the text reaches from 1 to 5.
        p.Baseline = top + ascent;
        if (memo.VAlign == TVAlign::Center)
            p.Baseline = top + height / 2 + (ascent - descent) / 2;
        else if (memo.VAlign == TVAlign::Bottom)
            p.Baseline = top + height - descent;
    }

    // Neighbours: the items of one band share its top. Walk each band's texts from the right and push
    // a text left of its right neighbour when the two would come closer than the gap.
    std::vector<TLine> lines;
    for (std::size_t first = 0; first < page.Items.size();) {
        std::size_t last = first + 1;
        while (last < page.Items.size() && page.Items[last].BandTop == page.Items[first].BandTop) ++last;
        lines.clear();
        for (std::size_t i = first; i < last; ++i) {
            // A text cut down to nothing is not painted and must not push others.
            if (out[i].Length == 0) continue;
            const TFaceMetrics& face = FaceOf(page.Items[i].Memo);
            // The extent uses the size as drawn, so a figure made smaller also takes less height
            // in the overlap test.
            lines.push_back({i, out[i].Baseline - face.Ascent * out[i].Size,
                             out[i].Baseline + face.Descent * out[i].Size,
                             IsFigureText(QStringView(page.Items[i].Text).left(out[i].Length))});
        }
        // Left and right go by the memos' boxes: a long right-aligned text may start left of its left
        // neighbour's text, and it is still the right one that keeps its place.
        std::sort(lines.begin(), lines.end(), [&](const TLine& a, const TLine& b) {
            return FReport.Memos[page.Items[a.Item].Memo].Left < FReport.Memos[page.Items[b.Item].Memo].Left;
        });
        // Going from the right, a text has its final place by the time it serves as the right
        // neighbour. The leftmost one has nothing to push, and with no lines the loop body is not
        // entered.
        for (std::size_t r = lines.size(); r-- > 1;) {
            const TTextPlacement& right = out[lines[r].Item];
            // All texts further left are tested, not just the next one, because that one may stand
            // on another line of the band.
            for (std::size_t l = r; l-- > 0;) {
                TTextPlacement& left = out[lines[l].Item];
                const bool sameLine = lines[l].Top < lines[r].Bottom && lines[r].Top < lines[l].Bottom;
                const bool figures = lines[l].Figure && lines[r].Figure;
                const double gap = figures ? FigureGap : NeighbourGap;
                // With the left text at 10, 20 wide, the right one at 29 and a gap of 1, the left
                // one would need to 31 and moves to 8. Only X changes, so it may start left of its
                // own memo.
                if (sameLine && left.X + left.Width + gap > right.X) left.X = right.X - gap - left.Width;
            }
        }
        first = last;
    }
    return out;
}

} // namespace kalvo
