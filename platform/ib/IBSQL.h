#pragma once
// TIBSQL: one prepared statement on a database and a transaction (both must outlive it). The
// client dataset runs its statements through it; tools use it for prepared, repeated inserts.
// Markers (:name) are rewritten to ? at Prepare; parameters are set by index in marker order.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/DataTable.h"
#include "platform/db/FieldTypes.h"

namespace kalvo {

class TCancelFlag;
class TIBDatabase;
class TIBTransaction;

class TIBSQL {
public:
    TIBSQL(TIBDatabase& database, TIBTransaction& transaction);
    ~TIBSQL(); // frees the statement handle
    TIBSQL(const TIBSQL&) = delete;
    TIBSQL& operator=(const TIBSQL&) = delete;

    // Prepares the statement; the database must be attached and the transaction running.
    void Prepare(std::string_view sql);
    int ParamCount() const;
    // `type` chooses between date, time and date-time for a TDateTime value; otherwise the
    // value's own kind decides. A null value binds SQL NULL.
    void SetParam(int index, const TValue& value, TFieldType type = TFieldType::ftUnknown);

    // True when the statement returns rows (a select, or a procedure with outputs).
    bool HasResultSet() const;
    // Field definitions of the result (empty for other statements).
    const TFieldDefs& ResultFields() const;

    // Runs the statement with the parameters set; a select leaves a cursor open for Fetch.
    void Execute();
    // Appends every remaining row to `table`, which must have ResultFields().
    void FetchAll(TDataTable& table);
    // Rows changed by the last Execute (insert, update, delete).
    long RowsAffected() const;

    // With a flag, Execute and FetchAll run on a worker thread while this thread gives the message
    // loop its turns; raising the flag cancels the Firebird operation (fb_cancel_operation) and the
    // call ends in ECancelled. Not owned; null (the default) blocks in the call.
    void SetCancelFlag(const TCancelFlag* flag);

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};

} // namespace kalvo
