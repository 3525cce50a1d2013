#pragma once
// The databases a server is about to serve, looked at before it listens: a file that is not there
// would only fail every login later, so it stops the start; one that is there but cannot be opened
// (damaged, shut down, not a database, a Firebird server that does not answer) is a warning, since
// it may come right while the server runs.
#include <string>
#include <vector>

#include "server/ServerConfig.h"

namespace kalvo {

// EConfigError naming the alias and the file for a database file that does not exist; the
// warnings (one line each, alias first) for those that cannot be opened.
std::vector<std::string> CheckDatabases(const TServerConfig& config);

} // namespace kalvo
