/*
 * Runs a real Firebird server as a child process for as long as a TFirebirdServer object lives.
 * The constructor picks a port, writes a private configuration, has isql create the security
 * database, then starts the server and polls the port until it answers. Both child processes get
 * the same environment and append to the same log, whose text goes into the error messages. The
 * destructor ends the process and reaps it.
 */
#include "tests/support/FirebirdServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tests/support/FirebirdEnv.h"
#include "tests/support/HttpTestServer.h"

extern char** environ;

namespace kalvo::testsupport {

namespace fs = std::filesystem;

namespace {

constexpr const char* ServerBinary = "/usr/sbin/firebird";
constexpr const char* IsqlBinary = "/usr/bin/isql-fb";

// Makes an SQL string literal by doubling each single quote, so it's becomes 'it''s'.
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
            // The compared lengths include the equals sign, so FIREBIRD= does not match
            // FIREBIRD_LOCK=, and other variables with a similar start are kept. The inherited
            // pair must go, or the child would see two values for one name.
            if (std::strncmp(*e, "FIREBIRD=", 9) == 0 || std::strncmp(*e, "FIREBIRD_LOCK=", 14) == 0) continue;
            FStrings.emplace_back(*e);
        }
        FStrings.push_back("FIREBIRD=" + root.string());
        FStrings.push_back("FIREBIRD_LOCK=" + lock.string());
        // Pointers are taken only after the last string is in place, since growing the vector
        // could move the strings and leave earlier pointers dangling.
        for (auto& s : FStrings) FPointers.push_back(s.data());
        // posix_spawn finds the end of the environment by this null entry.
        FPointers.push_back(nullptr);
    }
    char** Get() { return FPointers.data(); }

private:
    std::vector<std::string> FStrings;
    std::vector<char*> FPointers;
};

// Starts a program without waiting for it and returns its pid, which the caller must reap with
// waitpid. The first element of argv is both the path to run and the program's own name, so it
// must be a full path.
pid_t Spawn(const std::vector<std::string>& argv, char** env, const fs::path& input, const fs::path& output) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input.empty() ? "/dev/null" : input.c_str(), O_RDONLY, 0);
    // Append mode lets the server continue the log that isql began.
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    // Comes after the open above, so that error output follows standard output into the log.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn returns its error code directly, which is why strerror gets rc and not errno.
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
    return pid;
}

// Probes by making a real connection and closing it at once. A refusal, or no socket to try with,
// simply counts as not ready.
bool PortAccepts(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

// isql is required as well as the server, because the constructor uses it to create the security
// database.
bool TFirebirdServer::Available() { return access(ServerBinary, X_OK) == 0 && access(IsqlBinary, X_OK) == 0; }

TFirebirdServer::TFirebirdServer(std::string sysdbaPassword)
    : FFolder("kalvo-fbserver"), FPassword(std::move(sysdbaPassword)) {
    if (!Available()) throw std::runtime_error("no Firebird server binary here");
    const fs::path root = FFolder.Path() / "root";
    const fs::path lock = FFolder.Path() / "lock";
    const fs::path security = FFolder.Path() / "security.fdb";
    const fs::path log = FFolder.Path() / "server.log";
    fs::create_directories(lock);
    // The port must be known before the configuration is written, as the server learns it only
    // from there.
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
        // The enclosing block closes the stream, so the script is fully on disk before isql reads
        // it.
        std::ofstream sql(script);
        sql << "create database " << Quote(security.string()) << " user 'SYSDBA';\n"
            << "create user SYSDBA password " << Quote(FPassword) << " using plugin Srp;\n"
            << "commit;\nexit;\n";
    }
    // The -b switch makes isql stop at the first error, so that its exit status can report a
    // failed statement.
    const pid_t isql = Spawn({IsqlBinary, "-q", "-b", "-i", script.string()}, environment.Get(), {}, log);
    int status = 0;
    waitpid(isql, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("cannot create the security database: " + ReadFile(log));

    // Starts only now because the configuration names the security database that isql has just
    // made.
    FPid = Spawn({ServerBinary}, environment.Get(), {}, log);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!PortAccepts(FPort)) {
        // Notices a server that exits early, for instance over a bad setting, without waiting out
        // the 20 seconds. This call has already reaped the process, so the pid is cleared.
        if (waitpid(FPid, &status, WNOHANG) == FPid) {
            FPid = -1;
            throw std::runtime_error("the Firebird server stopped at start: " + ReadFile(log));
        }
        if (std::chrono::steady_clock::now() > deadline) {
            // A constructor that throws gets no destructor call, so the child has to be killed and
            // reaped here.
            kill(FPid, SIGKILL);
            waitpid(FPid, &status, 0);
            FPid = -1;
            throw std::runtime_error("the Firebird server did not listen on its port");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Asks the server to stop, and kills it after 10 seconds if it has not. This body finishes before
// the members are destroyed, so the process is gone before its folder is.
TFirebirdServer::~TFirebirdServer() {
    if (FPid <= 0) return;
    kill(FPid, SIGTERM);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Zero means still running. The pid, once reaped, or an error ends the loop.
    while (waitpid(FPid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(FPid, SIGKILL);
            waitpid(FPid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::string TFirebirdServer::RemoteName(const std::string& path) const {
    return "127.0.0.1/" + std::to_string(FPort) + ":" + path;
}

} // namespace kalvo::testsupport
