#pragma once
// Process-wide Firebird set-up for tests. The client library reads FIREBIRD and FIREBIRD_LOCK at
// its first use, so call these before any database work (a gtest Environment or main is the
// place); later calls return the folder chosen first.
#include <filesystem>
#include <string>

namespace kalvo::testsupport {

// Points FIREBIRD_LOCK at a private folder of this process (the system lock folder is not ours to
// write) and returns it. The folder is removed at exit.
std::string UsePrivateFirebirdLock();

// Builds a FIREBIRD root folder whose firebird.conf runs the embedded engine as SuperClassic, so
// two processes can open one database file. It links the system plugins, UDF, firebird.msg and
// plugins.conf and copies intl/ (the charset library must sit beside its conf). `extraConf` lines
// are appended to firebird.conf.
void BuildFirebirdRoot(const std::filesystem::path& folder, const std::string& extraConf = {});

// Builds such a folder for this process, sets FIREBIRD to it (and a private FIREBIRD_LOCK), and
// returns it. Must run before the first Firebird call of the process.
std::string UseSuperClassicFirebird();

} // namespace kalvo::testsupport
