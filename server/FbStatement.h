#pragma once
// One prepared DSQL statement on an attachment and transaction, whose result rows go straight into a
// TDataTable with the field types of the result's columns.
#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/db/DataTable.h"
#include "server/FbAttachment.h"

namespace kalvo {

class TFbStatement {
public:
    // Prepares the UTF-8 text. EFbError for an SQL error.
    TFbStatement(TFbAttachment& attachment, TFbTransaction& transaction, std::string_view sql);
    ~TFbStatement();
    TFbStatement(const TFbStatement&) = delete;
    TFbStatement& operator=(const TFbStatement&) = delete;

    int StatementType() const { return FType; } // isc_info_sql_stmt_*
    // The result's columns: INTEGER ftInteger, BIGINT ftLargeint, DOUBLE ftFloat, VARCHAR ftString with its
    // size in characters, DATE ftDate, TIMESTAMP ftDateTime, and so on.
    const TFieldDefs& FieldDefs() const { return FFields; }

    void Execute();
    // Fetches every row of an executed select. ERequestRefused when there are more than maxRows or
    // the values come to more than maxBytes (blob contents included, so the memory a fetch takes is
    // bounded too); `check` runs every few hundred rows and may throw to stop a fetch that overran its time.
    TDataTable FetchAll(std::size_t maxRows, std::size_t maxBytes, const std::function<void()>& check);
    // The next rows of an executed select into `rows` (emptied first, with FieldDefs()), until the batch
    // holds `batchRows` rows or `batchBytes` bytes of values; false once the result has no more rows.
    // maxRows and maxBytes bound the whole result as for FetchAll, over every batch fetched so far.
    bool FetchBatch(TDataTable& rows, std::size_t batchRows, std::size_t batchBytes, std::size_t maxRows,
                    std::size_t maxBytes, const std::function<void()>& check);
    std::size_t FetchedRows() const { return FFetchedRows; }

private:
    struct TColumn;
    void Describe();
    std::size_t ReadRow(TDataTable& table, std::size_t row); // the row's bytes

    TFbAttachment& FAttachment;
    TFbTransaction& FTransaction;
    isc_stmt_handle FHandle = 0;
    int FType = 0;
    int FInputCount = 0;
    std::vector<char> FOutDa;     // XSQLDA storage
    std::vector<char> FRowBuffer; // the column buffers the fetch writes into
    std::vector<TColumn> FColumns;
    TFieldDefs FFields;
    std::size_t FFetchedRows = 0;
    std::size_t FFetchedBytes = 0;
};

} // namespace kalvo
