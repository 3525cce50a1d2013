#pragma once
// Shared pieces of the report tests: a dataset held in vectors, a report of one title band, PDF text
// extraction through poppler's command-line tools, and a private temporary folder.
#include <string>
#include <vector>

#include <QTemporaryDir>

#include "platform/report/PreparedReport.h"
#include "platform/report/ReportDataSet.h"
#include "platform/report/ReportTemplate.h"

namespace kalvo::test {

class TRowsDataSet : public IReportDataSet {
public:
    TRowsDataSet(std::string userName, std::vector<std::string> fields)
        : FName(std::move(userName)), FFields(std::move(fields)) {}
    std::vector<std::vector<TValue>> Rows;

    const std::string& UserName() const override { return FName; }
    int RecordCount() const override { return static_cast<int>(Rows.size()); }
    int FieldIndex(std::string_view name) const override {
        for (std::size_t i = 0; i < FFields.size(); ++i)
            if (FFields[i] == name) return static_cast<int>(i);
        return -1;
    }
    TValue Value(int row, int field) const override {
        return Rows.at(static_cast<std::size_t>(row)).at(static_cast<std::size_t>(field));
    }

private:
    std::string FName;
    std::vector<std::string> FFields;
};

// `memos` in the title band ("Title", `bandHeight` mm) of an otherwise empty report, prepared with
// pt_BR settings over an empty dataset.
TPreparedReport PrepareTitleBand(std::vector<TReportMemo> memos, double bandHeight = 20);

// Output of a command (stdout); empty when it failed to start.
std::string RunCommand(const std::string& command);
// pdftotext -layout of the whole file, or of one page (1-based) when `page` > 0.
std::string PdfText(const std::string& pdfPath, int page = 0);
int PdfPageCount(const std::string& pdfPath);
// A field of pdfinfo ("Title", "Creator", ...), trimmed.
std::string PdfInfo(const std::string& pdfPath, const std::string& key);
// Number of times `needle` occurs in `text`.
int CountOf(const std::string& text, const std::string& needle);

} // namespace kalvo::test
