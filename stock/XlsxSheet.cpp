/*
 * Builds the XML of a one-sheet workbook and streams it into a ZIP writer. The constructor writes
 * the small fixed parts and opens the sheet's part up to the start of its row data. BeginRow, the
 * cell methods and EndRow then assemble one row at a time in FRow and pass it on, and Finish
 * closes the row data, adds the filter and ends the archive. The sheet's part stays open in FZip
 * from the constructor to Finish, so the calls must come in that order. Cell text is stored inside
 * the cells, so no string table has to be collected.
 */
#include "stock/XlsxSheet.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace kalvo {

namespace {

constexpr const char* XmlHead = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr const char* MainNamespace = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr const char* RelationNamespace = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr const char* PackageRelations = "http://schemas.openxmlformats.org/package/2006/relationships";

// The part names here must match those the constructor gives to FZip.Begin, with a leading slash
// added.
const std::string ContentTypes =
    std::string(XmlHead) +
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/xl/workbook.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
    "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
    "<Override PartName=\"/xl/styles.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
    "</Types>";

// A reader starts here to find the workbook, and goes on through WorkbookRelations to the sheet
// and the styles.
const std::string RootRelations = std::string(XmlHead) + "<Relationships xmlns=\"" + PackageRelations +
                                  "\"><Relationship Id=\"rId1\" Type=\"" + RelationNamespace +
                                  "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";

// WorkbookXml refers to the sheet by the "rId1" given here, so the two must change together. The
// targets are relative to the xl folder.
const std::string WorkbookRelations =
    std::string(XmlHead) + "<Relationships xmlns=\"" + PackageRelations + "\"><Relationship Id=\"rId1\" Type=\"" +
    RelationNamespace + "/worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" Type=\"" +
    RelationNamespace + "/styles\" Target=\"styles.xml\"/></Relationships>";

// The four cell styles of TXlsxStyle, in its order; number format 4 is the built-in "#,##0.00".
const std::string Styles =
    std::string(XmlHead) + "<styleSheet xmlns=\"" + MainNamespace +
    "\"><fonts count=\"2\"><font><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font>"
    "<font><b/><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font></fonts>"
    "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
    "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
    "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
    "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
    "<cellXfs count=\"4\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
    "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyFont=\"1\"/>"
    "<xf numFmtId=\"4\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>"
    "<xf numFmtId=\"4\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyFont=\"1\" "
    "applyNumberFormat=\"1\"/></cellXfs>"
    "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles></styleSheet>";

// Serves element text and attribute values alike, which is why the double quote is replaced too.
// Bytes of multi-byte UTF-8 characters pass unchanged: the unsigned comparison below keeps them
// from counting as control characters.
void AppendEscaped(std::string& out, std::string_view text) {
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') {
                // XML cannot hold other control characters; spreadsheets read this form back as them.
                static const char digits[] = "0123456789ABCDEF";
                // The code as four hexadecimal digits, the first two always 00: 0x1F becomes
                // "_x001F_".
                out += "_x00";
                out += digits[(c >> 4) & 0xF];
                out += digits[c & 0xF];
                out += '_';
            } else {
                out += c;
            }
        }
    }
}

// Needs at least one column, which HasFilter checks for its caller. Three columns and 10 filter
// rows give "A1:C11", the extra row being the title.
std::string FilterRange(const TXlsxSheetLayout& layout) {
    const int columns = static_cast<int>(layout.Widths.size());
    return "A1:" + XlsxColumnName(columns - 1) + std::to_string(layout.FilterRows + 1);
}

// Zero rows still give a filter, over the title row alone. The workbook and the sheet's tail both
// ask here, so the hidden name and the autoFilter element appear together or not at all.
bool HasFilter(const TXlsxSheetLayout& layout) { return layout.FilterRows >= 0 && !layout.Widths.empty(); }

std::string WorkbookXml(const TXlsxSheetLayout& layout) {
    std::string xml = std::string(XmlHead) + "<workbook xmlns=\"" + MainNamespace + "\" xmlns:r=\"" +
                      RelationNamespace + "\"><bookViews><workbookView/></bookViews><sheets><sheet name=\"";
    AppendEscaped(xml, layout.Name);
    xml += "\" sheetId=\"1\" r:id=\"rId1\"/></sheets>";
    if (HasFilter(layout)) {
        // The filter's range as a hidden name, where spreadsheet programs look for it.
        const std::string last = XlsxColumnName(static_cast<int>(layout.Widths.size()) - 1);
        // localSheetId is the sheet's 0-based position, unlike the sheetId of 1 above.
        xml += "<definedNames><definedName name=\"_xlnm._FilterDatabase\" localSheetId=\"0\" hidden=\"1\">'";
        std::string quoted;
        // Inside a quoted sheet name an apostrophe is doubled: a sheet named D'Oeste is referred
        // to as 'D''Oeste'!$A$1:$C$11. This comes before the XML escaping, which leaves
        // apostrophes alone.
        for (const char c : layout.Name) quoted += c == '\'' ? std::string("''") : std::string(1, c);
        AppendEscaped(xml, quoted);
        xml += "'!$A$1:$" + last + "$" + std::to_string(layout.FilterRows + 1) + "</definedName></definedNames>";
    }
    return xml + "</workbook>";
}

