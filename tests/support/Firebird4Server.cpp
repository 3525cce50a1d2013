/*
 * Runs a private Firebird 4 server inside a chroot for as long as one object lives. The
 * constructor builds a folder under the root, fills it with plugins, configuration and an SQL
 * script, and hands it to the firebird user. It then has isql create the security database, starts
 * the server and polls its port. Both programs go through SpawnInRoot, so they share one
 * environment and one log. Paths come in two forms, the host's and the one seen after chroot, and
 * each step must use the right one. The destructor stops the process before it deletes the folder.
 */
#include "tests/support/Firebird4Server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tests/support/HttpTestServer.h"

// POSIX leaves this declaration to the program; SpawnInRoot copies its entries for the child.
extern char** environ;

namespace kalvo::testsupport {

namespace fs = std::filesystem;

namespace {

constexpr const char* Programs = "/usr/lib/firebird/4.0/bin"; // the real programs, not Debian's wrappers
constexpr const char* Libraries = "/usr/lib/x86_64-linux-gnu";
constexpr const char* FirebirdHome = "/usr/lib/x86_64-linux-gnu/firebird/4.0";

// A file that cannot be opened reads as an empty string, so a missing passwd file ends in
// RootFirebirdUser's "no firebird user" error.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The uid and gid of the root's own firebird user (not the host's, whose numbers may differ).
std::pair<uid_t, gid_t> RootFirebirdUser(const fs::path& root) {
    std::istringstream passwd(ReadFile(root / "etc/passwd"));
    for (std::string line; std::getline(passwd, line);) {
        // The colon is part of the match, so an account such as "firebird2" is passed over.
        if (line.rfind("firebird:", 0) != 0) continue;
        std::vector<std::string> fields;
        std::istringstream parts(line);
        // Fields are name, password, uid, gid: "firebird:x:105:112:..." gives uid 105 from index 2
        // and gid 112 from index 3.
        for (std::string field; std::getline(parts, field, ':');) fields.push_back(field);
        if (fields.size() >= 4)
            return {static_cast<uid_t>(std::stoul(fields[2])), static_cast<gid_t>(std::stoul(fields[3]))};
    }
    throw std::runtime_error("no firebird user in " + root.string());
}

// Runs a program of the root as its firebird user with FIREBIRD and FIREBIRD_LOCK set to this
// server's own; its output appended to `log`.
pid_t SpawnInRoot(const fs::path& root, const std::string& folder, const std::vector<std::string>& command,
                  const fs::path& log) {
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        // The eight-character prefix drops every variable beginning with FIREBIRD, not just the
        // ones set below, and TZ goes too, so no inherited entry can stand beside its replacement.
        if (std::strncmp(*e, "FIREBIRD", 8) == 0 || std::strncmp(*e, "TZ=", 3) == 0) continue;
        environment.emplace_back(*e);
    }
    environment.push_back("FIREBIRD=" + folder + "/home");
    environment.push_back("FIREBIRD_LOCK=" + folder + "/lock");
    environment.push_back("FIREBIRD_TMP=" + folder + "/tmp");
    environment.push_back("TZ=UTC"); // the sessions' time zone, whatever the machine's

    // The chroot program is found on the host, but the command after it is resolved inside the
    // root. chroot replaces itself with that command, so the pid returned here is the program's
    // own and signals reach it directly.
    std::vector<std::string> argv = {"/usr/sbin/chroot", "--userspec=firebird:firebird", root.string()};
    argv.insert(argv.end(), command.begin(), command.end());
    std::vector<char*> args, env;
    // These pointers borrow the strings' buffers, so argv and environment must stay unchanged
    // until posix_spawn returns. Both arrays need the closing null.
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    for (auto& e : environment) env.push_back(e.data());
    env.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The log is opened before chroot starts, hence the host path. Appending keeps isql's output
    // when the server later writes to the same file.
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself. A command that chroot cannot run shows up
    // later, as the child's exit status.
    if (rc != 0) throw std::runtime_error(std::string("cannot start chroot: ") + std::strerror(rc));
    return pid;
}

// Makes one connection to the loopback address and closes it at once; false means only that
// nothing accepted this time, so the constructor calls it repeatedly.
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

// lchown changes a symbolic link itself, never its target, and symlink_status keeps a link given
// as `path` from being walked as a folder.
void ChownTree(const fs::path& path, uid_t uid, gid_t gid) {
    if (lchown(path.c_str(), uid, gid) != 0) throw std::runtime_error("cannot chown " + path.string());
    if (!fs::is_directory(fs::symlink_status(path))) return;
    for (const auto& entry : fs::recursive_directory_iterator(path))
        if (lchown(entry.path().c_str(), uid, gid) != 0)
            throw std::runtime_error("cannot chown " + entry.path().string());
}

} // namespace

std::string TFirebird4Server::Root() {
    const char* root = std::getenv("KALVO_FIREBIRD4_ROOT");
    return root ? root : "";
}

