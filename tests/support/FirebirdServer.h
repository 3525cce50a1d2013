#pragma once
// A private Firebird server on 127.0.0.1 for server-mode tests: its own FIREBIRD root with
// RemoteBindAddress = 127.0.0.1, a free RemoteServicePort and its own security database holding
// SYSDBA with the password given. Runs /usr/sbin/firebird in the foreground; stopped by its pid.
#include <string>
#include <sys/types.h>

#include "tests/support/TempDir.h"

namespace kalvo::testsupport {

class TFirebirdServer {
public:
    // Starts the server and waits until it accepts connections; raises std::runtime_error when it
    // cannot start (no server binary, no port).
    explicit TFirebirdServer(std::string sysdbaPassword);
    ~TFirebirdServer();
    TFirebirdServer(const TFirebirdServer&) = delete;
    TFirebirdServer& operator=(const TFirebirdServer&) = delete;

    int Port() const { return FPort; }
    const std::string& Password() const { return FPassword; }
    // "127.0.0.1/<port>:<path>" for a database file the server may open.
    std::string RemoteName(const std::string& path) const;
    // A folder the server process may read and write (test databases go here).
    const TTempDir& Folder() const { return FFolder; }

    static bool Available(); // /usr/sbin/firebird exists

private:
    TTempDir FFolder;
    std::string FPassword;
    int FPort = 0;
    pid_t FPid = -1;
};

} // namespace kalvo::testsupport
