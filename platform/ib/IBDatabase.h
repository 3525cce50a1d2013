#pragma once
// TIBDatabase: a connection to a Firebird database through the client library (fbclient).
// A plain file path opens the database embedded, in-process and without a server;
// "host:path", "host/port:path" and "inet://host:port/path" reach a server.
//
// Connected follows the platform's rules: SetConnected(true) calls DoConnect only when
// GetConnected() is false, SetConnected(false) calls DoDisconnect only when it is true, and the
// connect notifications run around both. Subclasses may override the three operations; a subclass
// that does must disconnect in its own destructor, because the base destructor makes no virtual
// calls (it only releases the client handle it owns).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ib/DatabaseParams.h"

namespace kalvo {

class TIBTransaction;
struct TIBDatabaseHandle;

class TIBDatabase {
public:
    TIBDatabase();
    virtual ~TIBDatabase();
    TIBDatabase(const TIBDatabase&) = delete;
    TIBDatabase& operator=(const TIBDatabase&) = delete;

    std::string DatabaseName;
    // "user_name", "password", "lc_ctype" (UTF8 when missing), "sql_role_name", the page cache
    // settings "num_buffers" (this attachment) and "set_page_buffers" (stored in the file), and
    // "set_bind", the type binds asked of Firebird 4 and later (by default the older forms of its
    // new types, LegacyTypeBind in platform/ib/FirebirdTypes.h; empty asks for none).
    TDatabaseParams Params;
    bool LoginPrompt = false; // there is no prompt: kept so form settings have a home
    int SQLDialect = 3;

    bool Connected() const { return GetConnected(); }
    void SetConnected(bool value);
    void Open() { SetConnected(true); }
    void Close() { SetConnected(false); }
    // How many times SetConnected(true) has connected: what was learnt of one connection (the
    // schema a query was chosen for) is known stale once this moves.
    std::uint64_t Connections() const { return FConnections; }

    // Connect notifications, run by SetConnected around DoConnect / DoDisconnect.
    std::function<void(TIBDatabase&)> BeforeConnect;
    std::function<void(TIBDatabase&)> AfterConnect;
    std::function<void(TIBDatabase&)> BeforeDisconnect;
    std::function<void(TIBDatabase&)> AfterDisconnect;

    // Creates the database file named by DatabaseName with the credentials of Params and leaves
    // the component connected to it. `options` is appended to CREATE DATABASE
    // (e.g. "PAGE_SIZE 8192 DEFAULT CHARACTER SET UTF8").
    void CreateDatabase(std::string_view options = "DEFAULT CHARACTER SET UTF8");

    // Runs one statement without parameters or result in its own transaction, committed at once
    // (DDL, bulk scripts). Needs a live client connection.
    void ExecuteImmediate(std::string_view sql);

    // The connection's character set as sent to the server ("UTF8" unless lc_ctype says otherwise).
    std::string CharacterSet() const;

    // True while the client library connection is attached (independent of any subclass mode).
    bool HandleIsAttached() const;

    // Asks the server to cancel the statement running on this connection; the call running it
    // then raises EIBError ("operation was cancelled"). Safe from another thread; does nothing
    // when nothing is attached or nothing runs.
    void CancelOperation() noexcept;

    // Implementation access for the transaction and statement classes of this library.
    TIBDatabaseHandle& NativeHandle() const { return *FHandle; }

protected:
    // Attach through the client library. Raise EIBError on failure.
    virtual void DoConnect();
    // Roll back the transactions of this database that are still running, then detach.
    virtual void DoDisconnect();
    virtual bool GetConnected() const;

    // Releases the client connection without virtual calls; safe in any destructor.
    void CloseHandle() noexcept;

private:
    friend class TIBTransaction;
    void AddTransaction(TIBTransaction* transaction);
    void RemoveTransaction(TIBTransaction* transaction) noexcept;

    std::unique_ptr<TIBDatabaseHandle> FHandle;
    std::vector<TIBTransaction*> FTransactions;
    std::uint64_t FConnections = 0;
};

} // namespace kalvo
