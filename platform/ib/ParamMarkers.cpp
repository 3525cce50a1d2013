#include "platform/db/SqlParamMarkers.h"
#include "platform/ib/IBClientDataSet.h"

namespace kalvo {

// Firebird's own text rules: comments hold no markers, "::" passes through, '$' continues a name.
TPreparedText RewriteParamMarkers(std::string_view sql) {
    static constexpr TParamMarkerSyntax Syntax{.SkipComments = true, .DollarInNames = true};
    TPreparedText result;
    result.Sql = ReplaceParamMarkers(sql, Syntax, result.Names);
    return result;
}

} // namespace kalvo
