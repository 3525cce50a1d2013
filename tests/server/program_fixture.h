#pragma once
// The krv-appserver program run as its own process on 127.0.0.1: a free port, start, the first
// login answer while it starts, and its exit.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <httplib.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kalvo::servertest {

inline const std::string ServerBinary = KRV_APPSERVER_BINARY;

std::string ReadAll(const std::string& path);

// A port that was free a moment ago: bound on 127.0.0.1 and closed again.
int FreeLoopbackPort();

// Starts the program with `arguments` after "--listen 127.0.0.1:<port>", its standard error in `errFile`.
// `utf8Locale`: the file system names are UTF-8 under the environment's locale, as an administrator's
// shell has it.
pid_t StartProgram(int port, const std::vector<std::string>& arguments, const std::string& errFile,
                   bool utf8Locale = false);

// The body of the first "/login" answer, retried while the program starts ("" when none came).
std::string FirstLoginAnswer(int port, const std::string& password, const std::string& user = "SYSDBA");

// Writes a users file only its owner may read, as the program requires, with one line per
// "name" and password (hashed with the fewest iterations allowed, so logins stay quick).
void WriteUsersFile(const std::string& path, const std::vector<std::pair<std::string, std::string>>& users);

// Posts a form body; the answer, or a null result when none came.
httplib::Result PostForm(int port, const std::string& path, const std::string& body, int readTimeoutSeconds = 60);

// Waits for the program to end (SIGTERM first when `terminate`); its exit code, or -1 after a signal.
int WaitProgram(pid_t pid, bool terminate);
// Waits at most `seconds` for a program expected to end by itself; one still running is killed and
// -2 returned.
int WaitProgramEnd(pid_t pid, int seconds);

// A socket of the test's own, to send requests byte by byte or several at once.
class TRawConnection {
public:
    explicit TRawConnection(int port) {
        FSocket = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        FConnected = connect(FSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~TRawConnection() { close(FSocket); }
    TRawConnection(const TRawConnection&) = delete;
    TRawConnection& operator=(const TRawConnection&) = delete;

    bool Connected() const { return FConnected; }
    int Socket() const { return FSocket; }
    bool Send(std::string_view bytes) {
        return send(FSocket, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // Everything the server sends until it closes the connection or `seconds` pass; `closed` tells which.
    std::string ReadUntilClosed(int seconds, bool& closed) {
        std::string out;
        closed = false;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end) {
            pollfd poller{FSocket, POLLIN, 0};
            if (poll(&poller, 1, 100) <= 0) continue;
            char buffer[65536];
            ssize_t n = recv(FSocket, buffer, sizeof buffer, 0);
            if (n <= 0) {
                closed = true;
                break;
            }
            out.append(buffer, static_cast<std::size_t>(n));
        }
        return out;
    }

    // What arrives until it ends with `marker` (or the connection closes, or `seconds` pass).
    std::string ReadUntil(std::string_view marker, int seconds) {
        std::string out;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!out.ends_with(marker) && std::chrono::steady_clock::now() < end) {
            pollfd poller{FSocket, POLLIN, 0};
            if (poll(&poller, 1, 100) <= 0) continue;
            char c;
            if (recv(FSocket, &c, 1, 0) <= 0) break;
            out.push_back(c);
        }
        return out;
    }

private:
    int FSocket = -1;
    bool FConnected = false;
};

inline std::string RequestText(const std::string& version, const std::string& endpoint, const std::string& body,
                               const std::string& extraHeaders = {}) {
    return "POST /ikrvwebserver.dll/" + endpoint + " " + version + "\r\nHost: 127.0.0.1\r\n" + extraHeaders +
           "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

} // namespace kalvo::servertest
