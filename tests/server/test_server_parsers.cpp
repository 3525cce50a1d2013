// The server's parsers and small pure pieces: form bodies, configuration, command line, users file,
// password hashes, the error page, the select test, the log line and the answer's spool file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "data/WebSQLText.h"
#include "server/AppService.h"
#include "server/ErrorPage.h"
#include "server/FormBody.h"
#include "server/PasswordHash.h"
#include "server/RequestLog.h"
#include "server/RowSpool.h"
#include "server/ServerConfig.h"
#include "server/ServerErrors.h"
#include "server/UsersFile.h"
#include "tests/support/TempDir.h"

namespace kalvo {
namespace {

// Feeds fixed inputs to the parsers and formatters and compares what comes back. Most tests are
// tables: a local TCase pairs an input with its expected result, and one loop runs the rows and
// puts the input in the failure message. Refusals must arrive as EConfigError, and several tests
// search its text for a Portuguese fragment, so rewording those messages breaks them. The tests
// share no state; the ones that touch the disk make their own TTempDir. The users file tests build
// their input with HashPassword, so they also depend on the hash format that VerifyPassword reads.
TEST(FormBody, DecodesTheModulesEncoding) {
    struct TCase {
        std::string Body;
        std::string Name;
        std::optional<std::string> Expected;
    };
    // Pairs have to be split at '&' and '=' before escapes are decoded: a%2Bb%26c%3Dd holds no raw
    // separator, so it stays one value and only then becomes a+b&c=d. Likewise '+' turns into a
    // space only where it stood raw, not where %2B produced it. An empty string means the name was
    // sent without a value, while nullopt means it was not sent.
    const TCase cases[] = {
        {"z=false&db=KRV&u=SYSDBA&p=&q=select+1&", "q", "select 1"},
        {"z=false&db=KRV&u=SYSDBA&p=&q=select+1&", "p", ""},
        {"u=Jo%E3o+Silva&", "u", "Jo\xC3\xA3o Silva"}, // cp1252 ã becomes UTF-8
        {"q=%27copo+d%27%27agua%27&", "q", "'copo d''agua'"},
        {"q=a%2Bb%26c%3Dd&", "q", "a+b&c=d"}, // encoded separators are data
        {"q=%80&", "q", "\xE2\x82\xAC"},      // 0x80 is the euro sign in 1252
        {"q=100%&x=%4&y=%G1&", "q", "100%"},  // stray '%' stays literal
        {"q=100%&x=%4&y=%G1&", "x", "%4"},
        {"q=100%&x=%4&y=%G1&", "y", "%G1"},
        {"flag&other=1", "flag", ""},       // a pair without '='
        {"q=first&q=second", "q", "first"}, // the first of a name wins
        {"a=1&&&b=2&", "b", "2"},
        {"", "q", std::nullopt},
        {"Q=upper", "q", std::nullopt}, // names match exactly
        {"q=x=y", "q", "x=y"},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(TFormFields::Parse(c.Body).Find(c.Name), c.Expected) << c.Body << " / " << c.Name;
    }
    // The empty pieces between "&&&" and after the last '&' make no field, leaving just a and b.
    EXPECT_EQ(TFormFields::Parse("a=1&&&b=2&").Count(), 2u);
}

TEST(ServerConfig, ReadsEverySectionOfTheIniFile) {
    TServerConfig config;
    // One line ends in CRLF and the others in LF, and the section is written [Databases] here but
    // [databases] in other tests, so both line endings and either letter case must parse. [writes]
    // names "remote" for the alias declared as "Remote".
    ApplyIniConfig("; sample\n"
                   "[server]\n"
                   "listen = 0.0.0.0:9001\r\n"
                   "program = other.dll\n"
                   "users = /etc/krv/users\n"
                   "spool = /var/tmp/krv\n"
                   "[Databases]\n"
                   "KRV = /srv/krv.fdb\n"
                   "Remote = db.example/3050:/srv/x.fdb\n"
                   "# comment\n"
                   "[writes]\n"
                   "remote = yes\n"
                   "KRV = no\n"
                   "[limits]\n"
                   "max_body_bytes = 2048\n"
                   "max_sql_bytes = 1000\n"
                   "max_rows = 10\n"
                   "request_timeout_seconds = 5\n"
                   "max_concurrent_requests = 3\n"
                   "receive_limit_seconds = 30\n"
                   "pool_idle_seconds = 0\n"
                   "pool_max_idle_per_key = 2\n",
                   config);
    EXPECT_EQ(config.ListenHost, "0.0.0.0");
    EXPECT_EQ(config.ListenPort, 9001);
    EXPECT_EQ(config.Program, "other.dll");
    EXPECT_EQ(config.UsersFile, "/etc/krv/users");
    EXPECT_EQ(config.SpoolDirectory, "/var/tmp/krv");
    // These two checks are ASSERTs because the next lines dereference what FindDatabase returns,
    // which is null for an unknown alias; a failed lookup of krv must end the test instead of
    // crashing it.
    ASSERT_EQ(config.Databases.size(), 2u);
    ASSERT_NE(config.FindDatabase("krv"), nullptr); // aliases ignore letter case
    EXPECT_EQ(config.FindDatabase("krv")->Connection, "/srv/krv.fdb");
    EXPECT_EQ(config.FindDatabase("REMOTE")->Connection, "db.example/3050:/srv/x.fdb");
    EXPECT_EQ(config.FindDatabase("/srv/krv.fdb"), nullptr); // a path is not an alias
    EXPECT_FALSE(config.FindDatabase("KRV")->Writable);
    EXPECT_TRUE(config.FindDatabase("REMOTE")->Writable);
    EXPECT_EQ(config.Limits.MaxSqlBytes, 1000u);
    EXPECT_EQ(config.Limits.MaxBodyBytes, 2048u);
    EXPECT_EQ(config.Limits.MaxRows, 10u);
    EXPECT_EQ(config.Limits.RequestTimeoutSeconds, 5);
    EXPECT_EQ(config.Limits.MaxConcurrentRequests, 3);
    EXPECT_EQ(config.Limits.ReceiveLimitSeconds, 30);
    // Zero is a legal value for this key although max_rows refuses it in the next test, so the
    // lower bound belongs to each limit and not to the number parser.
    EXPECT_EQ(config.Limits.PoolIdleSeconds, 0);
    EXPECT_EQ(config.Limits.PoolMaxIdlePerKey, 2);
}

TEST(ServerConfig, RefusesMalformedFilesNamingTheLine) {
    struct TCase {
        std::string Text;
        std::string ExpectedPart;
    };
    const TCase cases[] = {
        {"listen = 1.2.3.4:5\n", "linha 1: chave fora de uma seção"},
        {"[server]\nlisten 1.2.3.4:5\n", "linha 2: esperado chave = valor"},
        {"[server]\nlisten = 1.2.3.4\n", "ADDR:PORT"},
        {"[server]\nlisten = 1.2.3.4:70000\n", "porta de escuta"},
        {"[server]\nprogram = a/b\n", "um só segmento de caminho"},
        {"[server]\ncolour = blue\n", "chave desconhecida"},
        {"[extra]\n", "seção desconhecida"},
        {"[server\n", "seção sem fechar"},
        {"[databases]\nKRV =\n", "está vazia"},
        {"[limits]\nmax_rows = ten\n", "número inteiro"},
        {"[limits]\nmax_rows = 0\n", "número inteiro"},
        {"[limits]\nmax_rows = -5\n", "número inteiro"},
        {"[limits]\nrequest_timeout_seconds = 99999999999\n", "número inteiro"},
        {"[limits]\nspeed = 3\n", "limite desconhecido"},
        {"[databases]\nKRV = /a.fdb\n[writes]\nKRV = sim\n", "yes ou no"},
        {"[writes]\nKRV = yes\n", "um banco que não é servido"},
    };
    for (const TCase& c : cases) {
        // A fresh config for each case keeps one case from feeding the next: the last one needs
        // KRV to be unknown, and the case before it declares KRV.
        TServerConfig config;
        try {
            ApplyIniConfig(c.Text, config);
            ADD_FAILURE() << "accepted: " << c.Text;
        } catch (const EConfigError& e) {
            EXPECT_NE(std::string(e.what()).find(c.ExpectedPart), std::string::npos) << c.Text << " → " << e.what();
        }
    }
}

TEST(ServerConfig, ListenAddressForms) {
    std::string host;
    int port = -1;
    ParseListenAddress("[::1]:8090", host, port);
    EXPECT_EQ(host, "::1");
    EXPECT_EQ(port, 8090);
    // Port 0 is accepted; by socket convention it asks the system to pick a free port.
    ParseListenAddress("localhost:0", host, port);
    EXPECT_EQ(host, "localhost");
    EXPECT_EQ(port, 0);
    // Without brackets nothing tells where an IPv6 address ends and its port begins, so "::1:8090"
    // is refused. The others lack a host, the colon after the bracket, or a numeric port.
    for (const char* bad : {"::1:8090", ":8090", "[::1]8090", "host:", "host:x"}) {
        EXPECT_THROW(ParseListenAddress(bad, host, port), EConfigError) << bad;
    }
}

TEST(ServerConfig, TellsServerConnectionsFromLocalFiles) {
    struct TCase {
        const char* Connection;
        bool Server;
    };
    const TCase cases[] = {
        {"/srv/krv.fdb", false},
        {"/srv/odd:name.fdb", false},
        {"C:\\KRV\\KRV.FDB", false},
        {"c:/krv/krv.fdb", false},
        {"krv.fdb", false},
        {"localhost:/srv/krv.fdb", true},
        {"127.0.0.1/3051:/srv/krv.fdb", true},
        {"dbhost:C:\\KRV\\KRV.FDB", true},
        {"inet://dbhost/srv/krv.fdb", true},
        {"INET4://dbhost:3050/krv", true},
        {"\\\\dbhost\\c:\\krv.fdb", true},
    };
    for (const TCase& c : cases) EXPECT_EQ(IsServerConnectionString(c.Connection), c.Server) << c.Connection;
}

TEST(CommandLine, FlagsOverrideTheFileWhereverTheyStand) {
    testsupport::TTempDir dir("krv-cli");
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before ParseCommandLine opens it.
    std::ofstream(dir.File("server.ini")) << "[server]\nlisten = 127.0.0.1:7000\nprogram = file.dll\n"
                                             "[databases]\nKRV = /from/file.fdb\nOTHER = /other.fdb\n";
    // Applied strictly from left to right, --config would put port 7000 and /from/file.fdb back
    // over the two flags standing before it. The file therefore has to be applied first, wherever
    // it is named. A flag's value may follow '=' or be the next argument.
    TCommandLine cl = ParseCommandLine({"--database", "krv=/from/flag.fdb", "--listen=127.0.0.1:7001", "--config",
                                        dir.File("server.ini"), "--users", "/u"});
    EXPECT_EQ(cl.Config.ListenPort, 7001);
    EXPECT_EQ(cl.Config.Program, "file.dll");
    EXPECT_EQ(cl.Config.UsersFile, "/u");
    // Still two databases: the flag's krv replaces the file's KRV, as aliases ignore case, instead
    // of adding a third.
    ASSERT_EQ(cl.Config.Databases.size(), 2u);
    EXPECT_EQ(cl.Config.FindDatabase("KRV")->Connection, "/from/flag.fdb");
    EXPECT_EQ(cl.Config.FindDatabase("OTHER")->Connection, "/other.fdb");
    EXPECT_FALSE(cl.Help);
    // Writes are off unless named, and may be named before the database they allow.
    EXPECT_FALSE(cl.Config.FindDatabase("KRV")->Writable);
    TCommandLine writes = ParseCommandLine({"--writable", "krv", "--database", "KRV=/a.fdb", "--database", "B=/b.fdb"});
    EXPECT_TRUE(writes.Config.FindDatabase("KRV")->Writable);
    EXPECT_FALSE(writes.Config.FindDatabase("B")->Writable);

    // None of these three calls names a database or a users file, so the parser itself must not
    // demand them.
    EXPECT_TRUE(ParseCommandLine({"--help"}).Help);
    EXPECT_TRUE(ParseCommandLine({"--hash-password"}).HashPassword);
    EXPECT_EQ(ParseCommandLine({}).Config.ListenHost, "127.0.0.1"); // loopback unless told otherwise

    // A certificate alone is refused. Whether a --writable alias is served can be judged only
    // after the last argument, because the flag may come before its --database.
    const std::vector<std::vector<std::string>> bad = {
        {"--listen"},         {"--database", "KRV"},
        {"--database", "=x"}, {"--cert", "c.pem"},
        {"--frobnicate"},     {"--config", dir.File("missing.ini")},
        {"--program", "a/b"}, {"--database", "KRV=/a.fdb", "--writable", "OTHER"},
        {"--writable"},
    };
    for (const auto& args : bad) EXPECT_THROW(ParseCommandLine(args), EConfigError) << args[0];
}

TEST(ServerConfig, WarnsOfAListenAddressOthersReachWithoutTls) {
    struct TCase {
        std::string Host, Cert;
        bool Warns;
    };
    const TCase cases[] = {
        {"127.0.0.1", "", false}, {"127.1.2.3", "", false},  {"::1", "", false},          {"LocalHost", "", false},
        {"0.0.0.0", "", true},    {"192.168.0.5", "", true}, {"0.0.0.0", "c.pem", false}, {"::", "", true},
    };
    for (const TCase& c : cases) {
        TServerConfig config;
        config.ListenHost = c.Host;
        config.CertFile = c.Cert;
        // The test creates no c.pem, so the warning has to be decided from the configured names
        // without opening the files.
        config.KeyFile = c.Cert;
        std::string warning = InsecureListenWarning(config);
        EXPECT_EQ(!warning.empty(), c.Warns) << c.Host;
        if (c.Warns) {
            EXPECT_NE(warning.find("sem TLS"), std::string::npos);
        }
    }
}

TEST(PasswordHash, VerifiesOnlyTheRightPassword) {
    const std::string hash = HashPassword("s3gredo çá", MinPasswordIterations);
    EXPECT_TRUE(IsWellFormedPasswordHash(hash));
    EXPECT_TRUE(VerifyPassword("s3gredo çá", hash));
    // Only the accent of the last letter differs, so the check must not fold accents.
    EXPECT_FALSE(VerifyPassword("s3gredo ça", hash));
    EXPECT_FALSE(VerifyPassword("", hash));
    EXPECT_NE(HashPassword("same", MinPasswordIterations), HashPassword("same", MinPasswordIterations)); // salted

    // Tampering with any part breaks the check rather than passing it.
    std::string otherCount = hash;
    // This relies on MinPasswordIterations being 1000: otherwise find returns npos and replace
    // throws. The count 1001 still reads as a valid number, but deriving with it gives another
    // key, so the stored one no longer matches.
    otherCount.replace(otherCount.find("$1000$"), 6, "$1001$");
    EXPECT_FALSE(VerifyPassword("s3gredo çá", otherCount));
    // In turn: an empty key, an unknown scheme, a count one below the minimum, a count too large
    // for 32 bits, a character outside the base64 alphabet, a surplus field and an empty string.
    // Both functions must answer false for these, since an exception would fail the test too.
    for (const std::string& bad :
         {std::string("pbkdf2-sha256$1000$c2FsdA==$"), std::string("md5$1000$c2FsdHNhbHQ=$AAAA"),
          std::string("pbkdf2-sha256$999$c2FsdHNhbHQ=$") + std::string(44, 'A'),
          std::string("pbkdf2-sha256$99999999999$c2FsdHNhbHQ=$") + std::string(44, 'A'),
          std::string("pbkdf2-sha256$1000$c2Fs*HNhbHQ=$") + std::string(44, 'A'), hash + "$extra", std::string("")}) {
        EXPECT_FALSE(IsWellFormedPasswordHash(bad)) << bad;
        EXPECT_FALSE(VerifyPassword("s3gredo çá", bad)) << bad;
    }
}

TEST(UsersFile, ParsesAndChecksUsers) {
    const std::string hash = HashPassword("pw", MinPasswordIterations);
    // The comment, the blank line, the spaces around name and hash and the CR must all be dropped.
    // A hash contains no colon, so the colon after the name is the only one on its line.
    TUsersFile users = TUsersFile::Parse("# users\n\n  sysdba : " + hash +
                                         "  \r\nmaria:" + HashPassword("outra", MinPasswordIterations) + "\n");
    EXPECT_EQ(users.Count(), 2u);
    EXPECT_TRUE(users.Check("SYSDBA", "pw")); // names ignore case, as Firebird's do
    EXPECT_TRUE(users.Check("sysdba", "pw"));
    // "pw" is a valid password here, but for sysdba; a match has to belong to the named user.
    EXPECT_FALSE(users.Check("maria", "pw"));
    EXPECT_TRUE(users.Check("Maria", "outra"));
    EXPECT_FALSE(users.Check("nobody", "pw"));

    struct TCase {
        std::string Text;
        std::string ExpectedPart;
    };
    const TCase bad[] = {
        {"sysdba " + hash + "\n", "linha 1: esperado nome:hash"},
        {"\n\nsysdba:plaintext\n", "linha 3: não é um hash"},
        {":" + hash + "\n", "nome de usuário inválido"},
        {"two words:" + hash + "\n", "nome de usuário inválido"},
        {"a:" + hash + "\nA:" + hash + "\n", "linha 2: usuário listado duas vezes"},
    };
    for (const TCase& c : bad) {
        try {
            TUsersFile::Parse(c.Text);
            ADD_FAILURE() << "accepted: " << c.Text;
        } catch (const EConfigError& e) {
            EXPECT_NE(std::string(e.what()).find(c.ExpectedPart), std::string::npos) << e.what();
        }
    }
}

TEST(ErrorPage, CarriesTheMessageBetweenTheMarkersEscapingOnlyWhatBreaksHtml) {
    const std::string page = MakeErrorPage("Tabela \"PRODUTOS\" <desconhecida> & 'outra'");
    EXPECT_NE(page.find("<TITLE>KRV.Net</TITLE>"), std::string::npos);
    const std::string start = "<p align=center><strong><font face=Arial color=#990000 size=6>";
    const std::size_t from = page.find(start);
    ASSERT_NE(from, std::string::npos);
    const std::size_t to = page.find("</font></strong></p>", from);
    ASSERT_NE(to, std::string::npos);
    // The message starts start.size() characters after from and ends at to, hence the length. Both
    // positions were asserted first because npos would make this arithmetic meaningless. Quotes
    // may stay as they are in element text; '<', '>' and '&' may not.
    EXPECT_EQ(page.substr(from + start.size(), to - from - start.size()),
              "Tabela \"PRODUTOS\" &lt;desconhecida&gt; &amp; 'outra'");
    // The start marker must be the first one on the page: the module takes the first.
    EXPECT_EQ(page.find("<p align=center>"), from);
}

TEST(ErrorPage, GoesOutInCodePage1252) {
    TServiceAnswer answer = TAppService::ErrorAnswer("Usuário inválido");
    EXPECT_TRUE(answer.Failed);
    // Each á, two bytes in the UTF-8 source, must leave as the single byte E1 to agree with the
    // declared charset. A \x escape takes in every hex digit after it, so a following letter from
    // a to f would need a split literal.
    EXPECT_NE(answer.Body.find("Usu\xE1rio inv\xE1lido"), std::string::npos);
    EXPECT_NE(answer.ContentType.find("windows-1252"), std::string::npos);
}

TEST(RequestLog, OneLinePerRequestWithControlCharactersEscaped) {
    TRequestRecord record;
    record.ClientAddress = "127.0.0.1";
    record.Endpoint = "/sql";
    record.Database = "KRV";
    record.User = "evil\n2026-01-01 forged \"line\"";
    record.Rows = 12;
    record.Bytes = 3456;
    record.Milliseconds = 7;
    std::string line = FormatRequestRecord(record);
    // No newline is allowed even at the end, so whoever writes the line has to add it.
    EXPECT_EQ(line.find('\n'), std::string::npos);
    // The newline in the user name becomes the four characters \x0A and its quotes gain a
    // backslash, so the name can neither start a second line nor close its field. Searching with
    // find leaves whatever precedes the address uncompared.
    EXPECT_NE(line.find(" 127.0.0.1 \"/sql\" db=\"KRV\" user=\"evil\\x0A2026-01-01 forged \\\"line\\\"\" rows=12 "
                        "bytes=3456 ms=7 ok"),
              std::string::npos)
        << line;
    record.Failed = true;
    record.Error = "Usuário ou senha inválidos";
    // Accented letters are UTF-8 bytes of 0x80 and above and must pass unescaped. Where plain char
    // is signed they are negative, so a bare "less than 0x20" test would take them for control
    // characters.
    EXPECT_NE(FormatRequestRecord(record).find("error=\"Usuário ou senha inválidos\""), std::string::npos);
}

// The spool gives back every batch exactly as kept, in any order, from a file no one else can see.
TEST(RowSpool, GivesBackEveryKindOfCellFromAFileWithNoName) {
    testsupport::TTempDir dir("krv-spool");
    // The setters below address columns by position, so this order and their indexes 0 to 8 must
    // change together.
    const TFieldDefs fields = {
        {"I", TFieldType::ftInteger},    {"L", TFieldType::ftLargeint}, {"B", TFieldType::ftBCD, 4},
        {"F", TFieldType::ftFloat},      {"D", TFieldType::ftDateTime}, {"OK", TFieldType::ftBoolean},
        {"S", TFieldType::ftString, 20}, {"M", TFieldType::ftMemo},     {"X", TFieldType::ftBlob},
    };
    std::vector<TDataTable> batches;
    // Batch b gets 2 + b rows, so the sizes 2, 3 and 4 give the 9 rows expected below and a
    // mixed-up batch shows by its size.
    for (int b = 0; b < 3; ++b) {
        TDataTable t(fields);
        for (int i = 0; i < 2 + b; ++i) {
            const std::size_t r = t.AddRow();
            if (i == 1) continue; // a row of nulls
            // For i = 0 this is the smallest 32-bit integer, written as a subtraction because
            // 2147483648 does not fit an int.
            t.SetInt32(r, 0, -2147483647 - 1 + i);
            // With b = 1 or 2 this value, like the 18-digit decimal below, needs more than the 53
            // bits a double holds exactly, so storing it through a double would show.
            t.SetInt64(r, 1, -(std::int64_t{1} << 62) + b);
            t.SetDecimal(r, 2, 999999999999999999LL - i);
            t.SetDouble(r, 3, -0.1 * b);
            t.SetDateTime(r, 4, EncodeDateTime(2024, 2, 29, 23, 59, 59, 999));
            t.SetBool(r, 5, i % 2 == 0);
            // Row 0 holds an empty string where row 1 holds null, and the two must come back
            // distinct.
            t.SetString(r, 6, i == 0 ? "" : "\xCE\xA9mega \"\tx\"");
            // More than 65535 characters, too long for a 16-bit length; the batch number at the
            // end exposes a cut or swapped text.
            t.SetString(r, 7, std::string(100000, 'm') + std::to_string(b));
            t.SetBytes(r, 8, TBytes{0, 0xFF, static_cast<std::uint8_t>(b)});
        }
        batches.push_back(std::move(t));
    }
    TRowSpool spool(dir.Path().string(), fields);
    for (const TDataTable& t : batches) spool.Append(t);
    EXPECT_EQ(spool.Batches(), 3u);
    EXPECT_EQ(spool.Rows(), 9u);
    // This has to be checked while spool is alive: its file must be in use yet absent from the
    // directory. The reads below then prove the data is still reachable.
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path())) << "the spool file has a name others can open";
    TDataTable back(fields);
    // The order jumps backwards and repeats batch 2, so Read must find a batch by its index, not
    // by where the last read stopped. The same table is reused: going from 4 rows to 2, leftovers
    // from the earlier read would fail the comparison.
    for (std::size_t i : {2u, 0u, 1u, 2u}) {
        spool.Read(i, back);
        EXPECT_TRUE(back.SameContent(batches[i])) << "batch " << i;
    }
    // A directory that does not exist is reported by the constructor, before any batch is
    // appended, and is not created on demand.
    EXPECT_THROW(TRowSpool(dir.File("missing"), fields), std::exception);
}

} // namespace
} // namespace kalvo
