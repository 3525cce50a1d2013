/*
 * Saves a prepared report to a single file and loads it again. The file is a magic text, a
 * version, the body length, the body and a CRC-32 of the body. LoadPreparedReport checks this
 * envelope before ReadBody parses anything, and ReadBody then checks stream state and value ranges
 * as it goes. Body and ReadBody must agree on field order, integer widths and stream settings; a
 * change to the layout needs a new version and a branch on it in the reader, as the shapes have.
 */
#include "platform/report/ReportFile.h"

#include <QDataStream>
#include <QFile>
#include <QSaveFile>

#include <zlib.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "platform/report/ReportErrors.h"

namespace kalvo {

namespace {

// Leaves out the closing NUL that sizeof counts, so it is not part of the file.
constexpr std::size_t MagicSize = sizeof(ReportFileMagic) - 1;
// Bounds of what a prepared page can hold; a body outside them is damaged, not a report.
constexpr double MaxLength = 10000.0; // mm
constexpr double MaxFontSize = 1000.0;
constexpr quint32 MaxShapes = 1u << 20; // shapes of a page, points of a shape

[[noreturn]] void Damaged(const std::string& path) {
    throw EReportError("O arquivo " + path + " está danificado e não pode ser aberto.");
}

// Written as a length and raw bytes, so the text needs no terminator and no conversion.
void Put(QDataStream& s, const std::string& text) { s << QByteArray::fromStdString(text); }

// Does not look at the stream state itself; a short read is caught by the caller's next check.
std::string GetString(QDataStream& s) {
    QByteArray bytes;
    s >> bytes;
    return bytes.toStdString();
}

// Both bounds are inclusive; NaN and infinities fail.
bool Plausible(double v, double low, double high) { return std::isfinite(v) && v >= low && v <= high; }

QByteArray Body(const TPreparedReport& report) {
    QByteArray body;
    QDataStream s(&body, QIODevice::WriteOnly);
    // Version, byte order and precision are fixed so the bytes do not depend on the Qt release or
    // the machine. With double precision the float band positions also take eight bytes each,
    // which the reader must expect.
    s.setVersion(QDataStream::Qt_5_15);
    s.setByteOrder(QDataStream::LittleEndian);
    s.setFloatingPointPrecision(QDataStream::DoublePrecision);
    Put(s, report.Title);
    Put(s, report.Creator);
    s << static_cast<quint32>(report.Memos.size());
    for (const TPreparedMemo& m : report.Memos) {
        s << m.Left << m.Top << m.Width << m.Height;
        Put(s, m.Font.Name);
        s << m.Font.Size << m.Font.Bold << m.Font.Italic << static_cast<quint32>(m.Font.Color);
        s << static_cast<qint8>(m.HAlign) << static_cast<qint8>(m.VAlign) << m.AutoWidth;
        // The flag keeps a fill of color 0 apart from no fill. The color is written either way, so
        // the record always has the same fields.
        s << m.FillColor.has_value() << static_cast<quint32>(m.FillColor.value_or(0));
        s << m.Frame.TopWidth << m.Frame.BottomWidth << static_cast<quint32>(m.Frame.Color);
    }
    s << static_cast<quint32>(report.Pages.size());
    for (const TPreparedPage& p : report.Pages) {
        s << p.PaperWidth << p.PaperHeight << static_cast<qint32>(p.PageNumber);
        s << static_cast<quint32>(p.Items.size());
        for (const TPreparedItem& item : p.Items)
            s << static_cast<quint32>(item.Memo) << item.BandTop << item.BandLeft << item.Text;
        s << static_cast<quint32>(p.Shapes.size());
        for (const TReportShape& shape : p.Shapes) {
            s << static_cast<quint8>(shape.Kind) << static_cast<quint32>(shape.Color) << shape.LineWidth
              << static_cast<quint32>(shape.Points.size());
            for (const TShapePoint& point : shape.Points) s << point.X << point.Y;
        }
    }
    return body;
}

// Version 1 files have no shapes.
void ReadShapes(QDataStream& s, TPreparedPage& page, const std::function<void(bool)>& check) {
    quint32 shapes = 0;
    s >> shapes;
    // The count is checked before the loop relies on it.
    check(shapes <= MaxShapes);
    for (quint32 i = 0; i < shapes; ++i) {
        TReportShape shape;
        quint8 kind = 0;
        quint32 color = 0, points = 0;
        s >> kind >> color >> shape.LineWidth >> points;
        // Kind is compared with the last accepted kind before it is cast to the enum.
        check(kind <= static_cast<quint8>(TShapeKind::Polyline) && points <= MaxShapes &&
              Plausible(shape.LineWidth, 0, 100));
        shape.Kind = static_cast<TShapeKind>(kind);
        shape.Color = color;
        for (quint32 j = 0; j < points; ++j) {
            TShapePoint point;
            s >> point.X >> point.Y;
            check(Plausible(point.X, -MaxLength, MaxLength) && Plausible(point.Y, -MaxLength, MaxLength));
            shape.Points.push_back(point);
        }
        page.Shapes.push_back(std::move(shape));
    }
}

TPreparedReport ReadBody(const QByteArray& body, std::uint32_t version, const std::string& path) {
    QDataStream s(body);
    s.setVersion(QDataStream::Qt_5_15);
    s.setByteOrder(QDataStream::LittleEndian);
    s.setFloatingPointPrecision(QDataStream::DoublePrecision);
    // Each check also tests the stream, so check(true) asks only whether the reads so far
    // succeeded. A memo, page or item count larger than the data holds ends here too, at the first
    // record read past the end.
    auto check = [&](bool ok) {
        if (!ok || s.status() != QDataStream::Ok) Damaged(path);
    };
    TPreparedReport r;
    r.Title = GetString(s);
    r.Creator = GetString(s);
    quint32 memos = 0;
    s >> memos;
    check(true);
    for (quint32 i = 0; i < memos; ++i) {
        TPreparedMemo m;
        qint8 h = 0, v = 0;
        bool filled = false;
        quint32 color = 0, fill = 0, frameColor = 0;
        s >> m.Left >> m.Top >> m.Width >> m.Height;
        m.Font.Name = GetString(s);
        s >> m.Font.Size >> m.Font.Bold >> m.Font.Italic >> color >> h >> v >> m.AutoWidth >> filled >> fill;
        s >> m.Frame.TopWidth >> m.Frame.BottomWidth >> frameColor;
        // The alignments must be 0 to 2 before they are cast to their enums further down.
        check(Plausible(m.Left, -MaxLength, MaxLength) && Plausible(m.Top, -MaxLength, MaxLength) &&
              Plausible(m.Width, 0, MaxLength) && Plausible(m.Height, 0, MaxLength) &&
              Plausible(m.Font.Size, 0.1, MaxFontSize) && Plausible(m.Frame.TopWidth, 0, 100) &&
              Plausible(m.Frame.BottomWidth, 0, 100) && h >= 0 && h <= 2 && v >= 0 && v <= 2);
        m.Font.Color = color;
        m.HAlign = static_cast<THAlign>(h);
        m.VAlign = static_cast<TVAlign>(v);
        if (filled) m.FillColor = fill;
        m.Frame.Color = frameColor;
        r.Memos.push_back(std::move(m));
    }
    quint32 pages = 0;
    s >> pages;
    check(true);
    for (quint32 i = 0; i < pages; ++i) {
        TPreparedPage p;
        qint32 number = 0;
        quint32 items = 0;
        s >> p.PaperWidth >> p.PaperHeight >> number >> items;
        check(Plausible(p.PaperWidth, 1, MaxLength) && Plausible(p.PaperHeight, 1, MaxLength));
        p.PageNumber = number;
        for (quint32 j = 0; j < items; ++j) {
            TPreparedItem item;
            quint32 memo = 0;
            s >> memo >> item.BandTop >> item.BandLeft >> item.Text;
            // Memos come first in the body so that this index can be checked here: with 12 memos,
            // 11 passes and 12 is refused. Every item of a loaded report therefore refers to an
            // existing memo.
            check(memo < r.Memos.size() && Plausible(item.BandTop, -MaxLength, MaxLength) &&
                  Plausible(item.BandLeft, -MaxLength, MaxLength));
            item.Memo = memo;
            p.Items.push_back(std::move(item));
        }
        // In a version 1 file the next page follows the items directly; reading a shape count
        // there would eat its first bytes.
        if (version >= 2) ReadShapes(s, p, check);
        r.Pages.push_back(std::move(p));
    }
    // Bytes left over mean that the body does not have the layout its version promises.
    check(s.atEnd());
    return r;
}

// Lowest byte first, so 0x0102 is stored as 02 01 00 00. GetU32 reverses this.
void PutU32(QByteArray& out, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out.append(static_cast<char>((v >> shift) & 0xFF));
}

// The caller makes sure four bytes exist at that position. The step through unsigned char matters:
// a byte of 0x80 or more could otherwise be sign-extended and set all higher bits.
std::uint32_t GetU32(const QByteArray& in, qsizetype at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<std::uint32_t>(static_cast<unsigned char>(in.at(static_cast<int>(at + i)))) << (8 * i);
    return v;
}

// Covers the body only; the version and length in the head are checked on their own when loading.
std::uint32_t Crc(const QByteArray& data) {
    return static_cast<std::uint32_t>(
        crc32(0L, reinterpret_cast<const Bytef*>(data.constData()), static_cast<uInt>(data.size())));
}

} // namespace

void SavePreparedReport(const TPreparedReport& report, const std::string& path) {
    // Built in memory first, because the head carries its length and the tail its checksum.
    const QByteArray body = Body(report);
    QByteArray head(ReportFileMagic, MagicSize);
    PutU32(head, ReportFileVersion);
    PutU32(head, static_cast<std::uint32_t>(body.size()));
    QByteArray tail;
    PutU32(tail, Crc(body));
    // Written aside and moved into place, so a failed save leaves any earlier file whole.
    QSaveFile file(QString::fromStdString(path));
    // A short write counts as a failure like an error does. Only commit replaces the target;
    // without it QSaveFile discards the temporary file.
    if (!file.open(QIODevice::WriteOnly) || file.write(head) != head.size() || file.write(body) != body.size() ||
        file.write(tail) != tail.size() || !file.commit())
        throw EReportError("Não foi possível gravar o arquivo " + path);
}

// The checks run from the outside in, so each kind of bad file gets its own message: a foreign
// file fails on the magic text, and a newer version is reported as such before its length or
// checksum can make it look damaged.
TPreparedReport LoadPreparedReport(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) throw EReportError("Não foi possível abrir o arquivo " + path);
    const QByteArray all = file.readAll();
    if (all.size() < static_cast<qsizetype>(MagicSize) || std::memcmp(all.constData(), ReportFileMagic, MagicSize) != 0)
        throw EReportError("O arquivo " + path + " não é um relatório salvo por este programa.");
    // Version and length take four bytes each.
    const qsizetype headSize = static_cast<qsizetype>(MagicSize) + 8;
    if (all.size() < headSize) Damaged(path);
    const std::uint32_t version = GetU32(all, static_cast<qsizetype>(MagicSize));
    if (version > ReportFileVersion)
        throw EReportError("O arquivo " + path +
                           " foi salvo por uma versão mais nova do programa e não pode ser aberto.");
    if (version == 0) Damaged(path);
    const std::uint32_t length = GetU32(all, static_cast<qsizetype>(MagicSize) + 4);
    // The size must match exactly, so both cut-off and extended files are refused. The sum is done
    // in 64 bits because a length near the 32-bit limit would otherwise wrap around.
    if (static_cast<quint64>(all.size()) != static_cast<quint64>(headSize) + length + 4) Damaged(path);
    const QByteArray body = all.mid(headSize, length);
    if (Crc(body) != GetU32(all, headSize + length)) Damaged(path);
    return ReadBody(body, version, path);
}

} // namespace kalvo
