#pragma once
// The one scanner for :name parameter markers in SQL text. The platform's TParams.ParseSQL and the
// Firebird client's statement preparation read markers with slightly different rules, which the
// syntax below spells out; quoted literals ('..' or "..", quotes doubled inside) never hold markers
// in either, and an unterminated literal runs to the end of the text.
#include <string>
#include <string_view>
#include <vector>

namespace kalvo {

struct TParamMarkerSyntax {
    bool SkipComments = false;        // markers in -- and /* */ comments are text
    bool QuotedNames = false;         // :"x y" is a marker named x y ("" inside for a quote)
    bool DollarInNames = false;       // '$' is a name character, as in Firebird's system names
    bool CollapseDoubleColon = false; // "::" is written as one ':' instead of being kept
};

// The text with every marker replaced by '?'; the marker names are appended to `names` in order.
// A colon that starts no marker is plain text. Names are letters, digits, '_' and the bytes of
// multi-byte UTF-8 characters.
std::string ReplaceParamMarkers(std::string_view sql, const TParamMarkerSyntax& syntax,
                                std::vector<std::string>& names);

// The end of the quoted run whose opening quote is at `open`: just past its closing quote (a doubled
// quote stays inside), or the end of the text when the run is never closed.
std::size_t QuotedRunEnd(std::string_view sql, std::size_t open);

} // namespace kalvo
