#pragma once
// TIBClientDataSet: a client dataset that runs CommandText through the Firebird client and takes
// over the complete result. Each :name marker (outside '...' literals, "..." identifiers and
// comments) becomes a ? placeholder; Params are bound by index in marker order, so two markers of
// one name take two parameters.
//
// Field types of the result: SMALLINT ftSmallint, INTEGER ftInteger, BIGINT ftLargeint, FLOAT/DOUBLE
// ftFloat, NUMERIC/DECIMAL with decimals ftBCD (Size = decimals, exact), CHAR/VARCHAR ftString (size in characters,
// CHAR trimmed of trailing blanks), DATE ftDate, TIME ftTime, TIMESTAMP ftDateTime, BLOB text ftMemo, other BLOB
// ftBlob, BOOLEAN ftBoolean. Text of character set NONE or OCTETS is read as code page 1252.
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/ClientDataSet.h"

namespace kalvo {

class TCancelFlag;
class TIBDatabase;
class TIBTransaction;

class TIBClientDataSet : public TClientDataSet {
public:
    explicit TIBClientDataSet(std::string name = {});
    ~TIBClientDataSet() override;

    TIBDatabase* DBConnection = nullptr;
    TIBTransaction* DBTransaction = nullptr;
    std::string CommandText;
    // Watches Open's run and fetch (see TIBSQL::SetCancelFlag); not owned, may be null.
    const TCancelFlag* CancelFlag = nullptr;

    // Runs CommandText in DBTransaction (started when it is not running), fetches every row and
    // opens with them through SetData, so AfterOpen fires once. Hides TClientDataSet::Open.
    // Raises EDatabaseError for a missing connection/transaction or a statement without a result
    // set, EIBError for what the server refuses; the dataset is left as it was then.
    void Open();

    // Runs CommandText (any statement) with Params; returns the rows it affected.
    long ExecSQL();
};

// The statement text with every :name marker replaced by ?, and the marker names in order.
// '::' is not a marker; markers in '...', "...", -- comments and /* */ comments are left alone.
struct TPreparedText {
    std::string Sql;
    std::vector<std::string> Names;
};
TPreparedText RewriteParamMarkers(std::string_view sql);

} // namespace kalvo
