// Large answers of the krv-appserver program go out in chunks while they are made. A failure after
// the first byte must reach the client as a failure (the transfer ends without its last chunk),
// never as a shorter packet that loads: checked with curl and with the module's own web dataset.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "data/OvexIBDatabase.h"
#include "data/OvexIBQuery.h"
#include "platform/app/Application.h"
#include "platform/app/Dialogs.h"
#include "platform/db/DataPacket.h"
#include "tests/server/program_fixture.h"
#include "tests/server/server_fixture.h"
#include "tests/support/EmbeddedDatabase.h"
#include "tests/support/TempDir.h"

namespace kalvo::servertest {
namespace {

// The 10 000 rows of ITEMS (ID 0 to 9999, in that order): several batches.
std::string Rows(const std::string& extraColumns = {}, const std::string& extraTables = {}) {
    return "select ID, NOME" + extraColumns + " from ITEMS" + extraTables;
}
// The same rows twice over.
std::string TwiceTheRows() {
    return Rows({}, ", (select 1 as K from RDB$DATABASE union all select 2 from RDB$DATABASE) C");
}

constexpr std::size_t RowCount = 10000;
constexpr long long IdSum = 49995000;

class TStreaming : public ::testing::Test {
protected:
    void SetUp() override {
        Dir = std::make_unique<testsupport::TTempDir>("krv-stream");
        Database = Dir->File("stream.fdb");
        testsupport::CreateDatabaseWith(
            Database, {"CREATE TABLE ITEMS (ID INTEGER NOT NULL, NOME VARCHAR(30))",
                       "INSERT INTO ITEMS WITH RECURSIVE N(I) AS (SELECT 0 FROM RDB$DATABASE UNION ALL SELECT I + 1 "
                       "FROM N WHERE I < 99) SELECT A.I * 100 + B.I, 'Produto ' || (A.I * 100 + B.I) FROM N A, N B "
                       "ORDER BY 1"});
        Users = Dir->File("users");
        WriteUsersFile(Users, {{"SYSDBA", "senha"}});
        Spool = Dir->File("spool");
        std::filesystem::create_directory(Spool);
        auto dialogs = std::make_unique<TRecordingDialogs>();
        Dialogs = dialogs.get();
        Application().SetDialogs(std::move(dialogs));
    }
    void TearDown() override {
        if (Pid > 0) WaitProgram(Pid, true);
    }

    // Starts the program serving KRV with these [limits] lines; true once it answers a login.
    bool Start(const std::string& limits = {}) {
        const std::string ini = Dir->File("server.ini");
        std::ofstream(ini) << "[limits]\n" << limits;
        Port = FreeLoopbackPort();
        Pid = StartProgram(Port, {"--config", ini, "--database", "KRV=" + Database, "--users", Users, "--spool", Spool},
                           Dir->File("err"));
        return FirstLoginAnswer(Port, "senha") == "true";
    }

    std::string SqlBody(const std::string& sql, bool compressed) const {
        return "db=KRV&u=SYSDBA&p=senha&z=" + std::string(compressed ? "true" : "false") + "&q=" + FormEncode(sql) +
               "&";
    }

    // curl's exit code for the statement (0 when the transfer was whole), the body in `body`.
    int Curl(const std::string& sql, bool compressed, std::string& body) {
        const std::string request = Dir->File("request"), answer = Dir->File("answer");
        std::ofstream(request, std::ios::binary) << SqlBody(sql, compressed);
        const std::string command = "curl -s -o '" + answer + "' --data-binary @'" + request +
                                    "' http://127.0.0.1:" + std::to_string(Port) + "/ikrvwebserver.dll/sql";
        const int status = std::system(command.c_str());
        body = ReadAll(answer);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The module's query through the server: its rows, and the messages it showed.
    TDataTable ModuleQuery(const std::string& sql, bool compressed) {
        TOvexIBDatabase web;
        web.UseRegProps = false;
        web.OvexMultiTierProps().Active = true;
        web.OvexMultiTierProps().URL = "http://127.0.0.1:" + std::to_string(Port);
        web.OvexMultiTierProps().Compressed = compressed;
        web.DatabaseName = "KRV";
        web.Params.Add("user_name=SYSDBA");
        web.Params.Add("password=senha");
        web.SetConnected(true);
        EXPECT_TRUE(web.Connected());
        TOvexIBQuery query("qry_Dados");
        query.Database = &web;
        query.SetSQL({sql});
        try {
            query.Open();
        } catch (const std::exception& e) {
            // the message box is what the user sees
            LastError = e.what();
        }
        TDataTable rows = query.Data();
        web.SetConnected(false);
        return rows;
    }

    // Entries of the program's open files that lie in the spool folder.
    std::vector<std::string> OpenSpoolFiles() const {
        std::vector<std::string> found;
        std::error_code ec;
        for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(Pid) + "/fd", ec)) {
            const std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
            if (target.starts_with(Spool)) found.push_back(target);
        }
        return found;
    }

