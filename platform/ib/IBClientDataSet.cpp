/*
 * Opens a dataset from a query, or runs a command, by driving a short-lived TIBSQL built for each
 * call. Both paths check the connection, start the transaction if needed, prepare, bind and
 * execute; Open then fetches everything into a separate table and hands it over at the end.
 * Neither path commits, so the transaction stays running for its owner to finish.
 */
#include "platform/ib/IBClientDataSet.h"

#include "platform/app/Exceptions.h"
#include "platform/ib/IBDatabase.h"
#include "platform/ib/IBSQL.h"
#include "platform/ib/IBTransaction.h"

namespace kalvo {

namespace {

void CheckReady(const TIBClientDataSet& dataSet) {
    const std::string prefix = dataSet.Name.empty() ? std::string{} : dataSet.Name + ": ";
    if (!dataSet.DBConnection) throw EDatabaseError(prefix + "Banco de dados não atribuído");
    if (!dataSet.DBTransaction) throw EDatabaseError(prefix + "Transação não atribuída");
    if (!dataSet.DBConnection->HandleIsAttached()) throw EDatabaseError(prefix + "Banco de dados não conectado");
}

// Starts the transaction when it is not running, as the platform's datasets do on open.
void EnsureTransaction(TIBClientDataSet& dataSet) {
    TIBTransaction& transaction = *dataSet.DBTransaction;
    if (!transaction.DefaultDatabase()) transaction.SetDefaultDatabase(dataSet.DBConnection);
    if (!transaction.InTransaction()) transaction.StartTransaction();
}

// The statement's marker count drives the loop: with three markers and one param, index 0 gets its
// value, 1 and 2 get null. Surplus params are ignored.
void BindParams(TIBSQL& sql, const TParams& params) {
    const int count = sql.ParamCount();
    for (int i = 0; i < count; ++i) {
        if (i >= params.Count()) {
            // Parameters the caller never created bind as null.
            sql.SetParam(i, std::monostate{});
            continue;
        }
        const TParam& param = params[i];
        sql.SetParam(i, param.Value, param.DataType);
    }
}

} // namespace

TIBClientDataSet::TIBClientDataSet(std::string name) : TClientDataSet(std::move(name)) {}

TIBClientDataSet::~TIBClientDataSet() = default;

void TIBClientDataSet::Open() {
    CheckReady(*this);
    EnsureTransaction(*this);
    TIBSQL sql(*DBConnection, *DBTransaction);
    sql.SetCancelFlag(CancelFlag);
    sql.Prepare(CommandText);
    // Tested before Execute, so a statement that returns no rows is refused without having run.
    if (!sql.HasResultSet())
        throw EDatabaseError((Name.empty() ? std::string{} : Name + ": ") + "O comando não devolve registros");
    BindParams(sql, Params());
    sql.Execute();
    TDataTable table(sql.ResultFields());
    sql.FetchAll(table);
    // Kept last, so an exception while running or fetching leaves the old rows in place.
    SetData(std::move(table));
}

long TIBClientDataSet::ExecSQL() {
    CheckReady(*this);
    EnsureTransaction(*this);
    TIBSQL sql(*DBConnection, *DBTransaction);
    sql.Prepare(CommandText);
    BindParams(sql, Params());
    sql.Execute();
    return sql.RowsAffected();
}

} // namespace kalvo