TFirebird4Server::TFirebird4Server(std::string sysdbaPassword) : FRoot(Root()), FPassword(std::move(sysdbaPassword)) {
    if (FRoot.empty()) throw std::runtime_error("KALVO_FIREBIRD4_ROOT is not set (scripts/firebird4-root)");
    const fs::path root = FRoot;
    // mkdtemp fills in the X's of the host path, and the same tail becomes FFolder. With root
    // "/r", outside has 27 characters and inside 25, so substr(2) yields "/var/tmp/kalvo-fb4-"
    // plus the six chosen characters. The leading slash is dropped when joining because an
    // absolute right-hand path would replace the root.
    std::string inside = "/var/tmp/kalvo-fb4-XXXXXX";
    std::string outside = (root / inside.substr(1)).string();
    if (!mkdtemp(outside.data())) throw std::runtime_error("cannot make a folder in " + FRoot);
    FFolder = outside.substr(outside.size() - inside.size());
    const fs::path here = outside;
    const fs::path home = here / "home";
    // The engine refuses a plugin reached through a symbolic link: the server's home holds hard
    // links to the root's plugins (same file system) and copies of the character sets.
    fs::create_directories(home / "intl");
    fs::create_directories(here / "lock");
    fs::create_directories(here / "tmp");
    fs::create_directories(here / "db");
    const fs::path packageHome = root / fs::path(FirebirdHome).relative_path();
    fs::copy(packageHome / "plugins", home / "plugins",
             fs::copy_options::recursive | fs::copy_options::create_hard_links);
    fs::copy_file(packageHome / "firebird.msg", home / "firebird.msg");
    fs::copy_file(packageHome / "intl/libfbintl.so", home / "intl/libfbintl.so");
    fs::copy_file(root / "etc/firebird/4.0/fbintl.conf", home / "intl/fbintl.conf");
    fs::copy_file(root / "etc/firebird/4.0/plugins.conf", home / "plugins.conf");
    FPort = THttpTestServer::ClosedPort();
    {
        // Firebird 4's defaults otherwise (Srp256, wire encryption required), as a stock server has them.
        std::ofstream conf(home / "firebird.conf");
        // Both streams close at the end of this block, so the files are complete before isql and
        // the server read them. The paths written are those seen inside the root.
        conf << "RemoteBindAddress = 127.0.0.1\nRemoteServicePort = " << FPort << "\nSecurityDatabase = " << FFolder
             << "/security.fdb\n";
        std::ofstream sql(here / "security.sql");
        sql << "create database '" << FFolder << "/security.fdb' user 'SYSDBA';\n"
            << "create user SYSDBA password '" << FPassword << "' using plugin Srp;\ncommit;\nexit;\n";
    }
    // Ownership changes only after the last file is written, since the programs run as this user
    // and must create databases and locks here.
    const auto [uid, gid] = RootFirebirdUser(root);
    ChownTree(here, uid, gid);

    const fs::path log = here / "server.log";
    int status = 0;
    // With -b isql stops at the first failing statement and exits non-zero. Waiting for it ensures
    // that the security database exists before the server starts.
    const pid_t isql = SpawnInRoot(
        root, FFolder, {std::string(Programs) + "/isql-fb", "-q", "-b", "-i", FFolder + "/security.sql"}, log);
    waitpid(isql, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("cannot create the Firebird 4 security database: " + ReadFile(log));

    FPid = SpawnInRoot(root, FFolder, {std::string(Programs) + "/firebird"}, log);
    // Three things end the wait: the port accepts, the process exits, or 30 seconds pass. The
    // steady clock keeps the limit right if the system time is changed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!PortAccepts(FPort)) {
        if (waitpid(FPid, &status, WNOHANG) == FPid) {
            FPid = -1;
            throw std::runtime_error("the Firebird 4 server stopped at start: " + ReadFile(log));
        }
        if (std::chrono::steady_clock::now() > deadline) {
            // A constructor that throws gets no destructor call, so the child must be killed and
            // reaped here.
            kill(FPid, SIGKILL);
            waitpid(FPid, &status, 0);
            FPid = -1;
            throw std::runtime_error("the Firebird 4 server did not listen on its port");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

TFirebird4Server::~TFirebird4Server() {
    if (FPid > 0) {
        kill(FPid, SIGTERM);
        int status = 0;
        // waitpid returns 0 while the server is still running. It has ten seconds to shut down
        // after SIGTERM, then SIGKILL and a blocking wait make sure that it is gone before its
        // files are removed.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (waitpid(FPid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(FPid, SIGKILL);
                waitpid(FPid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    // The error_code overload reports failure without throwing, which a destructor must not do.
    std::error_code ignored;
    fs::remove_all(fs::path(FRoot) / FFolder.substr(1), ignored);
}

std::string TFirebird4Server::RemoteName(const std::string& name) const {
    return "127.0.0.1/" + std::to_string(FPort) + ":" + FFolder + "/db/" + name;
}

// Adding 1 to the pointer skips the leading slash, so the folder joins onto the root and the
// result is a host path.
std::string TFirebird4Server::ClientLibraryFolder() const { return (fs::path(FRoot) / (Libraries + 1)).string(); }

} // namespace kalvo::testsupport
