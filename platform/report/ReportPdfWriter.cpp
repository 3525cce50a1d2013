/*
 * Writes prepared pages as a PDF, object by object. WriteReportPdf fixes the object numbers,
 * PageContent turns a page into drawing operators, and TPdfFile writes the objects and notes their
 * byte offsets for the closing table. Objects 1 to 4 are the catalogue, page tree, document
 * information and shared font resources; the fonts follow from 5, then two objects for each page.
 * Content is built in batches by several lanes sharing the report and the layout, while the
 * calling thread alone writes the file. A failure or a stop by the caller removes the file.
 */
#include "platform/report/ReportPdfWriter.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "platform/app/DateTime.h"
#include "platform/report/ReportErrors.h"
#include "platform/report/ReportPdfShapes.h"
#include "platform/report/ReportTextLayout.h"

namespace kalvo {

namespace {

constexpr double PtPerMm = 72.0 / 25.4;
// Frame widths come in pixels of 96 to the inch, so a width of 1 is 0.75 pt.
constexpr double PtPerScreenPixel = 72.0 / 96.0;

// Appends PDF tokens to a string it refers to but does not own, so PageContent can also push
// characters onto that string directly between two writes. It adds no separators; callers write
// the spaces.
class TOut {
public:
    explicit TOut(std::string& s) : FS(s) {}
    TOut& operator<<(std::string_view v) {
        FS.append(v);
        return *this;
    }
    TOut& operator<<(char c) {
        FS.push_back(c);
        return *this;
    }
    TOut& operator<<(int v) {
        char buf[16];
        auto r = std::to_chars(buf, buf + sizeof buf, v);
        FS.append(buf, r.ptr);
        return *this;
    }
    // Coordinates to a thousandth of a point, trailing zeros dropped.
    TOut& operator<<(double v) {
        char buf[32];
        auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 3);
        char* end = r.ptr;
        while (end > buf && end[-1] == '0') --end;
        if (end > buf && end[-1] == '.') --end;
        // "-0.000" has been trimmed to "-0" here and is written as "0".
        if (end == buf + 2 && buf[0] == '-' && buf[1] == '0') {
            buf[0] = '0';
            end = buf + 1;
        }
        FS.append(buf, end);
        return *this;
    }

private:
    std::string& FS;
};

// Writes the three colour bytes as fractions of 1 before the operator: 0xFF8000 with "rg" gives "1
// 0.502 0 rg".
void Color(TOut& o, std::uint32_t rgb, const char* op) {
    o << ((rgb >> 16) & 0xFF) / 255.0 << ' ' << ((rgb >> 8) & 0xFF) / 255.0 << ' ' << (rgb & 0xFF) / 255.0 << ' ' << op
      << '\n';
}

// Builds one page's content: the shapes first, then each item in order as its background, text and
// frame lines, so later items paint over earlier ones. Its state is kept in locals, which lets
// several pages be built at once.
std::string PageContent(const TPreparedReport& report, const TPreparedPage& page, const TReportTextLayout& layout) {
    std::string s;
    s.reserve(page.Items.size() * 64);
    TOut o(s);
    const std::vector<TTextPlacement> placements = layout.Place(page);
    const double paperHeight = page.PaperHeight * PtPerMm;
    std::uint32_t fill = 0x000000; // PDF's initial fill colour is black
    WritePdfShapes(s, page.Shapes, page.PaperHeight);
    // WritePdfShapes leaves its own fill colour behind; stating black again makes `fill` true for
    // the items.
    if (!page.Shapes.empty()) Color(o, fill, "rg");
    for (std::size_t i = 0; i < page.Items.size(); ++i) {
        const TPreparedItem& item = page.Items[i];
        const TTextPlacement& place = placements[i];
        const TPreparedMemo& memo = report.Memos[item.Memo];
        const double left = (item.BandLeft + memo.Left) * PtPerMm;
        const double top = (item.BandTop + memo.Top) * PtPerMm;
        const double width = memo.Width * PtPerMm, height = memo.Height * PtPerMm;
        // Writes a colour only when it differs from the last one, so a page of black text carries
        // no colour operators. A fill change in this loop that went round it would leave `fill`
        // wrong for the items after.
        auto setFill = [&](std::uint32_t rgb) {
            if (rgb != fill) Color(o, rgb, "rg");
            fill = rgb;
        };
        // Takes the top edge measured downward and gives PDF the bottom edge measured upward: on a
        // page 842 pt high, a box at 100 and 20 high starts at 722.
        auto rect = [&](double x, double yTop, double w, double h) {
            o << x << ' ' << paperHeight - yTop - h << ' ' << w << ' ' << h << " re";
        };
        if (memo.FillColor) {
            setFill(*memo.FillColor);
            rect(left, top, width, height);
            o << " f\n";
        }
        if (place.Length > 0) {
            setFill(memo.Font.Color);
            // Font names count from 1: face 0 is /F1, as the resource dictionary in WriteReportPdf
            // names it.
            o << "BT /F" << layout.FaceIndexOf(item.Memo) + 1 << ' ' << place.Size << " Tf " << place.X * PtPerMm << ' '
              << paperHeight - place.Baseline * PtPerMm << " Td (";
            for (const QChar c : QStringView(item.Text).left(place.Length)) {
                const unsigned char b = ToWinAnsi(c.unicode());
                // Control codes are dropped; brackets and backslashes are escaped below, since
                // they have a meaning of their own inside a PDF literal string.
                if (b < 0x20) continue;
                if (b == '(' || b == ')' || b == '\\') s.push_back('\\');
                s.push_back(static_cast<char>(b));
            }
            o << ") Tj ET\n";
        }
        // With AutoWidth the frame reaches around the printed text and its gap on both sides, but
        // does not get narrower than the memo itself.
        const double frameWidth =
            memo.AutoWidth && place.Length > 0 ? std::max(width, (place.Width + 2 * MemoGapX) * PtPerMm) : width;
        if (memo.Frame.TopWidth > 0 || memo.Frame.BottomWidth > 0) setFill(memo.Frame.Color);
        if (memo.Frame.TopWidth > 0) {
            const double w = memo.Frame.TopWidth * PtPerScreenPixel;
            // The line is a filled rectangle centred on the memo's edge: 2 pixels make 1.5 pt, of
            // which 0.75 lies above the top.
            rect(left, top - w / 2, frameWidth, w);
            o << " f\n";
        }
        if (memo.Frame.BottomWidth > 0) {
            const double w = memo.Frame.BottomWidth * PtPerScreenPixel;
            rect(left, top + height - w / 2, frameWidth, w);
            o << " f\n";
        }
    }
    return s;
}

std::string Deflate(const std::string& data) {
    // compressBound gives the largest size the result can take; compress2 puts the real size in
    // its place, and the string is cut to that below.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                  static_cast<uLong>(data.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
        throw EReportError("Falha ao comprimir a página do PDF");
    out.resize(size);
    return out;
}

// A PDF text string: literal for printable ASCII, UTF-16BE with its byte-order mark otherwise.
std::string PdfString(const std::string& utf8) {
    const QString text = QString::fromStdString(utf8);
    // One character outside 0x20 to 0x7E, a line break included, sends the whole text to the hex
    // form.
    bool ascii = true;
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() > 0x7E) ascii = false;
    std::string out;
    if (ascii) {
        out = "(";
        for (const QChar c : text) {
            const char ch = static_cast<char>(c.unicode());
            if (ch == '(' || ch == ')' || ch == '\\') out.push_back('\\');
            out.push_back(ch);
        }
        return out + ")";
    }
    static const char* const Hex = "0123456789ABCDEF";
    // Four digits for each UTF-16 unit: "ç" alone gives <FEFF00E7>, and a character beyond 16 bits
    // goes out as its two surrogates.
    out = "<FEFF";
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        for (int shift : {12, 8, 4, 0}) out.push_back(Hex[(u >> shift) & 0xF]);
    }
    return out + ">";
}

