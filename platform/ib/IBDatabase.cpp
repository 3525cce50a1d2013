/*
 * Attaches to a Firebird database through the client API, keeps the attachment handle and rolls
 * back the registered transactions before letting it go. To connect, the text parameters become a
 * binary parameter buffer for the attach call, and the handle is stored only once the status
 * vector shows success. Creating a database goes through SQL text instead, then drops that first
 * attachment and connects the usual way. Transactions are held as plain pointers and are not
 * deleted here.
 */
#include "platform/ib/IBDatabase.h"

#include <algorithm>
#include <cstdint>

#include "platform/app/Exceptions.h"
#include "platform/ib/FirebirdTypes.h"
#include "platform/ib/IBHandles.h"
#include "platform/ib/IBTransaction.h"

namespace kalvo {

namespace {

// Database parameter buffer: one tag byte, a length byte and the bytes of each item.
class TParamBuffer {
public:
    TParamBuffer() { FBytes.push_back(static_cast<char>(isc_dpb_version1)); }
    // The length has to fit one byte, so 255 bytes is the most an item can hold; 256 would be
    // written as 0.
    void AddString(char tag, const std::string& value) {
        if (value.size() > 255) throw EDatabaseError("Parâmetro de conexão longo demais");
        FBytes.push_back(tag);
        FBytes.push_back(static_cast<char>(value.size()));
        FBytes += value;
    }
    // The value goes out low byte first whatever the host's byte order: 2048 becomes 00 08 00 00.
    void AddInt(char tag, std::int32_t value) {
        FBytes.push_back(tag);
        FBytes.push_back(4);
        for (int i = 0; i < 4; ++i)
            FBytes.push_back(static_cast<char>((static_cast<std::uint32_t>(value) >> (8 * i)) & 0xFF));
    }
    void AddFlag(char tag) {
        FBytes.push_back(tag);
        FBytes.push_back(0);
    }
    void AddByte(char tag, unsigned char value) {
        FBytes.push_back(tag);
        FBytes.push_back(1);
        FBytes.push_back(static_cast<char>(value));
    }
    const char* Data() const { return FBytes.data(); }
    short Length() const { return static_cast<short>(FBytes.size()); }

private:
    std::string FBytes;
};

// Doubles each quote inside the text, so O'Brien becomes 'O''Brien' and does not end the literal
// early.
std::string QuoteLiteral(std::string_view text) {
    std::string quoted = "'";
    for (char c : text) {
        quoted += c;
        if (c == '\'') quoted += '\'';
    }
    quoted += '\'';
    return quoted;
}

} // namespace

TIBDatabase::TIBDatabase() : FHandle(std::make_unique<TIBDatabaseHandle>()) {}

TIBDatabase::~TIBDatabase() {
    // Must come first: it rolls back the listed transactions while the attachment still exists;
    // only then are they told the database is gone.
    CloseHandle();
    for (TIBTransaction* transaction : FTransactions) transaction->DatabaseGone();
}

void TIBDatabase::SetConnected(bool value) {
    if (value) {
        if (GetConnected()) return;
        if (BeforeConnect) BeforeConnect(*this);
        DoConnect();
        // Counted before AfterConnect so a handler already sees the new number; a DoConnect that
        // throws skips both.
        ++FConnections;
        if (AfterConnect) AfterConnect(*this);
    } else {
        if (!GetConnected()) return;
        if (BeforeDisconnect) BeforeDisconnect(*this);
        DoDisconnect();
        if (AfterDisconnect) AfterDisconnect(*this);
    }
}

std::string TIBDatabase::CharacterSet() const {
    std::string charset = Params.Values("lc_ctype");
    return charset.empty() ? std::string("UTF8") : charset;
}

bool TIBDatabase::HandleIsAttached() const { return FHandle->Handle != 0; }

void TIBDatabase::DoConnect() {
    // GetConnected may be overridden and CreateDatabase calls this directly, so the handle itself
    // is tested; attaching twice would lose the first handle.
    if (HandleIsAttached()) return;
    if (DatabaseName.empty()) throw EDatabaseError("Nome do banco de dados não informado");
    TParamBuffer dpb;
    // Our texts are UTF-8. Without this tag the client reads the file name, user and password in the
    // process's locale, which is ASCII in a program that never sets one, and refuses "ã".
    dpb.AddFlag(static_cast<char>(isc_dpb_utf8_filename));
    const std::string user = Params.Values("user_name");
    if (!user.empty()) dpb.AddString(isc_dpb_user_name, user);
    const std::string password = Params.Values("password");
    if (!password.empty()) dpb.AddString(isc_dpb_password, password);
    dpb.AddString(isc_dpb_lc_ctype, CharacterSet());
    const std::string role = Params.Values("sql_role_name");
    if (!role.empty()) dpb.AddString(isc_dpb_sql_role_name, role);
    dpb.AddByte(isc_dpb_sql_dialect, static_cast<unsigned char>(SQLDialect));
    // Firebird 4's wider types in the forms the module's fields take; "set_bind" may ask otherwise.
    const int bind = Params.IndexOfName("set_bind");
    // Values returns empty for a missing line and for an empty one, so the index tells them apart:
    // no line sends LegacyTypeBind, "set_bind=" sends nothing.
    const std::string bindText = bind < 0 ? std::string(LegacyTypeBind) : Params.Values("set_bind");
    if (!bindText.empty()) dpb.AddString(IscDpbSetBind, bindText);
    // Page cache of this attachment, and the cache size stored in the database header.
    const std::pair<const char*, char> cacheParams[] = {
        {"num_buffers", static_cast<char>(isc_dpb_num_buffers)},
        {"set_page_buffers", static_cast<char>(isc_dpb_set_page_buffers)}};
    for (const auto& [name, tag] : cacheParams) {
        const std::string text = Params.Values(name);
        if (text.empty()) continue;
        // stoi throws different exceptions for text that does not begin with a number and for one
        // out of range; both become EDatabaseError naming the parameter.
        try {
            dpb.AddInt(tag, std::stoi(text));
        } catch (const std::exception&) {
            throw EDatabaseError(std::string("Valor inválido para ") + name + ": " + text);
        }
    }

    ISC_STATUS_ARRAY status{};
    isc_db_handle handle = 0;
    // A name length of 0 means the name is zero-terminated.
    FbClient().isc_attach_database(status, 0, DatabaseName.c_str(), &handle, dpb.Length(), dpb.Data());
    CheckStatus(status, "não foi possível abrir o banco de dados " + DatabaseName);
    FHandle->Handle = handle;
}

void TIBDatabase::DoDisconnect() {
    // Firebird refuses to detach while transactions are active, so they are ended first.
    for (TIBTransaction* transaction : FTransactions) transaction->RollbackHandle();
    if (!HandleIsAttached()) return;
    ISC_STATUS_ARRAY status{};
    FbClient().isc_detach_database(status, &FHandle->Handle);
    CheckStatus(status);
    FHandle->Handle = 0;
}

bool TIBDatabase::GetConnected() const { return HandleIsAttached(); }

void TIBDatabase::CloseHandle() noexcept {
    for (TIBTransaction* transaction : FTransactions) transaction->RollbackHandle();
    // A nonzero handle proves the client was loaded, so FbClient() below cannot throw out of this
    // noexcept function.
    if (FHandle->Handle == 0) return;
    ISC_STATUS_ARRAY status{};
    FbClient().isc_detach_database(status, &FHandle->Handle);
    // A detach that fails (the server went away) still leaves nothing for us to release.
    FHandle->Handle = 0;
}

void TIBDatabase::CreateDatabase(std::string_view options) {
    if (HandleIsAttached()) throw EDatabaseError("O banco de dados já está conectado");
    std::string sql = "CREATE DATABASE " + QuoteLiteral(DatabaseName);
    const std::string user = Params.Values("user_name");
    if (!user.empty()) sql += " USER " + QuoteLiteral(user);
    const std::string password = Params.Values("password");
    if (!password.empty()) sql += " PASSWORD " + QuoteLiteral(password);
    if (!options.empty()) {
        sql += ' ';
        sql += options;
    }
    ISC_STATUS_ARRAY status{};
    // Both handles start at 0 because the statement itself makes the attachment and fills in the
    // database handle.
    isc_db_handle handle = 0;
    isc_tr_handle transaction = 0;
    FbClient().isc_dsql_execute_immediate(status, &handle, &transaction, 0, sql.c_str(),
                                          static_cast<unsigned short>(SQLDialect), nullptr);
    CheckStatus(status, "não foi possível criar o banco de dados " + DatabaseName);
    // CREATE DATABASE attaches with character set NONE; attach again with this component's settings.
    FbClient().isc_detach_database(status, &handle);
    CheckStatus(status);
    // The qualified call bypasses a subclass override, and going round SetConnected means no
    // notification runs and Connections() does not move.
    TIBDatabase::DoConnect();
}

void TIBDatabase::ExecuteImmediate(std::string_view sql) {
    if (!HandleIsAttached()) throw EDatabaseError("Banco de dados não conectado");
    ISC_STATUS_ARRAY status{};
    isc_tr_handle transaction = 0;
    FbClient().isc_start_transaction(status, &transaction, 1, &FHandle->Handle, 0, nullptr);
    CheckStatus(status);
    // The length of 0 passed below makes the client look for a terminating zero, which a
    // string_view need not have.
    const std::string text(sql);
    FbClient().isc_dsql_execute_immediate(status, &FHandle->Handle, &transaction, 0, text.c_str(),
                                          static_cast<unsigned short>(SQLDialect), nullptr);
    // Slot 0 equal to 1 with a nonzero slot 1 marks an error; a warning leaves slot 1 at 0 and
    // goes on to commit. Tested by hand because CheckStatus would raise before the rollback.
    if (status[0] == 1 && status[1] != 0) {
        // A separate vector keeps the rollback from overwriting the error about to be raised.
        ISC_STATUS_ARRAY ignored{};
        FbClient().isc_rollback_transaction(ignored, &transaction);
        RaiseStatus(status);
    }
    FbClient().isc_commit_transaction(status, &transaction);
    CheckStatus(status);
}

void TIBDatabase::AddTransaction(TIBTransaction* transaction) {
    if (std::find(FTransactions.begin(), FTransactions.end(), transaction) == FTransactions.end())
        FTransactions.push_back(transaction);
}

void TIBDatabase::RemoveTransaction(TIBTransaction* transaction) noexcept {
    FTransactions.erase(std::remove(FTransactions.begin(), FTransactions.end(), transaction), FTransactions.end());
}

void TIBDatabase::CancelOperation() noexcept {
    isc_db_handle handle = FHandle->Handle;
    if (handle == 0) return;
    ISC_STATUS_ARRAY status = {};
    try {
        // The status is not read: a request that finds nothing running may report an error, and
        // that is no failure here.
        FbClient().fb_cancel_operation(status, &handle, fb_cancel_raise);
    } catch (...) {
        // An attached handle means the client is loaded; nothing to cancel otherwise.
    }
}

} // namespace kalvo
