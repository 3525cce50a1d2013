/*
 * Runs the machine's installed Firebird server on a loopback port, with its configuration, locks
 * and security database in a temporary folder. The constructor writes the configuration, lets isql
 * create the security database with SYSDBA's password, and only then starts the server and waits
 * for its port. Both programs receive the same TChildEnvironment, which is how they come to use
 * the same configuration. The destructor stops the process.
 */
#include "tests/support/FirebirdServer.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "tests/support/FirebirdEnv.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/ServerProcess.h"

extern char** environ;

namespace kalvo::testsupport {

namespace fs = std::filesystem;

namespace {

constexpr const char* ServerBinary = "/usr/sbin/firebird";
constexpr const char* IsqlBinary = "/usr/bin/isql-fb";

// Makes an SQL string literal by doubling each single quote: O'Neil becomes 'O''Neil'.
std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        quoted += c;
        if (c == '\'') quoted += '\'';
    }
    return quoted + "'";
}

// The environment of this process with FIREBIRD and FIREBIRD_LOCK pointing at the server's own.
class TChildEnvironment {
public:
    TChildEnvironment(const fs::path& root, const fs::path& lock) {
        for (char** e = environ; *e; ++e) {
            // The equals sign is part of each comparison, so other variables such as FIREBIRD_TMP
            // pass through unchanged.
            if (std::strncmp(*e, "FIREBIRD=", 9) == 0 || std::strncmp(*e, "FIREBIRD_LOCK=", 14) == 0) continue;
            FStrings.emplace_back(*e);
        }
        FStrings.push_back("FIREBIRD=" + root.string());
        FStrings.push_back("FIREBIRD_LOCK=" + lock.string());
        // Pointers are taken only after the last string is added, because a growing vector moves
        // its strings and would leave earlier pointers dangling.
        for (auto& s : FStrings) FPointers.push_back(s.data());
        FPointers.push_back(nullptr);
    }
    // The array is valid only while this object lives; it ends with the null that posix_spawn
    // needs.
    char** Get() { return FPointers.data(); }

private:
    std::vector<std::string> FStrings;
    std::vector<char*> FPointers;
};

// An empty `input` means /dev/null, so the child cannot wait on the test's own standard input.
// argv must hold at least the program, as a full path, since posix_spawn does not search PATH.
pid_t Spawn(const std::vector<std::string>& argv, char** env, const fs::path& input, const fs::path& output) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input.empty() ? "/dev/null" : input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
    return pid;
}

} // namespace

// isql is required as well as the server, because the constructor cannot create the security
// database without it.
bool TFirebirdServer::Available() { return access(ServerBinary, X_OK) == 0 && access(IsqlBinary, X_OK) == 0; }

TFirebirdServer::TFirebirdServer(std::string sysdbaPassword)
    : FFolder("kalvo-fbserver"), FPassword(std::move(sysdbaPassword)) {
    if (!Available()) throw std::runtime_error("no Firebird server binary here");
    const fs::path root = FFolder.Path() / "root";
    const fs::path lock = FFolder.Path() / "lock";
    const fs::path security = FFolder.Path() / "security.fdb";
    const fs::path log = FFolder.Path() / "server.log";
    fs::create_directories(lock);
    // The port is picked before the configuration is built, since the server learns it from there
    // and RemoteName repeats it to clients.
    FPort = THttpTestServer::ClosedPort();
    BuildFirebirdRoot(root, "RemoteBindAddress = 127.0.0.1\n"
                            "RemoteServicePort = " +
                                std::to_string(FPort) +
                                "\n"
                                "SecurityDatabase = " +
                                security.string() +
                                "\n"
                                "AuthServer = Srp\nUserManager = Srp\n");
    TChildEnvironment environment(root, lock);

    // The security database, made embedded by the server's own configuration.
    const fs::path script = FFolder.Path() / "security.sql";
    {
        // The stream closes with this block, so the whole script is on disk before isql opens it.
        std::ofstream sql(script);
        sql << "create database " << Quote(security.string()) << " user 'SYSDBA';\n"
            << "create user SYSDBA password " << Quote(FPassword) << " using plugin Srp;\n"
            << "commit;\nexit;\n";
    }
    const pid_t isql = Spawn({IsqlBinary, "-q", "-b", "-i", script.string()}, environment.Get(), {}, log);
    int status = 0;
    waitpid(isql, &status, 0);
    // isql's -b turns a failed statement into a non-zero exit, and a death by signal fails
    // WIFEXITED; either way the log goes into the error.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("cannot create the security database: " + ReadWholeFile(log));

    FPid = Spawn({ServerBinary}, environment.Get(), {}, log);
    WaitUntilListening(FPid, FPort, std::chrono::seconds(20), "the Firebird server", log);
}

TFirebirdServer::~TFirebirdServer() {
    // FPid stays non-positive if no server was started. FFolder is destroyed after this body, so
    // the server is stopped first.
    if (FPid > 0) StopServerProcess(FPid);
}

// `path` goes in unchanged, so the caller gives the full path of the database file as the server
// should open it.
std::string TFirebirdServer::RemoteName(const std::string& path) const {
    return "127.0.0.1/" + std::to_string(FPort) + ":" + path;
}

} // namespace kalvo::testsupport
