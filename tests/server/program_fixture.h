#pragma once
// The krv-appserver program run as its own process on 127.0.0.1: a free port, start, the first
// login answer while it starts, and its exit.
#include <sys/types.h>

#include <httplib.h>

#include <string>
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

} // namespace kalvo::servertest
