/*
 * Supplies the server tests with one database and one users file for the whole process, and with a
 * server of its own for each test that starts one. The first suite creates the shared files and
 * later suites find them ready, so rows a test changes are seen by those after it. A test takes
 * BaseConfig, adjusts it if needed and calls StartServer; Login and Sql then encode their fields
 * and go through Post to the running server's port. ExpectErrorPage reads the answers that report
 * a failure.
 */
#include "tests/server/server_fixture.h"

#include <filesystem>
#include <fstream>

namespace kalvo::servertest {

namespace {

// Firebird reads FIREBIRD and FIREBIRD_LOCK at its first use; the server and the tests share one
// process, and some tests attach beside the server, so the engine runs as SuperClassic.
class TFirebirdEnvironment : public ::testing::Environment {
public:
    void SetUp() override { testsupport::UseSuperClassicFirebird(); }
};
// The variable exists so that the registration runs during static initialisation, before the tests
// start. GoogleTest owns the environment and deletes it.
const auto* const GFirebird = ::testing::AddGlobalTestEnvironment(new TFirebirdEnvironment);

// Empty until the first suite is set up, so Folder() must not be called before that.
std::unique_ptr<testsupport::TTempDir> GFolder;
std::string GDatabase;
std::string GUsersFile;

} // namespace

testsupport::TTempDir& TServerTest::Folder() { return *GFolder; }

const std::string& TServerTest::SharedDatabase() { return GDatabase; }

const std::string& TServerTest::UsersFilePath() { return GUsersFile; }

void TServerTest::SetUpTestSuite() {
    // Runs for each suite, and a filled users path marks the work as done. The path is set only
    // after the database exists, so if creating it throws, the next suite tries again.
    if (!GUsersFile.empty()) return;
    testsupport::UseSuperClassicFirebird();
    if (!GFolder) GFolder = std::make_unique<testsupport::TTempDir>("krv-server");
    GDatabase = GFolder->File("krv.fdb");
    // Row 1 fills every column, row 2 has only its ID and so is NULL elsewhere, and row 3 carries
    // dates of 1890. NOTES starts without rows.
    testsupport::CreateDatabaseWith(
        GDatabase,
        {"CREATE TABLE ITEMS (ID INTEGER NOT NULL PRIMARY KEY, BIG BIGINT, PRICE DOUBLE PRECISION, "
         "NAME VARCHAR(20), CODE CHAR(3), ON_DAY DATE, STAMP TIMESTAMP, AMOUNT NUMERIC(15,2), NOTE BLOB SUB_TYPE TEXT, "
         "FLAG BOOLEAN, SMALL SMALLINT, AT_TIME TIME)",
         "INSERT INTO ITEMS VALUES (1, 9000000000, 12.5, 'Açúcar & <sal>', 'AB', '2026-03-15', "
         "'2026-03-15 14:30:00', 10.25, 'nota çedilha', TRUE, 7, '10:20:30')",
         "INSERT INTO ITEMS (ID) VALUES (2)",
         "INSERT INTO ITEMS (ID, NAME, ON_DAY, STAMP) VALUES (3, 'antigo', '1890-01-02', '1890-01-02 06:00:00')",
         "CREATE TABLE NOTES (ID INTEGER NOT NULL, TXT VARCHAR(40))"});
    GUsersFile = GFolder->File("users");
    // The unnamed stream closes at the end of this statement, so the file is complete before its
    // permissions are narrowed.
    std::ofstream(GUsersFile) << "SYSDBA:" << HashPassword(ServerPassword, MinPasswordIterations) << "\n"
                              << "maria:" << HashPassword("segredo", MinPasswordIterations) << "\n"
                              << "joão:" << HashPassword("pão de açúcar", MinPasswordIterations) << "\n";
    std::filesystem::permissions(GUsersFile, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// Nothing is removed here because the next suite uses the same files.
void TServerTest::TearDownTestSuite() {}

TServerConfig TServerTest::BaseConfig() const {
    TServerConfig config;
    config.ListenHost = "127.0.0.1";
    // Port 0 leaves the choice to the system; Post asks the running server for the real number.
    config.ListenPort = 0;
    config.SetDatabase("KRV", SharedDatabase());
    config.UsersFile = UsersFilePath();
    return config;
}

void TServerTest::StartServer(TServerConfig config) {
    // The old server goes before the new one is built. Both write to FLog, so the log of a test
    // runs on across restarts. FLog is destroyed before Server, which is why TearDown has to stop
    // the server first.
    StopServer();
    Server = std::make_unique<TAppServer>(std::move(config), &FLog);
    Server->Start();
}

void TServerTest::StopServer() { Server.reset(); }

httplib::Result TServerTest::Post(const std::string& path, const std::string& body) {
    // Needs a started server, since Server is null otherwise.
    httplib::Client client("127.0.0.1", Server->Port());
    client.set_read_timeout(std::chrono::seconds(60));
    return client.Post(path.c_str(), body, "application/x-www-form-urlencoded");
}

httplib::Result TServerTest::Login(const std::string& user, const std::string& password, const std::string& db) {
    // FormBodyOf turns the UTF-8 arguments into code page 1252 before escaping, so "pão" is sent
    // as p%E3o.
    return Post("/ikrvwebserver.dll/login", FormBodyOf({{"db", db}, {"u", user}, {"p", password}}));
}

httplib::Result TServerTest::Sql(const std::string& q, bool compressed, const std::string& user,
                                 const std::string& password, const std::string& db) {
    return Post("/ikrvwebserver.dll/sql",
                FormBodyOf({{"z", compressed ? "true" : "false"}, {"db", db}, {"u", user}, {"p", password}, {"q", q}}));
}

std::string TServerTest::ExpectErrorPage(const httplib::Result& result) {
    // No answer at all is recorded as a failure and returns an empty message, since there is no
    // status or body to read.
    if (!result) {
        ADD_FAILURE() << "no answer: " << httplib::to_string(result.error());
        return {};
    }
    EXPECT_EQ(result->status, 200);
    TErrorPage page = ReadErrorPage(result->body);
    EXPECT_TRUE(page.Recognised) << result->body;
    return page.Message;
}

} // namespace kalvo::servertest
