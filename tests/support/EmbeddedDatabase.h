#pragma once
// Throw-away embedded databases for tests: create a file and run DDL/DML on it.
#include <string>
#include <vector>

namespace kalvo::testsupport {

// Creates an embedded database (SYSDBA, UTF8 default character set) at `path`; removes an older
// file of that name first. These helpers call UseSuperClassicFirebird, so every test process runs
// the engine in one mode and child processes it starts can open the same files.
void CreateEmbeddedDatabase(const std::string& path);

// Runs each statement in order, each committed at once; stops at the first failure (EIBError).
void ExecuteStatements(const std::string& databaseName, const std::vector<std::string>& statements,
                       const std::string& user = "SYSDBA", const std::string& password = "");

// Creates the database and runs the statements: the usual fixture in one call.
void CreateDatabaseWith(const std::string& path, const std::vector<std::string>& statements);

} // namespace kalvo::testsupport