// Each part is padded with zeros, so month 3 is written 03. No offset from UTC is stated.
std::string PdfDate(TDateTime t) {
    const TDateParts d = DecodeDate(t);
    const TTimeParts h = DecodeTime(t);
    char buf[32];
    std::snprintf(buf, sizeof buf, "(D:%04d%02d%02d%02d%02d%02d)", d.Year, d.Month, d.Day, h.Hour, h.Minute, h.Second);
    return buf;
}

struct TFileCloser {
    void operator()(std::FILE* f) const {
        if (f != nullptr) std::fclose(f);
    }
};

// Owns the output file and counts the bytes written, because the table at the end must give the
// position of each object. Finish comes after the last object; Discard closes and removes the file
// instead.
class TPdfFile {
public:
    explicit TPdfFile(const std::string& path) : FPath(path), FFile(std::fopen(path.c_str(), "wb")) {
        if (!FFile) throw EReportError("Não foi possível gravar o arquivo " + path);
    }
    void Write(std::string_view data) {
        if (std::fwrite(data.data(), 1, data.size(), FFile.get()) != data.size())
            throw EReportError("Falha ao gravar o arquivo " + FPath);
        // The offsets rest on this count, so output has to go through Write.
        FOffset += data.size();
    }
    void BeginObject(int number) {
        if (static_cast<std::size_t>(number) >= FOffsets.size())
            FOffsets.resize(static_cast<std::size_t>(number) + 1, 0);
        // Taken before the header is written, because the table must point at the object's number.
        FOffsets[static_cast<std::size_t>(number)] = FOffset;
        Write(std::to_string(number) + " 0 obj\n");
    }
    void Object(int number, const std::string& body) {
        BeginObject(number);
        Write(body);
        Write("\nendobj\n");
    }
    // Expects each number from 1 up to the highest to have been written, as it lists an offset for
    // all of them.
    void Finish(int infoObject) {
        const std::size_t xref = FOffset;
        std::string table = "xref\n0 " + std::to_string(FOffsets.size()) + "\n0000000000 65535 f \n";
        char line[24];
        for (std::size_t i = 1; i < FOffsets.size(); ++i) {
            // An entry must be exactly 20 bytes, the space and newline at its end included,
            // because readers find entries by multiplying.
            std::snprintf(line, sizeof line, "%010zu 00000 n \n", FOffsets[i]);
            table += line;
        }
        table += "trailer\n<< /Size " + std::to_string(FOffsets.size()) + " /Root 1 0 R /Info " +
                 std::to_string(infoObject) + " 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
        Write(table);
        // Buffered data may fail to reach the disk only on closing, so the result is checked here.
        // release() keeps the deleter from closing the handle a second time.
        if (std::fclose(FFile.release()) != 0) throw EReportError("Falha ao gravar o arquivo " + FPath);
    }
    void Discard() {
        // Closed before removal, since Windows does not delete a file held open this way. After
        // Finish the handle is already gone and only the removal is left.
        FFile.reset();
        std::remove(FPath.c_str());
    }

private:
    std::string FPath;
    std::unique_ptr<std::FILE, TFileCloser> FFile;
    std::size_t FOffset = 0;
    std::vector<std::size_t> FOffsets;
};

} // namespace

