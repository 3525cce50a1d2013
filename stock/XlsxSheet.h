#pragma once
// A one-sheet XLSX workbook written row by row straight into its ZIP archive, so a sheet of any
// length costs the memory of one row. Everything a reader parses as a number (cell values, column
// widths) is written by XlsxNumber, which never looks at the C library's locale: a program whose
// locale writes decimal commas still writes "62.42".
#include <string>
#include <string_view>
#include <vector>

#include "stock/ZipWriter.h"

namespace kalvo {

enum class TXlsxStyle { Plain = 0, Bold = 1, Money = 2, BoldMoney = 3 }; // money: "#,##0.00"

// The shortest text that reads back as exactly `value`, with a point: "62.42", "-5", "1e+300".
std::string XlsxNumber(double value);
// "A", "B", ... "Z", "AA": the letters of a 0-based column.
std::string XlsxColumnName(int column);

struct TXlsxSheetLayout {
    std::string Name;            // the sheet's tab
    std::vector<double> Widths;  // per column, in characters of the default font
    bool FreezeFirstRow = false; // the title row stays on screen while the rows scroll
    int FilterRows = -1;         // a filter over the title row and this many rows below it; -1: none
};

class TXlsxSheet {
public:
    // Creates the workbook at `path` and writes everything before the first row.
    TXlsxSheet(const std::string& path, TXlsxSheetLayout layout);

    // Rows go in order, each cell in column order; a row may be left out (a blank row).
    void BeginRow(int row);                                                      // 0-based
    void Number(int column, double value, TXlsxStyle style = TXlsxStyle::Plain); // NaN or infinity: no cell
    void Text(int column, std::string_view utf8, TXlsxStyle style = TXlsxStyle::Plain);
    void EndRow();

    // Writes the rest of the workbook and closes the file.
    void Finish();

private:
    void CellStart(int column, TXlsxStyle style, const char* type);

    TZipWriter FZip;
    TXlsxSheetLayout FLayout;
    std::string FRow; // the row being written
    int FRowIndex = -1;
};

} // namespace kalvo
