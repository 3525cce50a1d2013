#pragma once
// TIBTransaction: a client-library transaction on one database. The default parameters are the
// platform's: a snapshot (concurrency, wait, read-write) transaction, so a report sees one
// consistent view. Going inactive rolls back.
//
// Active reads GetInTransaction() and writes SetActive(); both are virtual so a subclass can keep
// the transaction inactive. The base SetActive works on the real handle state (InTransaction()),
// never on the overridden reader.
#include <memory>

#include "platform/ib/DatabaseParams.h"

namespace kalvo {

class TIBDatabase;
struct TIBTransactionHandle;

class TIBTransaction {
public:
    TIBTransaction();
    virtual ~TIBTransaction(); // rolls back a running transaction; no virtual calls
    TIBTransaction(const TIBTransaction&) = delete;
    TIBTransaction& operator=(const TIBTransaction&) = delete;

    TIBDatabase* DefaultDatabase() const { return FDatabase; }
    void SetDefaultDatabase(TIBDatabase* database); // rolls back first when active

    // Keywords, one per line: "concurrency" (default), "read_committed", "rec_version",
    // "no_rec_version", "consistency", "read", "write", "wait", "nowait".
    TDatabaseParams Params;

    bool Active() const { return GetInTransaction(); }
    virtual void SetActive(bool value);
    virtual bool GetInTransaction() const;

    // State of the client handle, whatever a subclass reports.
    bool InTransaction() const;

    // EDatabaseError when no database is assigned or it has no client connection.
    void StartTransaction();
    void Commit();
    void Rollback();

    TIBTransactionHandle& NativeHandle() const { return *FHandle; }

private:
    friend class TIBDatabase;
    void RollbackHandle() noexcept; // for the database's disconnect and destructor
    void DatabaseGone() noexcept;

    TIBDatabase* FDatabase = nullptr;
    std::unique_ptr<TIBTransactionHandle> FHandle;
};

} // namespace kalvo
