// The krv-appserver program itself: --hash-password, --help, refusals at start-up, and a clean stop
// on SIGTERM while serving.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <cstdlib>
#include <filesystem>

#include "server/PasswordHash.h"
#include "tests/server/program_fixture.h"
#include "tests/support/EmbeddedDatabase.h"
#include "tests/support/ShellRun.h"
#include "tests/support/TempDir.h"

namespace kalvo {
namespace {

using namespace servertest;

using testsupport::TShellRun;

// Runs the program through the shell with `input` on standard input; standard error is kept apart.
TShellRun RunProgram(const std::string& arguments, const std::string& input, const std::string& errFile) {
    // The input file is needed just while the command runs, so its folder is local to this call;
    // the error file belongs to the caller, who reads it after the return.
    testsupport::TTempDir dir("krv-bin");
    const std::string inFile = dir.File("in");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the shell opens it. Binary mode keeps "\r\n" as given.
    std::ofstream(inFile, std::ios::binary) << input;
    return testsupport::RunShell(ServerBinary + " " + arguments + " < " + inFile + " 2> " + errFile);
}

TEST(ServerProgram, HashPasswordReadsOneLineFromStandardInput) {
    testsupport::TTempDir dir("krv-bin");
    // LF, CRLF and no line break at all must lead to the same eleven-character password.
    for (const std::string& input :
         {std::string("Senha forte\n"), std::string("Senha forte\r\n"), std::string("Senha forte")}) {
        TShellRun run = RunProgram("--hash-password", input, dir.File("err"));
        ASSERT_EQ(run.ExitCode, 0) << ReadAll(dir.File("err"));
        ASSERT_FALSE(run.Output.empty());
        // back() needs a non-empty string, hence the assertion before it. The program ends the
        // hash with a newline, which is cut off here because VerifyPassword gets the bare hash.
        ASSERT_EQ(run.Output.back(), '\n');
        const std::string hash = run.Output.substr(0, run.Output.size() - 1);
        EXPECT_TRUE(VerifyPassword("Senha forte", hash)) << hash; // the line break is not part of it
        EXPECT_FALSE(VerifyPassword("Senha forte\n", hash));
    }
    EXPECT_EQ(RunProgram("--hash-password", "\n", dir.File("err")).ExitCode, 2); // an empty password is refused
}

TEST(ServerProgram, HelpAndStartUpRefusals) {
    testsupport::TTempDir dir("krv-bin");
    TShellRun help = RunProgram("--help", "", dir.File("err"));
    EXPECT_EQ(help.ExitCode, 0);
    EXPECT_NE(help.Output.find("--hash-password"), std::string::npos);

    struct TCase {
        std::string Arguments, ErrorPart;
    };
    // Port 0 lets the system pick a free one, so no case can collide with a port in use. The
    // expected texts concern the other settings, not the database path.
    const TCase cases[] = {
        {"--frobnicate", "argumento desconhecido \"--frobnicate\"; veja krv-appserver --help"},
        {"--listen 127.0.0.1:0", "nenhum banco a servir"},
        {"--database KRV=/x.fdb --cert only.pem --listen 127.0.0.1:0", "TLS precisa de --cert e de --key"},
        {"--database KRV=/x.fdb --users " + dir.File("missing-users") + " --listen 127.0.0.1:0",
         "não foi possível ler o arquivo de usuários"},
        {"--database KRV=/x.fdb --spool " + dir.File("missing-folder") + " --listen 127.0.0.1:0",
         "arquivo temporário da resposta em " + dir.File("missing-folder")},
    };
    for (const TCase& c : cases) {
        TShellRun run = RunProgram(c.Arguments, "", dir.File("err"));
        EXPECT_EQ(run.ExitCode, 2) << c.Arguments;
        // The shell's "2>" empties the error file at the start of a run, so the text found here
        // comes from the current case.
        EXPECT_NE(ReadAll(dir.File("err")).find(c.ErrorPart), std::string::npos) << ReadAll(dir.File("err"));
    }
}

TEST(ServerProgram, ServesUntilSigtermThenStops) {
    testsupport::TTempDir dir("krv-bin");
    const int port = FreeLoopbackPort();
    ASSERT_GT(port, 0);
    const std::string errFile = dir.File("err");
    const std::string database = dir.File("krv.fdb");
    testsupport::CreateDatabaseWith(database, {"CREATE TABLE T (ID INTEGER)"});
    const pid_t pid = StartProgram(port, {"--database", "KRV=" + database}, errFile);
    ASSERT_GE(pid, 0);
    EXPECT_EQ(FirstLoginAnswer(port, "x"), "false"); // no users file: embedded logins are refused
    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::string log = ReadAll(errFile);
    EXPECT_NE(log.find("sem arquivo de usuários"), std::string::npos) << log;
    EXPECT_NE(log.find("krv-appserver escutando em http://127.0.0.1:" + std::to_string(port)), std::string::npos)
        << log;
    EXPECT_NE(log.find("krv-appserver parado"), std::string::npos) << log;
}

TEST(ServerProgram, ServesADatabaseWhosePathHasAccentedLetters) {
    testsupport::TTempDir dir("krv-bin");
    const std::string created = dir.File("plain.fdb");
    // The file is created under a plain name and renamed afterwards, so the accented path is met
    // first by the server and not by the helper that creates the database.
    testsupport::CreateDatabaseWith(created, {"CREATE TABLE T (ID INTEGER)"});
    const std::string database = dir.File("produ\xC3\xA7\xC3\xA3o.fdb"); // "produção.fdb" in UTF-8
    std::filesystem::rename(created, database);
    const std::string users = dir.File("users");
    WriteUsersFile(users, {{"SYSDBA", "senha"}});
    const int port = FreeLoopbackPort();
    ASSERT_GT(port, 0);
    const std::string errFile = dir.File("err");
    const pid_t pid = StartProgram(port, {"--database", "KRV=" + database, "--users", users}, errFile, true);
    ASSERT_GE(pid, 0);
    // The answer is kept and compared after the child has been stopped and reaped: a wrong one
    // leaves no process behind, and the printed error file is complete.
    const std::string answer = FirstLoginAnswer(port, "senha");
    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_EQ(answer, "true") << ReadAll(errFile);
}

} // namespace
} // namespace kalvo
