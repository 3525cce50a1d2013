/*
 * Runs one Firebird transaction on one database through the client library. The client handle is
 * the whole running state: zero means no transaction, and the start, commit and rollback paths
 * test it before they act. Params is turned into the client's parameter buffer at each start, so
 * changing it has no effect on a transaction already running. The object registers itself with its
 * database, which as a friend can end the transaction or cut the link.
 */
#include "platform/ib/IBTransaction.h"

#include <algorithm>
#include <cctype>

#include "platform/app/Exceptions.h"
#include "platform/ib/IBDatabase.h"
#include "platform/ib/IBHandles.h"

namespace kalvo {

namespace {

std::string Lower(std::string_view text) {
    std::string lower(text);
    // tolower is undefined for negative values, so accented bytes must pass through unsigned char.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// The transaction parameter buffer of the keyword lines; empty means the client's default
// (concurrency, wait, write).
std::string BuildTpb(const TDatabaseParams& params) {
    static const std::pair<const char*, char> Keywords[] = {
        {"concurrency", isc_tpb_concurrency},
        {"read_committed", isc_tpb_read_committed},
        {"rec_version", isc_tpb_rec_version},
        {"no_rec_version", isc_tpb_no_rec_version},
        {"consistency", isc_tpb_consistency},
        {"read", isc_tpb_read},
        {"write", isc_tpb_write},
        {"wait", isc_tpb_wait},
        {"nowait", isc_tpb_nowait},
    };
    std::string tpb;
    for (const std::string& line : params) {
        // The whole line must match a keyword in any letter case: "WAIT" is accepted, "wait=1"
        // raises.
        const std::string word = Lower(line);
        if (word.empty()) continue;
        const auto* found =
            std::find_if(std::begin(Keywords), std::end(Keywords), [&](const auto& k) { return word == k.first; });
        if (found == std::end(Keywords)) throw EDatabaseError("Parâmetro de transação inválido: " + line);
        tpb.push_back(found->second);
    }
    // The version byte must lead the buffer and is added only when a keyword follows. The lines
    // "read_committed" and "nowait" give three bytes: version, read_committed, nowait.
    if (!tpb.empty()) tpb.insert(tpb.begin(), static_cast<char>(isc_tpb_version3));
    return tpb;
}

// Commit and rollback end a running transaction alike; a failure raises and leaves it running.
void EndTransaction(TIBTransactionHandle& handle, decltype(&isc_commit_transaction) end) {
    if (handle.Handle == 0) throw EDatabaseError("A transação não está ativa");
    ISC_STATUS_ARRAY status{};
    end(status, &handle.Handle);
    // Raises before the handle is cleared, so after a failed commit the caller can still roll
    // back.
    CheckStatus(status);
    handle.Handle = 0;
}

} // namespace

TIBTransaction::TIBTransaction() : FHandle(std::make_unique<TIBTransactionHandle>()) {}

// Uses RollbackHandle because Rollback raises when nothing is running, and a destructor must not
// throw.
TIBTransaction::~TIBTransaction() {
    RollbackHandle();
    if (FDatabase) FDatabase->RemoveTransaction(this);
}

void TIBTransaction::SetDefaultDatabase(TIBDatabase* database) {
    if (database == FDatabase) return;
    // The running transaction belongs to the old database, so it ends before the link changes. If
    // the rollback raises, the old assignment stays.
    if (InTransaction()) Rollback();
    if (FDatabase) FDatabase->RemoveTransaction(this);
    FDatabase = database;
    if (FDatabase) FDatabase->AddTransaction(this);
}

// Asking for the state it already has does nothing, whereas a direct Rollback or StartTransaction
// would raise.
void TIBTransaction::SetActive(bool value) {
    if (value && !InTransaction())
        StartTransaction();
    else if (!value && InTransaction())
        Rollback();
}

bool TIBTransaction::GetInTransaction() const { return InTransaction(); }

bool TIBTransaction::InTransaction() const { return FHandle->Handle != 0; }

void TIBTransaction::StartTransaction() {
    if (InTransaction()) throw EDatabaseError("A transação já está ativa");
    if (!FDatabase) throw EDatabaseError("Banco de dados da transação não atribuído");
    if (!FDatabase->HandleIsAttached()) throw EDatabaseError("Banco de dados não conectado");
    const std::string tpb = BuildTpb(Params);
    ISC_STATUS_ARRAY status{};
    // A local handle keeps FHandle at zero when the start fails.
    isc_tr_handle handle = 0;
    FbClient().isc_start_transaction(status, &handle, 1, &FDatabase->NativeHandle().Handle,
                                     static_cast<unsigned short>(tpb.size()), tpb.empty() ? nullptr : tpb.data());
    CheckStatus(status);
    FHandle->Handle = handle;
}

void TIBTransaction::Commit() { EndTransaction(*FHandle, FbClient().isc_commit_transaction); }

void TIBTransaction::Rollback() { EndTransaction(*FHandle, FbClient().isc_rollback_transaction); }

void TIBTransaction::RollbackHandle() noexcept {
    if (FHandle->Handle == 0) return;
    ISC_STATUS_ARRAY status{};
    FbClient().isc_rollback_transaction(status, &FHandle->Handle);
    // Even a failed rollback (connection lost) leaves the handle unusable; forget it.
    FHandle->Handle = 0;
}

// Makes no client call; with both members cleared, the destructor has nothing left to roll back or
// unregister.
void TIBTransaction::DatabaseGone() noexcept {
    FHandle->Handle = 0;
    FDatabase = nullptr;
}

} // namespace kalvo
