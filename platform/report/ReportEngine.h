#pragma once
// Pagination: runs a template over its datasets once and appends the resulting pages to a
// prepared report. Page 1 starts with the report title; every page starts with the page headers and
// ends with the page footers at its bottom edge; a band that does not fit above the footers moves to
// a new page.
#include <vector>

#include "platform/app/DateTime.h"
#include "platform/app/FormatSettings.h"
#include "platform/report/PreparedReport.h"
#include "platform/report/ReportDataSet.h"
#include "platform/report/ReportTemplate.h"

namespace kalvo {

class TReportEngine {
public:
    TReportEngine(const TReportTemplate& report, std::vector<const IReportDataSet*> dataSets, const TFormatSettings& fs,
                  TDateTime preparedAt);

    // Appends the pages to `out` (its earlier pages stay). EReportError for a template that cannot run;
    // `out` is left as it was then.
    void Prepare(TPreparedReport& out) const;

private:
    const TReportTemplate& FTemplate;
    std::vector<const IReportDataSet*> FDataSets;
    TFormatSettings FFormat;
    TDateTime FPreparedAt;
};

} // namespace kalvo
