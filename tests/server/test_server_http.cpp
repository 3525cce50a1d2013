// The running server: logins, selects in both packet forms, other statements, and every failure
// answered with the error page while the server keeps serving.
#include <zlib.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <thread>

#include "platform/db/DataPacket.h"
#include "platform/ib/IBDatabase.h"
#include "platform/ib/IBSQL.h"
#include "platform/ib/IBTransaction.h"
#include "tests/server/server_fixture.h"
#include "tests/support/EmbeddedDatabase.h"
#include "tests/support/TempDir.h"

namespace kalvo::servertest {
namespace {

// Unpacks a zlib stream whose unpacked size is not known beforehand, one 64 KiB piece at a time.
// The loop goes on while inflate reports Z_OK, so it ends at the stream's end or at the first
// error; a stream cut short ends it too, with a code other than Z_STREAM_END.
TBytes Inflate(const std::string& data) {
    z_stream stream{};
    EXPECT_EQ(inflateInit(&stream), Z_OK);
    // zlib declares its input pointer without const but does not write through it, so the cast is
    // harmless.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    TBytes out;
    unsigned char chunk[65536];
    int rc;
    do {
        stream.next_out = chunk;
        stream.avail_out = sizeof chunk;
        rc = inflate(&stream, Z_NO_FLUSH);
        // avail_out is the room left over, so the difference is what this round produced: 65000
        // left of 65536 means 536 new bytes.
        out.insert(out.end(), chunk, chunk + (sizeof chunk - stream.avail_out));
    } while (rc == Z_OK);
    // Frees zlib's state whether the data was good or not; rc keeps the outcome for the check
    // below.
    inflateEnd(&stream);
    EXPECT_EQ(rc, Z_STREAM_END) << "not a complete zlib stream";
    return out;
}

// The order matters: tests address the rows by index, and row 0 has to be the one with ID 1.
constexpr const char* ItemsQuery = "select * from ITEMS order by ID";
// A statement that runs for many seconds: enough to overrun a one-second time-out.
constexpr const char* SlowQuery = "select count(*) from RDB$FIELDS a, RDB$FIELDS b, RDB$FIELDS c, RDB$FIELDS d";

using TLogin = TServerTest;

TEST_F(TLogin, AnswersExactlyTrueOrFalse) {
    StartServer();
    struct TCase {
        std::string User, Password, Db, Expected;
    };
    // Expected holds the whole body, or "page:" followed by a part of the error page. That part is
    // compared with the raw bytes of the answer, so its "ã" is written as the code page 1252 byte
    // E3.
    const TCase cases[] = {
        {"SYSDBA", ServerPassword, "KRV", "true"},
        {"sysdba", ServerPassword, "krv", "true"}, // user and alias ignore letter case
        {"maria", "segredo", "KRV", "true"},
        {"joão", "pão de açúcar", "KRV", "true"}, // code page 1252 letters reach Firebird intact
        {"joão", "pao de acucar", "KRV", "false"},
        {"SYSDBA", "chave-errada", "KRV", "false"},
        {"SYSDBA", "", "KRV", "false"},
        {"ninguem", ServerPassword, "KRV", "false"},
        // Not a matter of credentials: the error page says what went wrong, "false" would not.
        {"SYSDBA", ServerPassword, "OUTRO", "page:Banco de dados n\xE3o servido por este servidor: OUTRO"},
        {"SYSDBA", ServerPassword, SharedDatabase(), "page:Banco de dados n\xE3o servido"}, // a path is no alias
    };
    for (const TCase& c : cases) {
        auto result = Login(c.User, c.Password, c.Db);
        ASSERT_TRUE(result) << httplib::to_string(result.error());
        // Refusals and error pages come with status 200 as well; the body alone tells them from a
        // success.
        EXPECT_EQ(result->status, 200);
        // rfind with position 0 tests just the beginning of the string; substr(5) then drops the
        // five characters of "page:".
        if (c.Expected.rfind("page:", 0) == 0) {
            EXPECT_NE(result->body.find("<TITLE>KRV.Net</TITLE>"), std::string::npos) << result->body;
            EXPECT_NE(result->body.find(c.Expected.substr(5)), std::string::npos) << result->body;
            continue;
        }
        EXPECT_EQ(result->body, c.Expected) << c.User << "/" << c.Password << "@" << c.Db;
        EXPECT_EQ(result->get_header_value("Content-Type"), "text/plain");
    }
    // The alternative program name is served too; any other is not.
    auto alt = Post("/krvwebserver.exe/login", FormBodyOf({{"db", "KRV"}, {"u", ServerUser}, {"p", ServerPassword}}));
    ASSERT_TRUE(alt);
    EXPECT_EQ(alt->body, "true");
    // The form is the same valid one as above, so the 404 can come from the program name alone.
    auto other = Post("/other.dll/login", FormBodyOf({{"db", "KRV"}, {"u", ServerUser}, {"p", ServerPassword}}));
    ASSERT_TRUE(other);
    EXPECT_EQ(other->status, 404);
}

// Only wrong credentials answer "false"; a login that fails for another cause says which, so the
// module can show it.
TEST_F(TLogin, AFailureOtherThanTheCredentialsIsTheErrorPageNamingIt) {
    testsupport::TTempDir dir("krv-login");
    const std::string closed = dir.File("closed.fdb");
    testsupport::CreateDatabaseWith(closed, {"CREATE TABLE T (ID INTEGER)"});
    ASSERT_EQ(std::system(("gfix -shut full -force 0 -user SYSDBA " + closed + " 2>&1").c_str()), 0);
    TServerConfig config = BaseConfig();
    config.SetDatabase("FECHADO", closed);
    config.SetDatabase("SUMIDO", dir.File("missing.fdb"));
    config.Limits.MaxConcurrentRequests = 1;
    config.Limits.SlotWaitSeconds = 0;
    config.Limits.RequestTimeoutSeconds = 3;
    StartServer(config);
    struct TCase {
        std::string Db, MessagePart;
    };
    const TCase cases[] = {
        {"OUTRO", "não servido por este servidor: OUTRO"},
        {SharedDatabase(), "não servido"}, // a file path is never accepted as "db"
        {"FECHADO", "shutdown"},
        // Firebird's "... for file <path>" names the alias instead: the server's folders stay its own.
        {"SUMIDO", "(banco SUMIDO)"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Db);
        const std::string message = ExpectErrorPage(Login(ServerUser, ServerPassword, c.Db));
        EXPECT_NE(message.find(c.MessagePart), std::string::npos) << message;
        EXPECT_EQ(message.find(dir.Path().string()), std::string::npos) << message;
    }
    // A busy server.
    auto slow = std::async(std::launch::async, [&] { return Sql(SlowQuery); });
    std::string message;
    for (int attempt = 0; attempt < 50 && message.find("ocupado") == std::string::npos; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        auto login = Login();
        ASSERT_TRUE(login);
        if (login->body != "true") message = ExpectErrorPage(login);
    }
    EXPECT_NE(message.find("ocupado"), std::string::npos);
    slow.get();
}

TEST_F(TLogin, WithoutAUsersFileEveryEmbeddedLoginIsRefused) {
    TServerConfig config = BaseConfig();
    // The same refusal takes two shapes: /login says "false", while /sql, which has no such
    // answer, gives the error page with the cause.
    config.UsersFile.clear();
    StartServer(config);
    auto login = Login();
    ASSERT_TRUE(login);
    EXPECT_EQ(login->body, "false");
    EXPECT_NE(ExpectErrorPage(Sql(ItemsQuery)).find("arquivo de usuários"), std::string::npos);
}

TEST_F(TLogin, PasswordsNeverReachTheLog) {
    StartServer();
    // These assertions check that an answer came, not what it says; the second login is meant to
    // be refused.
    ASSERT_TRUE(Login("SYSDBA", ServerPassword));
    ASSERT_TRUE(Login("SYSDBA", "senha-errada-visivel"));
    ASSERT_TRUE(Sql("select ID from ITEMS", false, "SYSDBA", ServerPassword));
    // The server is stopped before the log is read, so that the lines of the last request are in
    // it.
    StopServer();
    const std::string log = LogText();
    EXPECT_EQ(log.find(ServerPassword), std::string::npos);
    EXPECT_EQ(log.find("senha-errada-visivel"), std::string::npos);
    // bytes=4 is the length of "true", and a login has no rows. The text stops at "ms=" because
    // the duration differs from run to run.
    EXPECT_NE(log.find("127.0.0.1 \"/login\" db=\"KRV\" user=\"SYSDBA\" rows=0 bytes=4 ms="), std::string::npos) << log;
    EXPECT_NE(log.find("\"/sql\" db=\"KRV\" user=\"SYSDBA\" rows=3 bytes="), std::string::npos) << log;
}

using TSelect = TServerTest;

TEST_F(TSelect, PlainAnswerIsTheXmlPacketWithTheColumnTypes) {
    StartServer();
    auto result = Sql(ItemsQuery);
    ASSERT_TRUE(result);
    ASSERT_EQ(result->status, 200);
    // Checked before parsing, so that a refused query fails with the server's own message and not
    // with a complaint about the XML.
    ASSERT_FALSE(ReadErrorPage(result->body).Recognised) << ReadErrorPage(result->body).Message;
    TDataTable table = ReadXmlPacket(result->body);

    // A Size of 0 means that the size is not compared. For strings it is the width, for AMOUNT the
    // number of decimals.
    struct TColumn {
        const char* Name;
        TFieldType Type;
        int Size;
    };
    const TColumn columns[] = {
        {"ID", TFieldType::ftInteger, 0},     {"BIG", TFieldType::ftLargeint, 0},   {"PRICE", TFieldType::ftFloat, 0},
        {"NAME", TFieldType::ftString, 20},   {"CODE", TFieldType::ftString, 3},    {"ON_DAY", TFieldType::ftDate, 0},
        {"STAMP", TFieldType::ftDateTime, 0}, {"AMOUNT", TFieldType::ftBCD, 2},     {"NOTE", TFieldType::ftMemo, 0},
        {"FLAG", TFieldType::ftBoolean, 0},   {"SMALL", TFieldType::ftSmallint, 0}, {"AT_TIME", TFieldType::ftTime, 0},
    };
    // The loop below indexes both lists with one counter, so the counts have to agree first.
    ASSERT_EQ(table.FieldCount(), std::size(columns));
    for (std::size_t i = 0; i < std::size(columns); ++i) {
        EXPECT_EQ(table.Fields()[i].Name, columns[i].Name);
        EXPECT_EQ(table.Fields()[i].DataType, columns[i].Type) << columns[i].Name;
        if (columns[i].Size) {
            EXPECT_EQ(table.Fields()[i].Size, columns[i].Size) << columns[i].Name;
        }
    }
    // These look at the raw text, since a reader that tolerates other spellings would hide a
    // change in it. The "/>" straight after DECIMALS shows that no further attribute follows.
    EXPECT_NE(result->body.find("fieldtype=\"string\" WIDTH=\"20\""), std::string::npos);
    EXPECT_NE(result->body.find("attrname=\"AMOUNT\" fieldtype=\"fixed\" DECIMALS=\"2\"/>"), std::string::npos);

    ASSERT_EQ(table.RowCount(), 3u);
    EXPECT_EQ(table.GetInt32(0, 0), 1);
    // The value is above the 32-bit maximum of 2147483647, so a column narrowed on the way would
    // show here.
    EXPECT_EQ(table.GetInt64(0, 1), 9000000000LL);
    EXPECT_DOUBLE_EQ(table.GetDouble(0, 2), 12.5);
    EXPECT_EQ(table.GetString(0, 3), "Açúcar & <sal>");
    EXPECT_EQ(table.GetString(0, 4), "AB"); // CHAR loses its padding, as on the direct path
    EXPECT_EQ(table.GetDateTime(0, 5), EncodeDate(2026, 3, 15));
    EXPECT_EQ(table.GetDateTime(0, 6), EncodeDateTime(2026, 3, 15, 14, 30, 0, 0));
    // GetDecimal gives the number without its decimal point: two decimals make 10.25 into 1025.
    EXPECT_EQ(table.GetDecimal(0, 7), 1025); // 10.25, exact
    EXPECT_EQ(table.GetString(0, 8), "nota çedilha");
    EXPECT_TRUE(table.GetBool(0, 9));
    EXPECT_EQ(table.GetInt32(0, 10), 7);
    EXPECT_EQ(table.GetDateTime(0, 11), EncodeTime(10, 20, 30, 0));
    // Row 1 has nothing but its ID, so the loop starts at column 1 and expects null in every other
    // type.
    for (std::size_t c = 1; c < table.FieldCount(); ++c) EXPECT_TRUE(table.IsNull(1, c)) << c;
    // Before 1899-12-30 the time of day still reads back as 06:00.
    EXPECT_EQ(table.GetDateTime(2, 6), EncodeDateTime(1890, 1, 2, 6, 0, 0, 0));
    EXPECT_EQ(table.GetDateTime(2, 5), EncodeDate(1890, 1, 2));
}

TEST_F(TSelect, CompressedAnswerIsAZlibStreamOfTheSameRowsInBinaryForm) {
    StartServer();
    auto plain = Sql(ItemsQuery, false);
    auto packed = Sql(ItemsQuery, true);
    ASSERT_TRUE(plain && packed);
    ASSERT_FALSE(ReadErrorPage(packed->body).Recognised) << ReadErrorPage(packed->body).Message;
    // The two header bytes are indexed below, so they must exist.
    ASSERT_GE(packed->body.size(), 2u);
    EXPECT_EQ(static_cast<unsigned char>(packed->body[0]) & 0x0F, 8); // RFC 1950: deflate method
    // The two header bytes, read as one big-endian number, have to be a multiple of 31. For
    // example 78 9C is 30876 = 31 * 996.
    EXPECT_EQ(((static_cast<unsigned char>(packed->body[0]) << 8) | static_cast<unsigned char>(packed->body[1])) % 31,
              0);
    TBytes bytes = Inflate(packed->body);
    EXPECT_EQ(DetectPacketForm(bytes), TPacketForm::Binary);
    TDataTable fromBinary = ReadBinaryPacket(bytes);
    TDataTable fromXml = ReadXmlPacket(plain->body);
    // The two answers take different routes, deflate and the binary reader against the XML reader,
    // and must end in equal tables.
    EXPECT_TRUE(fromBinary.SameContent(fromXml));
}

TEST_F(TSelect, QueryTextArrivesInCodePage1252AndSeesCommittedWrites) {
    TServerConfig config = BaseConfig();
    // The test changes data, so the alias is made writable, and that before the server starts with
    // this configuration.
    config.SetWritable("KRV", true);
    StartServer(config);
    auto insert = Sql("insert into NOTES (ID, TXT) values (10, 'pão, maçã e café')");
    ASSERT_TRUE(insert);
    EXPECT_EQ(insert->body, "OK");
    // The euro sign exists in code page 1252 but not in Latin-1, so it tells the two apart where
    // the accented letters would not.
    auto update = Sql("UPDATE NOTES SET TXT = TXT || ' €' WHERE ID = 10", true); // z=true changes nothing here
    ASSERT_TRUE(update);
    EXPECT_EQ(update->body, "OK");
    // The row is found only if the stored text equals the text sent now; the check of the cell
    // then covers the way back.
    auto select = Sql("select TXT from NOTES where TXT = 'pão, maçã e café €'");
    ASSERT_TRUE(select);
    TDataTable table = ReadXmlPacket(select->body);
    ASSERT_EQ(table.RowCount(), 1u);
    EXPECT_EQ(table.GetString(0, 0), "pão, maçã e café €");
    // The database is shared between tests, so the row is taken out again.
    ASSERT_TRUE(Sql("delete from NOTES where ID = 10"));
}

TEST_F(TSelect, ReusesPooledAttachments) {
    StartServer();
    // The requests run one after another, so the attachment is back in the pool when the next one
    // asks for it; the login after them uses it too.
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(Sql("select ID from ITEMS"));
    ASSERT_TRUE(Login());
    EXPECT_EQ(Server->Service().Pool().AttachCount(), 1u);
    // Other credentials never share an attachment.
    ASSERT_TRUE(Sql("select ID from ITEMS", false, "maria", "segredo"));
    EXPECT_EQ(Server->Service().Pool().AttachCount(), 2u);
}

TEST_F(TSelect, IdleAttachmentsExpire) {
    TServerConfig config = BaseConfig();
    config.Limits.PoolIdleSeconds = 1;
    StartServer(config);
    ASSERT_TRUE(Sql("select ID from ITEMS"));
    EXPECT_EQ(Server->Service().Pool().IdleCount(), 1u);
    // Waits for up to 100 * 50 ms = 5 s, well over the one second after which an idle attachment
    // expires, and stops as soon as the pool is empty.
    for (int i = 0; i < 100 && Server->Service().Pool().IdleCount() > 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(Server->Service().Pool().IdleCount(), 0u); // detached by the reaper, not only skipped
    auto again = Sql("select ID from ITEMS");
    ASSERT_TRUE(again);
    EXPECT_EQ(ReadXmlPacket(again->body).RowCount(), 3u);
    // AttachCount is a running total and does not fall on a detach: one for the first query and
    // one for the query after the expiry.
    EXPECT_EQ(Server->Service().Pool().AttachCount(), 2u);
}

TEST_F(TSelect, DuplicateColumnNamesGetASuffix) {
    StartServer();
    // Firebird names both literals CONSTANT, so the statement holds two pairs of equal names. Each
    // pair is numbered on its own: the second CONSTANT becomes CONSTANT_1, not CONSTANT_2.
    auto result = Sql("select ID, ID, 1, 2 from ITEMS where ID = 1");
    ASSERT_TRUE(result);
    TDataTable table = ReadXmlPacket(result->body);
    ASSERT_EQ(table.FieldCount(), 4u);
    EXPECT_EQ(table.Fields()[0].Name, "ID");
    EXPECT_EQ(table.Fields()[1].Name, "ID_1");
    EXPECT_EQ(table.Fields()[2].Name, "CONSTANT");
    EXPECT_EQ(table.Fields()[3].Name, "CONSTANT_1");
}

using TFailure = TServerTest;

TEST_F(TFailure, EveryFailureIsTheErrorPageAndTheServerKeepsServing) {
    StartServer();
    // Send is a function so that the request goes out inside the loop, under the trace with its
    // name, one failure at a time. An empty MessagePart is found in any text; for those cases the
    // check that the message is not empty does the work.
    struct TCase {
        std::string Name;
        std::function<httplib::Result()> Send;
        std::string MessagePart;
    };
    const std::vector<TCase> cases = {
        {"bad password", [&] { return Sql(ItemsQuery, false, ServerUser, "errada"); }, "Usuário ou senha inválidos"},
        {"unknown user", [&] { return Sql(ItemsQuery, false, "ninguem", "x"); }, "Usuário ou senha inválidos"},
        {"unknown alias, escaped", [&] { return Sql(ItemsQuery, false, ServerUser, ServerPassword, "A<B>&\"C\""); },
         "não servido por este servidor: A&lt;B&gt;&amp;\"C\""}, // shown as it stands: no entity decoding
        {"file path as db", [&] { return Sql(ItemsQuery, false, ServerUser, ServerPassword, SharedDatabase()); },
         "não servido"},
        {"SQL error", [&] { return Sql("select * from NO_SUCH_TABLE"); }, "NO_SUCH_TABLE"},
        {"SQL error, compressed", [&] { return Sql("select * from NO_SUCH_TABLE", true); }, "NO_SUCH_TABLE"},
        {"syntax error", [&] { return Sql("update ITEMS set"); }, "Unexpected end of command"},
        {"leftover marker", [&] { return Sql("select * from ITEMS where ID = :ID;"); }, ""},
        {"transaction control", [&] { return Sql("commit"); }, "comandos de transação"},
        {"write in a select", [&] { return Sql("select * from ITEMS for update with lock"); }, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::string message = ExpectErrorPage(c.Send());
        EXPECT_FALSE(message.empty());
        EXPECT_NE(message.find(c.MessagePart), std::string::npos) << message;
        // A good login after each case shows that the failure left the server able to answer, and
        // that the wrong password sent for this same user does not shut it out.
        auto after = Login();
        ASSERT_TRUE(after);
        EXPECT_EQ(after->body, "true");
    }
}

TEST_F(TFailure, OverLimitBodyAndRowsAreRefusedWithTheErrorPage) {
    TServerConfig config = BaseConfig();
    config.Limits.MaxBodyBytes = 4096;
    config.Limits.MaxRows = 2;
    StartServer(config);
    // The 5000 letters alone exceed the limit of 4096 bytes, whatever the rest of the form adds.
    std::string bigQuery = "select ID from ITEMS where NAME <> '" + std::string(5000, 'x') + "'";
    EXPECT_NE(ExpectErrorPage(Sql(bigQuery)).find("limite de 4096 bytes"), std::string::npos);
    EXPECT_NE(ExpectErrorPage(Sql("select ID from ITEMS")).find("limite de 2 linhas"), std::string::npos);
    // Two rows are exactly the limit and must pass; the query before it had three.
    auto fits = Sql("select ID from ITEMS where ID < 3");
    ASSERT_TRUE(fits);
    EXPECT_EQ(ReadXmlPacket(fits->body).RowCount(), 2u);
}

TEST_F(TFailure, AnswersOverTheByteLimitAreRefusedInEitherForm) {
    TServerConfig config = BaseConfig();
    // The limit lies between one piece of 8000 bytes, which has to pass at the end of the test,
    // and the three joined ones of 24000, which must not.
    config.Limits.MaxAnswerBytes = 20000;
    StartServer(config);
    // One blob over the limit fails the fetch; many small rows fail on the packet they make.
    const std::string oneBlob = "select cast(lpad('', 8000, 'x') as blob sub_type text) || lpad('', 8000, 'y') || "
                                "lpad('', 8000, 'z') from RDB$DATABASE";
    const std::string manyRows = "select r.RDB$RELATION_NAME, f.RDB$FIELD_NAME from RDB$RELATIONS r "
                                 "join RDB$RELATION_FIELDS f on f.RDB$RELATION_NAME = r.RDB$RELATION_NAME";
    // Repeated letters deflate to very little, so a refusal of the compressed answer too shows
    // that the limit counts the data before it is packed.
    for (bool compressed : {false, true}) {
        EXPECT_NE(ExpectErrorPage(Sql(oneBlob, compressed)).find("limite de 20000 bytes"), std::string::npos);
    }
    EXPECT_NE(ExpectErrorPage(Sql(manyRows)).find("limite de 20000 bytes"), std::string::npos);
    auto fits = Sql("select cast(lpad('', 8000, 'x') as blob sub_type text) from RDB$DATABASE");
    ASSERT_TRUE(fits);
    EXPECT_EQ(ReadXmlPacket(fits->body).RowCount(), 1u);
}

TEST_F(TFailure, TheBodyLimitIsTheConfiguredOneWhateverTheFraming) {
    TServerConfig config = BaseConfig();
    config.Limits.MaxBodyBytes = 64 * 1024;
    StartServer(config);
    // A long IN list: the module's encoding makes it over 8 KiB, well inside the limit.
    std::string inList;
    // The numbers and their separators make 4493 + 2798 = 7291 characters before the form
    // encoding. The IDs 1 to 3 are among them, hence three rows.
    for (int i = 1; i <= 1400; ++i) inList += (i > 1 ? ", " : "") + std::to_string(i);
    auto longText = Sql("select ID from ITEMS where ID in (" + inList + ") order by ID");
    ASSERT_TRUE(longText);
    ASSERT_FALSE(ReadErrorPage(longText->body).Recognised) << ReadErrorPage(longText->body).Message;
    EXPECT_EQ(ReadXmlPacket(longText->body).RowCount(), 3u);

    // Sent in chunks, with no length up front and under another content type, the same limit holds.
    auto chunked = [&](std::size_t blanks) {
        // The blanks at the end of the query change the size of the body without changing what the
        // statement does.
        const std::string body = FormBodyOf({{"z", "false"},
                                             {"db", "KRV"},
                                             {"u", ServerUser},
                                             {"p", ServerPassword},
                                             {"q", "select ID from ITEMS" + std::string(blanks, ' ')}});
        httplib::Client client("127.0.0.1", Server->Port());
        client.set_read_timeout(std::chrono::seconds(60));
        // Given a function in place of a finished body and no length, httplib sends the request
        // with chunked transfer encoding.
        return client.Post(
            "/ikrvwebserver.dll/sql",
            [body](std::size_t offset, httplib::DataSink& sink) {
                // httplib calls this again and again with the number of bytes already handed over.
                // A body of 10000 bytes goes out as 4096, 4096 and 1808; the next call, at the end
                // of the body, reports that it is done.
                if (offset < body.size())
                    sink.write(body.data() + offset, std::min<std::size_t>(4096, body.size() - offset));
                else
                    sink.done();
                return true;
            },
            "text/plain");
    };
    auto fits = chunked(10);
    ASSERT_TRUE(fits);
    ASSERT_FALSE(ReadErrorPage(fits->body).Recognised) << ReadErrorPage(fits->body).Message;
    EXPECT_EQ(ReadXmlPacket(fits->body).RowCount(), 3u);
    // 200000 blanks are over the 65536 bytes even if the encoding leaves one byte for each of
    // them.
    EXPECT_NE(ExpectErrorPage(chunked(200000)).find("limite de 65536 bytes"), std::string::npos);
    auto after = Login();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->body, "true");
}

TEST_F(TFailure, ARequestOverItsTimeIsCancelledInsideFirebird) {
    TServerConfig config = BaseConfig();
    config.Limits.RequestTimeoutSeconds = 1;
    StartServer(config);
    // A steady clock, because a change of the system's time during the test would spoil the
    // measurement.
    auto started = std::chrono::steady_clock::now();
    EXPECT_NE(ExpectErrorPage(Sql(SlowQuery)).find("tempo limite de 1 s"), std::string::npos);
    // Cancelled, not run to its end (which takes far longer than this bound).
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    // The same login goes on working after the cancellation: the interrupted statement must not
    // spoil what later requests use.
    auto after = Sql("select ID from ITEMS");
    ASSERT_TRUE(after);
    EXPECT_EQ(ReadXmlPacket(after->body).RowCount(), 3u);
}

TEST_F(TFailure, RequestsThatWaitPastTheirTurnForASlotAreTurnedAway) {
    TServerConfig config = BaseConfig();
    config.Limits.MaxConcurrentRequests = 1;
    config.Limits.SlotWaitSeconds = 0;
    // Room for the slow request to reach its slot on a loaded machine before it times out.
    config.Limits.RequestTimeoutSeconds = 6;
    StartServer(config);
    // The login is checked (and remembered) first, so the slow hash of a first login is not part of the race.
    ASSERT_TRUE(Sql("select ID from ITEMS"));
    auto slow = std::async(std::launch::async, [&] { return Sql(SlowQuery); });
    // Until the slow one is surely running, a second request may still find the slot free.
    std::string message;
    for (int attempt = 0; attempt < 100 && message.find("ocupado") == std::string::npos; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        auto second = Sql("select ID from ITEMS");
        ASSERT_TRUE(second);
        message = ReadErrorPage(second->body).Message;
    }
    EXPECT_NE(message.find("ocupado"), std::string::npos);
    slow.get();
    auto after = Sql("select ID from ITEMS");
    ASSERT_TRUE(after);
    EXPECT_EQ(ReadXmlPacket(after->body).RowCount(), 3u);
}

TEST_F(TFailure, DeadPooledAttachmentsAreDroppedAndTheRequestRunsOnAFreshOne) {
    TServerConfig config = BaseConfig();
    config.SetWritable("KRV", true);
    StartServer(config);
    // Three attachments in the pool, all of one login.
    std::vector<std::future<httplib::Result>> together;
    // Statements that overlap cannot share an attachment, so three slow ones at once need three.
    for (int i = 0; i < 3; ++i) together.push_back(std::async(std::launch::async, [&] { return Sql(SlowQuery); }));
    // Gives the statements time to start, so that the first kill finds them running.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Attaches directly to the file, past the server, and deletes the other rows of Firebird's
    // monitoring table, which ends those attachments. Its own row is excepted, or it would cut
    // itself off in the middle of the work.
    auto killAll = [&] {
        TIBDatabase admin;
        admin.DatabaseName = SharedDatabase();
        admin.Params.Add("user_name=SYSDBA");
        admin.Open();
        // Another attachment shuts the pooled ones down, as an administrator or a restarted server would.
        admin.ExecuteImmediate("delete from MON$ATTACHMENTS where MON$ATTACHMENT_ID <> CURRENT_CONNECTION");
        admin.Close();
    };
    killAll(); // the running statements fail, and their attachments are not pooled again
    // Waits until the three failed requests are over before the same vector is used for new ones;
    // their answers are not looked at.
    for (auto& f : together) f.get();
    for (int i = 0; i < 3; ++i)
        together[static_cast<std::size_t>(i)] =
            std::async(std::launch::async, [&] { return Sql("select ID from ITEMS"); });
    for (auto& f : together) ASSERT_TRUE(f.get());
    // Not exactly three, as a quick query may finish in time for the next to use its attachment.
    // At least two are needed, so that dead ones remain beside the one the next request picks.
    ASSERT_GE(Server->Service().Pool().IdleCount(), 2u);
    killAll();

    // Read after the kill and before the request, so that the difference counts what this single
    // request attaches. One new attachment means it did not go through the dead ones by
    // reconnecting each.
    const std::size_t attachesBefore = Server->Service().Pool().AttachCount();
    auto first = Sql("select ID from ITEMS");
    ASSERT_TRUE(first);
    EXPECT_EQ(ReadXmlPacket(first->body).RowCount(), 3u) << first->body;
    EXPECT_EQ(Server->Service().Pool().AttachCount(), attachesBefore + 1); // its dead peers went with it
    auto second = Sql("select ID from ITEMS");
    ASSERT_TRUE(second);
    EXPECT_EQ(ReadXmlPacket(second->body).RowCount(), 3u);

    // A write is retried only when it never reached the database: it lands exactly once.
    ASSERT_TRUE(Sql("select ID from ITEMS"));
    // The select above left a live attachment in the pool; killing it makes the insert below start
    // on a dead one.
    killAll();
    auto insert = Sql("insert into NOTES (ID, TXT) values (77, 'uma vez')");
    ASSERT_TRUE(insert);
    EXPECT_EQ(insert->body, "OK");
    // COUNT gives a 64-bit number in Firebird; the cast makes it the 32-bit column that GetInt32
    // reads.
    auto count = Sql("select cast(count(*) as integer) from NOTES where ID = 77");
    ASSERT_TRUE(count);
    EXPECT_EQ(ReadXmlPacket(count->body).GetInt32(0, 0), 1);
    ASSERT_TRUE(Sql("delete from NOTES where ID = 77"));
}

// The server and the direct client read Firebird's values alike, so the module gets the same cells
// whichever way it reaches the database. The values are ones whose reading is easy to get wrong:
// OCTETS padding, times finer than a millisecond (one rounding up into the next day), a time before
// 1899-12-30, scaled numbers (one with more digits than a double holds), CHAR padding.
constexpr const char* ValuesQuery = "SELECT CAST('AB' AS CHAR(4) CHARACTER SET OCTETS) AS OCT, "
                                    "CAST('12:34:56.7896' AS TIME) AS AT_TIME, "
                                    "CAST('23:59:59.9999' AS TIME) AS LATE, "
                                    "CAST('2026-01-02 23:59:59.9996' AS TIMESTAMP) AS STAMP, "
                                    "CAST('1850-06-01 18:00:00.0004' AS TIMESTAMP) AS OLD, "
                                    "CAST(-12.345 AS NUMERIC(9,3)) AS AMOUNT, "
                                    "CAST('x' AS CHAR(3)) AS PADDED, "
                                    "CAST(99999999999999.9999 AS NUMERIC(18,4)) AS EXACT, "
                                    "CAST(-0.0001 AS DECIMAL(18,4)) AS TINY "
                                    "FROM RDB$DATABASE";

// Reads the test values without the server, straight through the client classes. Database,
// transaction and statement are declared in the order in which they depend on each other, so they
// are destroyed the other way round, after the rows have been fetched into the table.
TDataTable Direct(const std::string& database) {
    TIBDatabase db;
    db.DatabaseName = database;
    db.Params.Add("user_name=SYSDBA");
    db.Open();
    TIBTransaction tr;
    tr.SetDefaultDatabase(&db);
    tr.StartTransaction();
    TIBSQL sql(db, tr);
    sql.Prepare(ValuesQuery);
    sql.Execute();
    // The table takes its columns from the executed statement and must have them before FetchAll
    // fills in the rows.
    TDataTable table(sql.ResultFields());
    sql.FetchAll(table);
    return table;
}

// Unpacks in one call into a buffer of 1 MiB, enough for the single row it is used for; a larger
// packet would fail the check, not be cut short unnoticed. size goes in as the room available and
// comes back as the bytes written, to which the buffer is then trimmed.
TDataTable InflatedBinary(const std::string& data) {
    TBytes out(1 << 20);
    uLongf size = static_cast<uLongf>(out.size());
    EXPECT_EQ(uncompress(out.data(), &size, reinterpret_cast<const Bytef*>(data.data()), data.size()), Z_OK);
    out.resize(size);
    return ReadBinaryPacket(out);
}

using TValues = TServerTest;

TEST_F(TValues, ServerAnswersCarryTheCellsOfTheDirectPath) {
    // The direct path is checked against written-out values first. Comparing the two paths alone
    // would miss an error they share.
    const TDataTable direct = Direct(SharedDatabase());
    ASSERT_EQ(direct.RowCount(), 1u);
    EXPECT_EQ(direct.GetString(0, 0), "AB");
    // 56.7896 s is rounded to the nearest millisecond, 56.790.
    EXPECT_EQ(direct.GetDateTime(0, 1), EncodeTime(12, 34, 56, 790));
    // Rounding 59.9999 s up would give 24:00, which a time of day cannot hold, so the value stays
    // at the day's last millisecond.
    EXPECT_EQ(direct.GetDateTime(0, 2), EncodeTime(23, 59, 59, 999));
    // A timestamp has a next day to go to: 59.9996 s rounds up and carries into 3 January at
    // midnight.
    EXPECT_EQ(direct.GetDateTime(0, 3), EncodeDateTime(2026, 1, 3, 0, 0, 0, 0));
    // The 0.4 ms are rounded away, and 18:00 must survive on a date before 1899-12-30.
    EXPECT_EQ(direct.GetDateTime(0, 4), EncodeDateTime(1850, 6, 1, 18, 0, 0, 0));
    EXPECT_EQ(direct.Fields()[5].DataType, TFieldType::ftBCD);
    EXPECT_EQ(direct.Fields()[5].Size, 3);
    EXPECT_EQ(direct.GetDecimal(0, 5), -12345);
    EXPECT_EQ(direct.GetString(0, 6), "x");
    // 99999999999999.9999 with four decimals is eighteen nines. A double holds about sixteen
    // digits and would turn it into a one followed by eighteen zeros.
    EXPECT_EQ(direct.GetDecimal(0, 7), 999999999999999999LL);
    // The whole part is zero, so the minus sign has just the last decimal to hold on to: -0.0001 *
    // 10000 = -1.
    EXPECT_EQ(direct.GetDecimal(0, 8), -1);

    StartServer();
    auto plain = Sql(ValuesQuery, false);
    auto packed = Sql(ValuesQuery, true);
    ASSERT_TRUE(plain && packed);
    ASSERT_FALSE(ReadErrorPage(plain->body).Recognised) << ReadErrorPage(plain->body).Message;
    ASSERT_FALSE(ReadErrorPage(packed->body).Recognised) << ReadErrorPage(packed->body).Message;
    // Both packet forms go through the same loop, so a difference between them shows up as a
    // difference from the direct table.
    const TDataTable answers[] = {ReadXmlPacket(plain->body), InflatedBinary(packed->body)};
    for (const TDataTable& answer : answers) {
        // Equal counts come first, because the loop indexes the answer with the column numbers of
        // the direct table.
        ASSERT_EQ(answer.FieldCount(), direct.FieldCount());
        ASSERT_EQ(answer.RowCount(), 1u);
        for (std::size_t c = 0; c < direct.FieldCount(); ++c) {
            EXPECT_EQ(answer.Fields()[c].DataType, direct.Fields()[c].DataType) << direct.Fields()[c].Name;
            EXPECT_EQ(answer.Fields()[c].Size, direct.Fields()[c].Size) << direct.Fields()[c].Name;
            // Compares the cells as they are held, with no conversion to text that could hide a
            // difference.
            EXPECT_EQ(answer.Get(0, c), direct.Get(0, c)) << direct.Fields()[c].Name;
        }
        // Exact on the web path too, in both packet forms.
        EXPECT_EQ(answer.GetDecimal(0, 5), -12345);
        EXPECT_EQ(answer.GetDecimal(0, 7), 999999999999999999LL);
        EXPECT_EQ(answer.GetDecimal(0, 8), -1);
    }
}

} // namespace
} // namespace kalvo::servertest
