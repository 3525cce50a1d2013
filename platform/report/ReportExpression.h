#pragma once
// Memo text: literal text with bracketed expressions. A memo's text is compiled once per preparation
// into segments; each print evaluates the segments and applies the memo's display format to every
// expression result.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app/FormatSettings.h"
#include "platform/db/FieldTypes.h"
#include "platform/report/ReportTemplate.h"

namespace kalvo {

class IReportDataSet;

enum class TSegmentKind { Literal, Field, Sum, Date, Time, Page };

struct TMemoSegment {
    TSegmentKind Kind = TSegmentKind::Literal;
    std::string Text;  // Literal: the text; Field/Sum: the dataset's user name
    std::string Field; // Field/Sum
    std::string Band;  // Sum: the band whose prints are summed
};

// EReportError for an unclosed bracket or an expression outside the supported set.
std::vector<TMemoSegment> ParseMemoText(std::string_view text);

// A running sum over the prints of one band. Integers stay integers; a float makes the sum a float.
class TAggregate {
public:
    void Add(const TValue& value, const TFormatSettings& fs);
    TValue Result() const;

private:
    std::int64_t FIntSum = 0;
    double FFloatSum = 0.0;
    bool FIsFloat = false;
};

// The text a plain memo prints for a value: digits for integers, the locale's decimal separator for
// floats, short date and long time for dates, "" for null.
std::string ValueText(const TValue& value, const TFormatSettings& fs);

// Applies a display format. A numeric format turns a value that reads as a number into its formatted
// text (the locale's separators); anything else prints as ValueText. EReportError for a pattern
// that is not of the "%[width][.precision](n|f|d)" form.
std::string FormatValue(const TValue& value, const TDisplayFormat& format, const TFormatSettings& fs);
void CheckDisplayFormat(const TDisplayFormat& format);

} // namespace kalvo
