#pragma once
// A stock Firebird 4 server on 127.0.0.1 for the tests of Firebird 4's types: the server of a
// Debian 13 root that scripts/firebird4-root makes and caches, run inside it with chroot as its
// firebird user. Each server gets a folder of its own inside the root (its configuration with a
// free port and RemoteBindAddress 127.0.0.1, its security database with SYSDBA's password, its lock
// folder, the test databases), removed when it stops; the root itself is never changed. Stopped by
// its process id.
#include <string>
#include <sys/types.h>

namespace kalvo::testsupport {

class TFirebird4Server {
public:
    // The root: $KALVO_FIREBIRD4_ROOT, else the newest complete one in the cache; "" when none.
    static std::string Root();

    // Starts the server and waits until it accepts connections; std::runtime_error when it cannot.
    explicit TFirebird4Server(std::string sysdbaPassword);
    ~TFirebird4Server();
    TFirebird4Server(const TFirebird4Server&) = delete;
    TFirebird4Server& operator=(const TFirebird4Server&) = delete;

    int Port() const { return FPort; }
    const std::string& Password() const { return FPassword; }
    // "127.0.0.1/<port>:<path inside the root>" of a database file `name` in this server's folder.
    std::string RemoteName(const std::string& name) const;
    // The root's library folder, which holds Firebird 4's client (libfbclient.so.2).
    std::string ClientLibraryFolder() const;

private:
    std::string FRoot;
    std::string FFolder; // inside the root, as the server sees it
    std::string FPassword;
    int FPort = 0;
    pid_t FPid = -1;
};

} // namespace kalvo::testsupport
