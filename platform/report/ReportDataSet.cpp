/*
 * Lets a report read a client dataset's view by row and field index, passing calls through to it.
 */
#include "platform/report/ReportDataSet.h"

#include "platform/db/ClientDataSet.h"

namespace kalvo {

TReportDBDataSet::TReportDBDataSet(std::string userName, TClientDataSet* dataSet)
    : FUserName(std::move(userName)), FDataSet(dataSet) {}

int TReportDBDataSet::RecordCount() const {
    if (FDataSet == nullptr || !FDataSet->Active()) return 0;
    return FDataSet->RecordCount();
}

int TReportDBDataSet::FieldIndex(std::string_view fieldName) const {
    if (FDataSet == nullptr) return -1;
    return FDataSet->FindFieldIndex(fieldName);
}

// Needs a dataset and a valid row; RecordCount gives 0 without a dataset, so loops bounded by it
// stay clear.
TValue TReportDBDataSet::Value(int row, int field) const { return FDataSet->ViewValue(row, field); }

} // namespace kalvo
