// krv-appserver: the application server for Kalvo's multi-tier mode.
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <clocale>
#include <iostream>
#include <string>
#include <vector>

#include "server/AppServer.h"
#include "server/DatabaseCheck.h"
#include "server/PasswordHash.h"
#include "server/RowSpool.h"
#include "server/ServerConfig.h"
#include "server/ServerErrors.h"

namespace {

// Reads one line from standard input without echoing it when a person types it.
std::string ReadPassword() {
    bool terminal = isatty(STDIN_FILENO) != 0;
    termios saved{};
    if (terminal) {
        std::cerr << "Senha: " << std::flush;
        tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::string password;
    std::getline(std::cin, password);
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::cerr << '\n';
    }
    if (!password.empty() && password.back() == '\r') password.pop_back();
    return password;
}

int Serve(const kalvo::TServerConfig& config) {
    if (config.Databases.empty()) {
        throw kalvo::EConfigError("nenhum banco a servir: use --database APELIDO=CONEXÃO ou uma seção [databases]");
    }
    // Signals are taken by sigwait below, so block them before any thread starts.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    // A spool folder that cannot take a file would fail every large answer: say so now.
    { const kalvo::TRowSpool probe(config.SpoolDirectory, {}); }
    kalvo::TAppServer server(config, &std::cerr);
    for (const std::string& warning : kalvo::CheckDatabases(config)) std::cerr << warning << '\n';
    if (std::string warning = kalvo::InsecureListenWarning(config); !warning.empty()) std::cerr << warning << '\n';
    if (config.UsersFile.empty()) {
        std::cerr << "aviso: sem arquivo de usuários; todo login a um banco embutido será recusado\n";
    }
    server.Start();
    for (;;) {
        int received = 0;
        if (sigwait(&signals, &received) != 0) continue;
        if (received == SIGHUP) {
            try {
                server.ReloadUsers();
            } catch (const std::exception&) {
                // logged; the old users stay
            }
            continue;
        }
        const int grace = config.Limits.StopGraceSeconds;
        std::cerr << "krv-appserver: parando (" << (received == SIGTERM ? "SIGTERM" : "SIGINT")
                  << "): nenhuma conexão nova; as respostas em curso têm até " << grace << " s para terminar\n";
        server.Stop(std::chrono::seconds(grace));
        return 0;
    }
}

} // namespace

int main(int argc, char** argv) {
    // Firebird turns a database path into a file name through the process's character type; left at
    // the "C" locale, a path with "ç" cannot be opened. Only the character type is taken: numbers and
    // messages keep the "C" forms the answers rely on.
    std::setlocale(LC_CTYPE, "");
    try {
        kalvo::TCommandLine commandLine = kalvo::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
        if (commandLine.Help) {
            std::cout << kalvo::UsageText();
            return 0;
        }
        if (commandLine.HashPassword) {
            std::string password = ReadPassword();
            if (password.empty()) throw kalvo::EConfigError("senha vazia");
            std::cout << kalvo::HashPassword(password) << '\n';
            return 0;
        }
        return Serve(commandLine.Config);
    } catch (const std::exception& e) {
        std::cerr << "krv-appserver: " << e.what() << '\n';
        return 2;
    }
}
