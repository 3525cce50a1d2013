#include "server/FbAttachment.h"

#include <vector>

#include "platform/ib/FirebirdTypes.h"
#include "platform/ib/IBStatusText.h"
#include "server/ServerErrors.h"

namespace kalvo {

namespace {

bool StatusHas(const ISC_STATUS* status, std::initializer_list<ISC_STATUS> codes) {
    // The vector is a list of (argument kind, value) pairs ended by isc_arg_end; error codes follow isc_arg_gds.
    for (const ISC_STATUS* p = status; *p != isc_arg_end;) {
        ISC_STATUS kind = p[0];
        if (kind == isc_arg_gds) {
            for (ISC_STATUS code : codes) {
                if (p[1] == code) return true;
            }
        }
        // A counted string takes three slots (kind, length, pointer). Stepping by two there would
        // read the pointer as the next kind.
        p += kind == isc_arg_cstring ? 3 : 2;
    }
    return false;
}

void AddDpbString(std::vector<char>& dpb, char tag, std::string_view value) {
    // A DPB string carries its length in one byte, so 255 is the limit. It counts UTF-8 bytes, not
    // characters: "ã" takes two.
    if (value.size() > 255) throw ERequestRefused("Usuário ou senha longos demais");
    dpb.push_back(tag);
    dpb.push_back(static_cast<char>(value.size()));
    dpb.insert(dpb.end(), value.begin(), value.end());
}

} // namespace

void CheckFbStatus(const ISC_STATUS* status) {
    if (status[0] != 1 || status[1] == 0) return;
    const std::string message = IscStatusText(status);
    long sqlCode = FbClient().isc_sqlcode(status);
    throw EFbError(message.empty() ? "erro do Firebird" : message, sqlCode, static_cast<long>(status[1]),
                   IsConnectionLost(status), IsCancelled(status));
}

bool IsConnectionLost(const ISC_STATUS* status) {
    return StatusHas(status, {isc_network_error, isc_net_read_err, isc_net_write_err, isc_lost_db_connection,
                              isc_att_shutdown, isc_shutdown, isc_bad_db_handle});
}

bool IsCancelled(const ISC_STATUS* status) { return StatusHas(status, {isc_cancelled}); }

TFbAttachment::TFbAttachment(const std::string& connection, std::string_view user, std::string_view password,
                             int connectTimeoutSeconds) {
    std::vector<char> dpb{static_cast<char>(isc_dpb_version1)};
    // Every string of this DPB is UTF-8. Without the tag the client converts them from the process's
    // locale, which is ASCII in a program that never sets one, and refuses a name or password with "ã".
    dpb.push_back(static_cast<char>(isc_dpb_utf8_filename));
    dpb.push_back(0);
    AddDpbString(dpb, isc_dpb_user_name, user);
    AddDpbString(dpb, isc_dpb_password, password);
    AddDpbString(dpb, isc_dpb_lc_ctype, "UTF8");
    dpb.push_back(static_cast<char>(isc_dpb_sql_dialect));
    dpb.push_back(1);
    dpb.push_back(3);
    // Firebird 4's wider types in the forms the packets' fields take (Firebird 3 ignores the item).
    AddDpbString(dpb, IscDpbSetBind, LegacyTypeBind);
    if (connectTimeoutSeconds > 0) {
        dpb.push_back(static_cast<char>(isc_dpb_connect_timeout));
        dpb.push_back(4);
        for (int shift = 0; shift < 32; shift += 8)
            dpb.push_back(static_cast<char>((connectTimeoutSeconds >> shift) & 0xFF));
    }
    ISC_STATUS_ARRAY status{};
    FbClient().isc_attach_database(status, 0, connection.c_str(), &FHandle, static_cast<short>(dpb.size()), dpb.data());
    CheckFbStatus(status);
}

TFbAttachment::~TFbAttachment() {
    if (FHandle) {
        ISC_STATUS_ARRAY status{};
        FbClient().isc_detach_database(status, &FHandle);
        // A lost attachment cannot be detached cleanly; the client still frees the handle.
    }
}

// The stopped statement fails in its own thread with isc_cancelled, which CheckFbStatus there
// reports as Cancelled().
void TFbAttachment::CancelOperation() noexcept {
    ISC_STATUS_ARRAY status{};
    FbClient().fb_cancel_operation(status, &FHandle, fb_cancel_raise);
}

TFbTransaction::TFbTransaction(TFbAttachment& attachment, TFbTransactionKind kind) {
    static const char readOnly[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed, isc_tpb_rec_version,
                                    isc_tpb_nowait};
    static const char readWrite[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed, isc_tpb_rec_version,
                                     isc_tpb_wait};
    const char* tpb = kind == TFbTransactionKind::ReadOnly ? readOnly : readWrite;
    // The sizes come from the arrays, since sizeof on `tpb` would give the size of a pointer.
    short tpbLength = kind == TFbTransactionKind::ReadOnly ? sizeof readOnly : sizeof readWrite;
    ISC_STATUS_ARRAY status{};
    FbClient().isc_start_transaction(status, &FHandle, 1, attachment.Handle(), tpbLength, tpb);
    CheckFbStatus(status);
}

TFbTransaction::~TFbTransaction() {
    if (FHandle) {
        ISC_STATUS_ARRAY status{};
        FbClient().isc_rollback_transaction(status, &FHandle);
    }
}

// When the commit fails, CheckFbStatus throws before the handle is cleared, so the destructor
// still rolls back.
void TFbTransaction::Commit() {
    ISC_STATUS_ARRAY status{};
    FbClient().isc_commit_transaction(status, &FHandle);
    CheckFbStatus(status);
    FHandle = 0;
}

} // namespace kalvo
