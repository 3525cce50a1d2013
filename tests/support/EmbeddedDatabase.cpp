/*
 * Creates database files and runs SQL on them through TIBDatabase objects that live for one call
 * only. Both working functions select the Firebird set-up first, because the client library reads
 * its environment at first use.
 */
#include "tests/support/EmbeddedDatabase.h"

#include <filesystem>

#include "platform/ib/IBDatabase.h"
#include "tests/support/FirebirdEnv.h"

namespace kalvo::testsupport {

void CreateEmbeddedDatabase(const std::string& path) {
    UseSuperClassicFirebird();
    // A missing file makes remove return false instead of throwing, so a first run works like a
    // rerun.
    std::filesystem::remove(path);
    TIBDatabase database;
    database.DatabaseName = path;
    database.Params.Add("user_name=SYSDBA");
    database.CreateDatabase("PAGE_SIZE 8192 DEFAULT CHARACTER SET UTF8");
}

void ExecuteStatements(const std::string& databaseName, const std::vector<std::string>& statements,
                       const std::string& user, const std::string& password) {
    UseSuperClassicFirebird();
    TIBDatabase database;
    database.DatabaseName = databaseName;
    database.Params.Add("user_name=" + user);
    // With the default empty password, no password entry is added at all.
    if (!password.empty()) database.Params.Add("password=" + password);
    database.Open();
    for (const std::string& sql : statements) database.ExecuteImmediate(sql);
    database.Close();
}

void CreateDatabaseWith(const std::string& path, const std::vector<std::string>& statements) {
    CreateEmbeddedDatabase(path);
    ExecuteStatements(path, statements);
}

} // namespace kalvo::testsupport