// Ends with sheetData still open; the rows go inside it and SheetTail closes it.
std::string SheetHead(const TXlsxSheetLayout& layout) {
    std::string xml = std::string(XmlHead) + "<worksheet xmlns=\"" + MainNamespace + "\" xmlns:r=\"" +
                      RelationNamespace + "\"><sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\">";
    if (layout.FreezeFirstRow)
        xml += "<pane ySplit=\"1\" topLeftCell=\"A2\" activePane=\"bottomLeft\" state=\"frozen\"/>"
               "<selection pane=\"bottomLeft\" activeCell=\"A2\" sqref=\"A2\"/>";
    xml += "</sheetView></sheetViews><sheetFormatPr defaultRowHeight=\"15\"/>";
    if (!layout.Widths.empty()) {
        xml += "<cols>";
        for (std::size_t c = 0; c < layout.Widths.size(); ++c) {
            // Column numbers count from 1 in this element, and min equal to max makes it cover a
            // single column: Widths[2] is written for column 3.
            const std::string n = std::to_string(c + 1);
            xml += "<col min=\"" + n + "\" max=\"" + n + "\" width=\"" + XlsxNumber(layout.Widths[c]) +
                   "\" customWidth=\"1\"/>";
        }
        xml += "</cols>";
    }
    return xml + "<sheetData>";
}

// The format fixes the order of these elements: autoFilter comes after the row data and before the
// margins.
std::string SheetTail(const TXlsxSheetLayout& layout) {
    std::string xml = "</sheetData>";
    if (HasFilter(layout)) xml += "<autoFilter ref=\"" + FilterRange(layout) + "\"/>";
    return xml + "<pageMargins left=\"" + XlsxNumber(0.7) + "\" right=\"" + XlsxNumber(0.7) + "\" top=\"" +
           XlsxNumber(0.75) + "\" bottom=\"" + XlsxNumber(0.75) + "\" header=\"" + XlsxNumber(0.3) + "\" footer=\"" +
           XlsxNumber(0.3) + "\"/></worksheet>";
}

} // namespace

std::string XlsxNumber(double value) {
    // Without a precision to_chars gives the shortest exact form, at most 24 characters for a
    // double, so the buffer has room to spare.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (result.ec != std::errc()) return "0";
    return std::string(buffer, result.ptr);
}

// Letters count from 1 to 26 with no zero, hence the n - 1 in both steps. Column 27 starts with n
// = 28: 27 % 26 gives 'B', then n becomes 1 and gives 'A' in front, so "AB". Column 25 gives "Z"
// and stops, as 25 / 26 is 0.
std::string XlsxColumnName(int column) {
    std::string name;
    for (int n = column + 1; n > 0; n = (n - 1) / 26) name.insert(name.begin(), static_cast<char>('A' + (n - 1) % 26));
    return name;
}

// `layout` has been moved from by the time the body runs, so the body reads FLayout. Each Begin
// ends the part before it; the last one is left open for the rows.
TXlsxSheet::TXlsxSheet(const std::string& path, TXlsxSheetLayout layout) : FZip(path), FLayout(std::move(layout)) {
    FZip.Begin("[Content_Types].xml");
    FZip.Write(ContentTypes);
    FZip.Begin("_rels/.rels");
    FZip.Write(RootRelations);
    FZip.Begin("xl/workbook.xml");
    FZip.Write(WorkbookXml(FLayout));
    FZip.Begin("xl/_rels/workbook.xml.rels");
    FZip.Write(WorkbookRelations);
    FZip.Begin("xl/styles.xml");
    FZip.Write(Styles);
    FZip.Begin("xl/worksheets/sheet1.xml");
    FZip.Write(SheetHead(FLayout));
}

// Replaces whatever FRow held, so a row that was not passed on by EndRow is dropped.
void TXlsxSheet::BeginRow(int row) {
    FRowIndex = row;
    FRow = "<row r=\"" + std::to_string(row + 1) + "\">";
}

// Leaves the cell open for the caller to add its value and the closing tag. The style's number is
// its position in the cellXfs list of Styles, so the enum and that list must keep the same order;
// Plain is position 0, the default, and is left out. Column 2 of row 4 in Money gives <c r="C5"
// s="2">.
void TXlsxSheet::CellStart(int column, TXlsxStyle style, const char* type) {
    FRow += "<c r=\"" + XlsxColumnName(column) + std::to_string(FRowIndex + 1) + "\"";
    if (style != TXlsxStyle::Plain) FRow += " s=\"" + std::to_string(static_cast<int>(style)) + "\"";
    if (type) FRow += std::string(" t=\"") + type + "\"";
    FRow += '>';
}

void TXlsxSheet::Number(int column, double value, TXlsxStyle style) {
    // Tested before CellStart, so that no half-written cell is left in the row; to_chars would
    // write "nan" or "inf", which a numeric cell cannot hold.
    if (!std::isfinite(value)) return;
    CellStart(column, style, nullptr);
    FRow += "<v>" + XlsxNumber(value) + "</v></c>";
}

void TXlsxSheet::Text(int column, std::string_view utf8, TXlsxStyle style) {
    CellStart(column, style, "inlineStr");
    // Without the preserve mark a reader may drop blanks at either end of the text.
    FRow += "<is><t xml:space=\"preserve\">";
    AppendEscaped(FRow, utf8);
    FRow += "</t></is></c>";
}

void TXlsxSheet::EndRow() {
    FRow += "</row>";
    FZip.Write(FRow);
}

// With no rows written, the sheet still gets a valid, empty sheetData. No row may follow, since
// the archive is closed here.
void TXlsxSheet::Finish() {
    FZip.Write(SheetTail(FLayout));
    FZip.Finish();
}

} // namespace kalvo
