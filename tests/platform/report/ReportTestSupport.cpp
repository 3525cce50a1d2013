/*
 * Prepares small reports and reads finished PDF files back by running command-line tools and
 * parsing what they print. PdfText and PdfInfo build a command for RunCommand, and PdfPageCount
 * takes its number from PdfInfo. A tool that fails shows up as empty text or a count of -1, not as
 * an exception.
 */
#include "ReportTestSupport.h"

#include <cstdio>
#include <memory>
#include <sstream>

#include "platform/app/DateTime.h"
#include "platform/app/FormatSettings.h"
#include "platform/report/ReportEngine.h"

namespace kalvo::test {

TPreparedReport PrepareTitleBand(std::vector<TReportMemo> memos, double bandHeight) {
    TReportTemplate t;
    TReportBand band;
    band.Kind = TBandKind::ReportTitle;
    band.Name = "Title";
    band.Height = bandHeight;
    band.Memos = std::move(memos);
    t.Bands.push_back(band);
    TRowsDataSet ds("ds", {});
    TPreparedReport out;
    TReportEngine(t, {&ds}, TFormatSettings::PtBR(), Now()).Prepare(out);
    return out;
}

std::string RunCommand(const std::string& command) {
    std::string out;
    // pclose waits for the command to end, so a file it writes is complete when RunCommand
    // returns. Its exit status is dropped.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return out;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0) out.append(buffer, n);
    return out;
}

std::string PdfText(const std::string& pdfPath, int page) {
    std::string cmd = "pdftotext -layout -enc UTF-8 ";
    if (page > 0) cmd += "-f " + std::to_string(page) + " -l " + std::to_string(page) + " ";
    return RunCommand(cmd + "'" + pdfPath + "' - 2>/dev/null");
}

std::string PdfInfo(const std::string& pdfPath, const std::string& key) {
    std::istringstream lines(RunCommand("pdfinfo '" + pdfPath + "' 2>/dev/null"));
    std::string line;
    while (std::getline(lines, line)) {
        // Matches only at the start of the line, so a key inside another field's value is not
        // taken.
        if (line.rfind(key + ":", 0) == 0) {
            std::string v = line.substr(key.size() + 1);
            const auto b = v.find_first_not_of(' ');
            return b == std::string::npos ? std::string() : v.substr(b);
        }
    }
    return {};
}

int PdfPageCount(const std::string& pdfPath) {
    const std::string pages = PdfInfo(pdfPath, "Pages");
    return pages.empty() ? -1 : std::stoi(pages);
}

int CountOf(const std::string& text, const std::string& needle) {
    int n = 0;
    // Continues after the whole match, so overlapping matches count once: "aa" is found twice in
    // "aaaa".
    for (auto pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + needle.size())) ++n;
    return n;
}

} // namespace kalvo::test