    std::unique_ptr<testsupport::TTempDir> Dir;
    std::string Database, Users, Spool;
    TRecordingDialogs* Dialogs = nullptr;
    std::string LastError;
    int Port = 0;
    pid_t Pid = -1;
};

TEST_F(TStreaming, LargeAnswersArriveInChunksAndLoadWhole) {
    ASSERT_TRUE(Start());
    // Memo columns make the XML form wait for every row as the binary form does.
    for (const std::string extra : {"", ", cast('Obs ' || ID as blob sub_type text) as OBS"}) {
        for (bool compressed : {false, true}) {
            SCOPED_TRACE(std::string(compressed ? "compressed" : "plain") + (extra.empty() ? "" : ", memo"));
            httplib::Result answer = PostForm(Port, "/ikrvwebserver.dll/sql", SqlBody(Rows(extra), compressed));
            ASSERT_TRUE(answer);
            EXPECT_EQ(answer->get_header_value("Transfer-Encoding"), "chunked");
            EXPECT_FALSE(answer->has_header("Content-Length"));

            const TDataTable rows = ModuleQuery(Rows(extra), compressed);
            EXPECT_TRUE(Dialogs->Shown.empty()) << Dialogs->Shown.front().Text;
            ASSERT_EQ(rows.RowCount(), RowCount);
            long long sum = 0;
            for (std::size_t r = 0; r < rows.RowCount(); ++r) {
                sum += rows.GetInt32(r, 0);
                ASSERT_EQ(rows.GetString(r, 1), "Produto " + std::to_string(rows.GetInt32(r, 0)));
            }
            EXPECT_EQ(sum, IdSum);
        }
    }
    // A small answer is still one body of known length.
    httplib::Result small = PostForm(Port, "/ikrvwebserver.dll/sql", SqlBody("select 1 as N from RDB$DATABASE", false));
    ASSERT_TRUE(small);
    EXPECT_TRUE(small->has_header("Content-Length"));
    EXPECT_EQ(ReadXmlPacket(small->body).RowCount(), 1u);
}

// What fails once rows have gone out ends the transfer without its last chunk: curl reports a partial
// transfer (18), the module shows an error and loads no rows. What a form detects before its first
// byte (the binary form fetches every row first) is still the error page.
TEST_F(TStreaming, AFailureAfterTheFirstByteReachesTheClientAsAFailure) {
    ASSERT_TRUE(Start("max_rows = 6000\nmax_answer_bytes = 2000000\nrequest_timeout_seconds = 3\n"));
    struct TCase {
        const char* What;
        std::string Sql;
        bool Compressed;
        bool BeforeFirstByte;
        const char* Message; // of the error page
    };
    const std::string divideByZero = Rows(", 1 / (ID - 5000) as R");
    const TCase cases[] = {
        {"the row limit", TwiceTheRows(), false, false, nullptr},
        {"a Firebird error mid-fetch", divideByZero, false, false, nullptr},
        {"the answer byte limit", Rows(", lpad('', 400, 'x') as LONGO"), false, false, nullptr},
        // From row 3000 on, each row counts 100 million pairs: the watchdog cancels it inside Firebird.
        {"the time-out", Rows(", case when ID < 3000 then 0 else (select count(*) from ITEMS P, ITEMS Q) end as N"),
         false, false, nullptr},
        {"the row limit, binary", TwiceTheRows(), true, true, "limite de 6000 linhas"},
        {"a Firebird error, binary", divideByZero, true, true, "divide"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        std::string body;
        const int curl = Curl(c.Sql, c.Compressed, body);
        if (c.BeforeFirstByte) {
            EXPECT_EQ(curl, 0);
            const TErrorPage page = ReadErrorPage(body);
            ASSERT_TRUE(page.Recognised) << body.substr(0, 200);
            EXPECT_NE(page.Message.find(c.Message), std::string::npos) << page.Message;
        } else {
            EXPECT_EQ(curl, 18) << "curl took the cut answer for a whole one";
            EXPECT_NE(body.find("<ROW ID="), std::string::npos) << "the failure came before the first rows";
            EXPECT_THROW(ReadXmlPacket(body), std::exception);
        }
        // A transfer cut short raises, and the screen's exception handler shows the message. (The
        // module inflates a compressed answer without looking, so an error page there raises too.)
        Dialogs->Shown.clear();
        LastError.clear();
        const TDataTable rows = ModuleQuery(c.Sql, c.Compressed);
        EXPECT_EQ(rows.RowCount(), 0u);
        EXPECT_TRUE(Dialogs->Shown.empty()) << Dialogs->Shown.front().Text;
        EXPECT_NE(LastError.find(c.BeforeFirstByte ? "descompactar" : "caiu antes do fim da resposta"),
                  std::string::npos)
            << LastError;
    }
    // The server goes on serving, and says in its log what cut each answer.
    EXPECT_EQ(FirstLoginAnswer(Port, "senha"), "true");
    const std::string log = ReadAll(Dir->File("err"));
    EXPECT_NE(log.find("limite de 6000 linhas"), std::string::npos) << log;
    EXPECT_NE(log.find("limite de 2000000 bytes"), std::string::npos) << log;
    EXPECT_NE(log.find("tempo limite de 3 s"), std::string::npos) << log;
}

// A chunked answer keeps the connection in step: after its last chunk the next request on the same
// connection is answered. A failed one closes the connection, so nothing that follows on it can be
// taken for more of the answer.
TEST_F(TStreaming, KeepAliveConnectionsStayInStepAroundChunkedAnswers) {
    ASSERT_TRUE(Start("max_rows = 15000\n"));
    const std::string small = SqlBody("select 42 as N from RDB$DATABASE", false);
    {
        TRawConnection connection(Port);
        for (bool compressed : {true, false}) {
            ASSERT_TRUE(connection.Send(RequestText("HTTP/1.1", "sql", SqlBody(Rows(), compressed))));
            const std::string answer = connection.ReadUntil("\r\n0\r\n\r\n", 60);
            EXPECT_NE(answer.find("Transfer-Encoding: chunked"), std::string::npos) << answer.substr(0, 300);
            ASSERT_TRUE(answer.ends_with("\r\n0\r\n\r\n")) << "no last chunk";
        }
        ASSERT_TRUE(connection.Send(RequestText("HTTP/1.1", "sql", small)));
        const std::string answer = connection.ReadUntil("</DATAPACKET>", 30);
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer.substr(0, 300);
        EXPECT_NE(answer.find("N=\"42\""), std::string::npos) << answer;
    }
    {
        TRawConnection connection(Port);
        ASSERT_TRUE(connection.Send(RequestText("HTTP/1.1", "sql", SqlBody(TwiceTheRows(), false)) +
                                    RequestText("HTTP/1.1", "sql", small)));
        bool closed = false;
        const std::string stream = connection.ReadUntilClosed(60, closed);
        EXPECT_TRUE(closed);
        EXPECT_NE(stream.find("<ROW ID="), std::string::npos);
        EXPECT_EQ(stream.find("\r\n0\r\n\r\n"), std::string::npos) << "a failed answer ended as whole";
        EXPECT_EQ(stream.find("N=\"42\""), std::string::npos) << "an answer came after a failed one";
    }
    // HTTP/1.0 has no chunks: a large answer comes whole, with its length.
    TRawConnection connection(Port);
    ASSERT_TRUE(connection.Send(RequestText("HTTP/1.0", "sql", SqlBody(Rows(), false))));
    bool closed = false;
    const std::string stream = connection.ReadUntilClosed(60, closed);
    const std::size_t bodyAt = stream.find("\r\n\r\n");
    ASSERT_NE(bodyAt, std::string::npos);
    EXPECT_EQ(stream.find("chunked"), std::string::npos);
    EXPECT_NE(stream.find("Content-Length: "), std::string::npos);
    EXPECT_EQ(ReadXmlPacket(stream.substr(bodyAt + 4)).RowCount(), RowCount);
}

// A client that stops reading and goes away gives back its request slot and the answer's spool
// file, which lives in the configured folder with no name there.
TEST_F(TStreaming, AClientThatGoesAwayMidAnswerFreesItsSlotAndSpool) {
    ASSERT_TRUE(Start("max_concurrent_requests = 1\n"));
    // A memo column, so the rows wait in the spool; wide ones, so the answer is far larger than what
    // the sockets buffer.
    const std::string big = Rows(", cast(lpad('', 2000, 'x') as blob sub_type text) as LONGO");
    {
        TRawConnection connection(Port);
        ASSERT_TRUE(connection.Send(RequestText("HTTP/1.1", "sql", SqlBody(big, false))));
        std::vector<std::string> spool;
        for (int i = 0; i < 300 && spool.empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            spool = OpenSpoolFiles();
        }
        ASSERT_EQ(spool.size(), 1u) << "no spool file in the configured folder";
        EXPECT_TRUE(spool[0].ends_with("(deleted)")) << spool[0];
        EXPECT_TRUE(std::filesystem::is_empty(Spool));
        // While the answer waits for this client to read, the only slot serves others.
        httplib::Result other =
            PostForm(Port, "/ikrvwebserver.dll/sql", SqlBody("select 8 as N from RDB$DATABASE", false));
        ASSERT_TRUE(other);
        EXPECT_NE(other->body.find("N=\"8\""), std::string::npos) << other->body.substr(0, 300);
    } // the client goes away without reading
    std::string answer;
    for (int i = 0; i < 100; ++i) {
        httplib::Result next =
            PostForm(Port, "/ikrvwebserver.dll/sql", SqlBody("select 7 as N from RDB$DATABASE", false));
        answer = next ? next->body : "";
        if (answer.find("N=\"7\"") != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_NE(answer.find("N=\"7\""), std::string::npos) << answer.substr(0, 300);
    // The abandoned answer's thread lets its spool go at its next piece, on its own time.
    for (int i = 0; i < 100 && !OpenSpoolFiles().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(OpenSpoolFiles().empty());
}

// The request's time-out covers sending too, since a streamed answer holds its slot and attachment
// until its last piece: a client that stops reading past it gets a cut answer, not a whole one.
TEST_F(TStreaming, AClientStalledPastTheTimeOutGetsACutAnswer) {
    ASSERT_TRUE(Start("request_timeout_seconds = 4\n"));
    // Rows streamed as they are fetched (a blob), and rows sent from the spool (a memo); 27 MB each.
    for (const std::string type : {"0", "text"}) {
        SCOPED_TRACE("blob sub_type " + type);
        const std::string big = Rows(", cast(lpad('', 2000, 'x') as blob sub_type " + type + ") as DADOS");
        TRawConnection connection(Port);
        ASSERT_TRUE(connection.Send(RequestText("HTTP/1.1", "sql", SqlBody(big, false))));
        std::this_thread::sleep_for(std::chrono::seconds(6));
        bool closed = false;
        const std::string stream = connection.ReadUntilClosed(60, closed);
        EXPECT_TRUE(closed);
        EXPECT_NE(stream.find("Transfer-Encoding: chunked"), std::string::npos) << stream.substr(0, 300);
        EXPECT_FALSE(stream.ends_with("\r\n0\r\n\r\n")) << "a cut answer ended as whole";
    }
    EXPECT_NE(ReadAll(Dir->File("err")).find("tempo limite de 4 s"), std::string::npos);
    EXPECT_EQ(FirstLoginAnswer(Port, "senha"), "true");
}

} // namespace
} // namespace kalvo::servertest
