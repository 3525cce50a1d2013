#pragma once
// The server's own thin hold on the Firebird client C API: an attachment and a transaction, each an
// RAII handle. The server needs things the module's client classes do not give: read-only
// read-committed transactions, cancelling a running statement from another thread, and attachments
// that outlive one request in the pool.
#include "platform/ib/FbClient.h"

#include <string>
#include <string_view>

#include "platform/app/Exceptions.h"

namespace kalvo {

// Raises EIBError with the full status text (lines joined by CR LF) when the status holds an error.
void CheckFbStatus(const ISC_STATUS* status);
// True when the status names a lost or shut-down attachment: the attachment is then of no further use.
bool IsConnectionLost(const ISC_STATUS* status);
bool IsCancelled(const ISC_STATUS* status);

// An EIBError that also tells whether the attachment it came from is still usable.
class EFbError : public EIBError {
public:
    EFbError(const std::string& message, long sqlCode, long gdsCode, bool connectionLost, bool cancelled)
        : EIBError(message, sqlCode, gdsCode), FConnectionLost(connectionLost), FCancelled(cancelled) {}
    bool ConnectionLost() const noexcept { return FConnectionLost; }
    bool Cancelled() const noexcept { return FCancelled; }

private:
    bool FConnectionLost;
    bool FCancelled;
};

class TFbAttachment {
public:
    // Attaches with connection character set UTF8 and dialect 3. EFbError when Firebird refuses.
    // A connect time-out (seconds, 0 for none) bounds the wait for a Firebird server that does not answer.
    TFbAttachment(const std::string& connection, std::string_view user, std::string_view password,
                  int connectTimeoutSeconds = 0);
    ~TFbAttachment();
    TFbAttachment(const TFbAttachment&) = delete;
    TFbAttachment& operator=(const TFbAttachment&) = delete;

    isc_db_handle* Handle() { return &FHandle; }
    // Asks Firebird to stop the statement running on this attachment; safe from another thread.
    void CancelOperation() noexcept;

private:
    isc_db_handle FHandle = 0;
};

enum class TFbTransactionKind {
    ReadOnly,  // read committed, record versions: never waits on writers
    ReadWrite, // read committed, record versions, waits on conflicting writers
};

class TFbTransaction {
public:
    TFbTransaction(TFbAttachment& attachment, TFbTransactionKind kind);
    ~TFbTransaction(); // rolls back what was not committed
    TFbTransaction(const TFbTransaction&) = delete;
    TFbTransaction& operator=(const TFbTransaction&) = delete;

    isc_tr_handle* Handle() { return &FHandle; }
    void Commit();

private:
    isc_tr_handle FHandle = 0;
};

} // namespace kalvo