// `progress` runs on the calling thread after each page is written; a false from it discards the
// file even on the last page.
bool WriteReportPdf(const TPreparedReport& report, const std::string& path, const TPdfWriteOptions& options,
                    const std::function<bool(int, int)>& progress) {
    const TReportTextLayout layout(report);
    const int pages = report.PageCount();
    const int fontBase = 5;
    // With 3 faces the fonts are objects 5 to 7 and page i is object 8 + 2i, its stream the next
    // number. Knowing this beforehand lets the page tree be written before the pages.
    const int pageBase = fontBase + static_cast<int>(layout.Faces().size());

    // Opened outside the try block, so a path that cannot be opened throws without anything being
    // removed.
    TPdfFile file(path);
    try {
        // The four bytes above 127 mark the file as binary for tools that judge by its start.
        file.Write("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
        file.Object(1, std::string("<< /Type /Catalog /Pages 2 0 R") +
                           (options.PrintScaling ? "" : " /ViewerPreferences << /PrintScaling /None >>") + " >>");
        std::string kids;
        for (int i = 0; i < pages; ++i) kids += std::to_string(pageBase + 2 * i) + " 0 R ";
        file.Object(2, "<< /Type /Pages /Kids [ " + kids + "] /Count " + std::to_string(pages) + " >>");
        file.Object(3, "<< /Title " + PdfString(options.Title) + " /Creator " + PdfString(options.Creator) +
                           " /Producer (Kalvo) /CreationDate " + PdfDate(Now()) + " >>");
        std::string fonts = "<< /Font << ";
        const auto& faces = layout.Faces();
        for (std::size_t i = 0; i < faces.size(); ++i)
            fonts += "/F" + std::to_string(i + 1) + " " + std::to_string(fontBase + static_cast<int>(i)) + " 0 R ";
        file.Object(4, fonts + ">> >>");
        for (std::size_t i = 0; i < faces.size(); ++i)
            file.Object(fontBase + static_cast<int>(i), "<< /Type /Font /Subtype /Type1 /BaseFont /" +
                                                            faces[i].PdfName + " /Encoding /WinAnsiEncoding >>");

        // hardware_concurrency() may return 0 when it cannot tell; the clamp makes that 1.
        int threads = options.Threads > 0 ? options.Threads
                                          : static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
        // Bounds the finished streams held in memory: with 4 threads, 32 pages at a time.
        const int batch = threads * 8;
        std::vector<std::string> streams;
        for (int first = 0; first < pages; first += batch) {
            const int count = std::min(batch, pages - first);
            streams.assign(static_cast<std::size_t>(count), {});
            // With 4 threads, lane 1 takes pages 1, 5, 9 and so on of the batch. Each lane fills
            // its own slots of `streams`, so no lock is needed.
            auto work = [&](int lane) {
                for (int i = lane; i < count; i += threads) {
                    std::string content =
                        PageContent(report, report.Pages[static_cast<std::size_t>(first + i)], layout);
                    streams[static_cast<std::size_t>(i)] = options.Compressed ? Deflate(content) : std::move(content);
                }
            };
            std::vector<std::future<void>> lanes;
            // Lane 0 runs on this thread, and a short batch starts no more lanes than it has
            // pages.
            for (int lane = 1; lane < std::min(threads, count); ++lane)
                lanes.push_back(std::async(std::launch::async, work, lane));
            work(0);
            // get() passes on an exception thrown in a lane. If this thread leaves early, the
            // futures from std::async wait on destruction, so the locals the lanes use outlive
            // them.
            for (auto& lane : lanes) lane.get();

            for (int i = 0; i < count; ++i) {
                const TPreparedPage& page = report.Pages[static_cast<std::size_t>(first + i)];
                const int number = pageBase + 2 * (first + i);
                std::string box;
                TOut(box) << page.PaperWidth * PtPerMm << ' ' << page.PaperHeight * PtPerMm;
                file.Object(number, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + box +
                                        "] /Resources 4 0 R /Contents " + std::to_string(number + 1) + " 0 R >>");
                const std::string& stream = streams[static_cast<std::size_t>(i)];
                file.BeginObject(number + 1);
                // The length covers the stream's bytes alone, not the newline written before
                // "endstream".
                file.Write("<< /Length " + std::to_string(stream.size()) +
                           (options.Compressed ? " /Filter /FlateDecode" : "") + " >>\nstream\n");
                file.Write(stream);
                file.Write("\nendstream\nendobj\n");
                if (progress && !progress(first + i + 1, pages)) {
                    file.Discard();
                    return false;
                }
            }
        }
        file.Finish(3);
    } catch (...) {
        file.Discard();
        throw;
    }
    return true;
}

} // namespace kalvo
