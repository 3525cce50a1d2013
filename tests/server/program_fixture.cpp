/*
 * Runs the server program as a child process and talks to it over loopback HTTP. A test usually
 * takes a free port, writes a users file, starts the program and repeats a login until it answers,
 * then posts forms. The process id returned at the start must end up in one of the two waiting
 * functions, which reap the child and turn its status into a number. No state is kept between
 * calls, so port, process id and paths travel through the caller.
 */
#include "tests/server/program_fixture.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "server/PasswordHash.h"

namespace kalvo::servertest {

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The port in the zeroed address is 0, which makes the system choose a free one; getsockname then
// reads the choice back. Any failure gives -1.
int FreeLoopbackPort() {
    int sock = socket(AF_INET, SOCK_STREAM, 0);
    if (sock < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = -1;
    if (bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    close(sock);
    return port;
}

pid_t StartProgram(int port, const std::vector<std::string>& arguments, const std::string& errFile, bool utf8Locale) {
    std::vector<std::string> words = {ServerBinary, "--listen", "127.0.0.1:" + std::to_string(port)};
    words.insert(words.end(), arguments.begin(), arguments.end());
    // The words are complete before the fork, so the child has its own copy of them; the parent
    // returns at once, without knowing whether the program started.
    const pid_t pid = fork();
    if (pid == 0) {
        std::freopen(errFile.c_str(), "w", stderr);
        if (utf8Locale) setenv("LC_ALL", "C.UTF-8", 1);
        std::vector<char*> argv;
        // These pointers reach into the strings of `words`, which must not change before execv;
        // the list has to end with a null.
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        execv(ServerBinary.c_str(), argv.data());
        // Reached only when execv failed. _exit leaves out the exit handlers and stream buffers
        // copied from the test process, and the waiting functions report 127.
        _exit(127);
    }
    return pid;
}

std::string FirstLoginAnswer(int port, const std::string& password, const std::string& user) {
    httplib::Client client("127.0.0.1", port);
    // Short waits: the loop retries until the program listens, and one stalled connect must not hold it.
    client.set_connection_timeout(std::chrono::seconds(2));
    client.set_read_timeout(std::chrono::seconds(10));
    // User and password go in as they are, so characters special to a form must already be encoded
    // by the caller.
    const std::string body = "db=KRV&u=" + user + "&p=" + password + "&";
    std::string answer;
    // A refused connection fails at once, so 100 tries with 50 ms pauses allow about 5 seconds for
    // the start. An empty body counts as no answer and is tried again.
    for (int attempt = 0; attempt < 100 && answer.empty(); ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        auto login = client.Post("/ikrvwebserver.dll/login", body, "application/x-www-form-urlencoded");
        if (login) answer = login->body;
    }
    return answer;
}

void WriteUsersFile(const std::string& path, const std::vector<std::pair<std::string, std::string>>& users) {
    {
        // The inner block closes the stream, so the lines are on file before the permissions are
        // set.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        for (const auto& [name, password] : users)
            out << name << ':' << HashPassword(password, MinPasswordIterations) << '\n';
    }
    chmod(path.c_str(), 0600);
}

httplib::Result PostForm(int port, const std::string& path, const std::string& body, int readTimeoutSeconds) {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(std::chrono::seconds(readTimeoutSeconds));
    return client.Post(path.c_str(), body, "application/x-www-form-urlencoded");
}

// Waits without a time limit. A program that handles SIGTERM and exits gives its own code; one
// killed by the signal gives -1, as does a failed waitpid.
int WaitProgram(pid_t pid, bool terminate) {
    if (terminate) kill(pid, SIGTERM);
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace kalvo::servertest

namespace kalvo::servertest {

int WaitProgramEnd(pid_t pid, int seconds) {
    // Twenty polls of 50 ms make one second, so 3 seconds are 60 polls; with 0 the program is
    // killed straight away.
    for (int waited = 0; waited < seconds * 20; ++waited) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid, SIGKILL);
    // SIGKILL cannot be ignored, so this wait ends soon, and it keeps the child from staying
    // behind as a zombie.
    waitpid(pid, nullptr, 0);
    return -2;
}

} // namespace kalvo::servertest
