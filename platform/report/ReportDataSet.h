#pragma once
// What a report reads: the rows of one dataset view, by row and field. The report dataset over a
// TClientDataSet reads the view (filter and index applied) from its first row to its last, without
// moving the dataset's cursor.
#include <string>
#include <string_view>

#include "platform/db/FieldTypes.h"

namespace kalvo {

class TClientDataSet;

class IReportDataSet {
public:
    virtual ~IReportDataSet() = default;
    // The name under which a template refers to the dataset ("frxDBDataset1").
    virtual const std::string& UserName() const = 0;
    virtual int RecordCount() const = 0;
    virtual int FieldIndex(std::string_view fieldName) const = 0; // -1 when missing
    virtual TValue Value(int row, int field) const = 0;           // row is 0-based in the view
};

class TReportDBDataSet : public IReportDataSet {
public:
    TReportDBDataSet(std::string userName, TClientDataSet* dataSet);

    const std::string& UserName() const override { return FUserName; }
    TClientDataSet* DataSet() const { return FDataSet; }

    // A closed or missing dataset reads as empty.
    int RecordCount() const override;
    int FieldIndex(std::string_view fieldName) const override;
    TValue Value(int row, int field) const override;

private:
    std::string FUserName;
    TClientDataSet* FDataSet;
};

} // namespace kalvo
