/*
 * Follows a server process that the caller has already started, from its first open port to its
 * end. Both waits poll every 20 ms against a steady-clock deadline and collect the exit status
 * with waitpid, so the process must be a child of the caller and leaves no zombie.
 */
#include "tests/support/ServerProcess.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

namespace kalvo::testsupport {

namespace {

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

} // namespace

// A file that cannot be opened gives an empty string, so a lacking log does not hide the start
// error.
std::string ReadWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WaitUntilListening(pid_t& pid, int port, std::chrono::seconds limit, const std::string& name,
                        const std::filesystem::path& log) {
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!PortAccepts(port)) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            // The process is already collected and its number may be used again, so the caller
            // must not signal it.
            pid = -1;
            throw std::runtime_error(name + " stopped at start: " + ReadWholeFile(log));
        }
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            pid = -1;
            throw std::runtime_error(name + " did not listen on its port");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Needs the pid of a child not yet collected: kill with -1 would signal every process it may
// reach.
void StopServerProcess(pid_t pid) {
    kill(pid, SIGTERM);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

} // namespace kalvo::testsupport
