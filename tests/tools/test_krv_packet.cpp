// krv-packet run as a user runs it: files in, files and text out, exit status.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/db/DataPacket.h"

namespace kalvo {
namespace {

namespace fs = std::filesystem;

// The screen's stock table with rows of every kind the server sends: accents, quotes, nulls.
TDataTable StockTable(std::size_t rows) {
    // The setters below address these columns by position, 0 for Codigo to 10 for Faturado, so a
    // column added or moved here shifts their numbers.
    TDataTable t({{"Codigo", TFieldType::ftInteger},
                  {"Nome", TFieldType::ftString, 30},
                  {"Tipo", TFieldType::ftString, 30},
                  {"Fabricante", TFieldType::ftString, 20},
                  {"Cor", TFieldType::ftString, 3},
                  {"Fabrica", TFieldType::ftFloat},
                  {"Estoque", TFieldType::ftInteger},
                  {"Total", TFieldType::ftFloat},
                  {"Vendido", TFieldType::ftInteger},
                  {"Lucratividade", TFieldType::ftFloat},
                  {"Faturado", TFieldType::ftFloat}});
    t.Reserve(rows);
    for (std::size_t i = 0; i < rows; ++i) {
        const std::size_t r = t.AddRow();
        // Runs from -100 to 59899 and then starts again: row 60000 has code -100 like row 0, so
        // the big table holds negative and repeated codes.
        const int code = static_cast<int>(i % 60000) - 100;
        t.SetInt32(r, 0, code);
        // Rows 0, 7, 14 and so on add accents in UTF-8 and the quotes, ampersand and angle
        // brackets that XML has to escape.
        t.SetString(r, 1, "Produto " + std::to_string(i) + (i % 7 == 0 ? " a\xC3\xA7\xC3\xA3o \"x\" & <y>" : ""));
        // Rows 0, 11, 22 and so on are left unset, which makes the field null. The literal is
        // split because a hex escape takes in every hex digit after it, and the "ad" of "ado"
        // would count as two.
        if (i % 11 != 0)
            t.SetString(r, 2,
                        i % 2 ? "Cal\xC3\xA7"
                                "ado"
                              : "Bolsa");
        t.SetString(r, 3, "Fabricante " + std::to_string(i % 97));
        // At most 999, so the text fits the column's size of 3.
        t.SetString(r, 4, std::to_string(i % 1000));
        // Most sevenths have no exact binary or short decimal form, so a writer that rounds to a
        // few digits would change them.
        t.SetDouble(r, 5, static_cast<double>(i % 5000) / 7.0);
        t.SetInt32(r, 6, static_cast<int>(i % 300) - 5);
        t.SetDouble(r, 7, static_cast<double>(i) * 1.01);
        if (i % 13 != 0) t.SetInt32(r, 8, static_cast<int>(i % 77));
        // Zero or negative; every hundredth row, from row 0 on, holds a negative zero.
        t.SetDouble(r, 9, -static_cast<double>(i % 100) / 3.0);
        // Eighths are exact in binary: row 3 gives 1000000.375.
        t.SetDouble(r, 10, 1e6 + static_cast<double>(i) / 8.0);
    }
    return t;
}

// Gives each test its own folder and runs the built tool there through the shell. The tests
// prepare input with the library's packet writers or by hand, and judge the tool by its exit
// status, its output and the files it leaves.
class KrvPacket : public ::testing::Test {
protected:
    fs::path FDir;

    void SetUp() override {
        // Process id and test name together keep tests that run at the same time out of each
        // other's folder.
        FDir = fs::temp_directory_path() / ("krv-packet-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(FDir);
    }
    void TearDown() override { fs::remove_all(FDir); }

    std::string Path(const char* name) const { return (FDir / name).string(); }

    static void WriteFile(const std::string& path, std::string_view bytes) {
        // The unnamed stream closes at the end of the statement, so the bytes are on file before
        // the tool is started.
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    // Runs the tool; returns its exit status and fills stdout and stderr.
    int Run(const std::string& args, std::string* out = nullptr, std::string* err = nullptr) const {
        // Both files are overwritten by each run, so a caller sees the text of its own run only.
        // The arguments reach the shell unquoted, which splits them at spaces.
        const std::string outPath = Path("stdout.txt"), errPath = Path("stderr.txt");
        const std::string command = std::string(KRV_PACKET_EXE) + " " + args + " >" + outPath + " 2>" + errPath;
        const int status = std::system(command.c_str());
        if (out) *out = ReadFile(outPath);
        if (err) *err = ReadFile(errPath);
        // An exit status exists only if the command ended normally; -1 stands for the rest and
        // equals no status the tests expect.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

TEST_F(KrvPacket, HundredThousandRowsRoundTripXmlBinaryXmlIdentically) {
    const TDataTable table = StockTable(100000);
    const std::string xml = WriteXmlPacket(table);
    WriteFile(Path("in.xml"), xml);
    ASSERT_EQ(Run("convert --to binary " + Path("in.xml") + " " + Path("mid.bin")), 0);
    ASSERT_EQ(Run("convert --to xml " + Path("mid.bin") + " " + Path("back.xml")), 0);
    const std::string back = ReadFile(Path("back.xml"));
    // Compared inside EXPECT_TRUE, so a failure prints the short message and not two whole
    // packets.
    EXPECT_TRUE(back == xml) << "the XML written back differs from the input";
    // Equal texts alone would not show a value that the writer had already dropped from both; this
    // reads the packet and compares it with the table.
    EXPECT_TRUE(ReadXmlPacket(back).SameContent(table));
    const std::string bin = ReadFile(Path("mid.bin"));
    EXPECT_LT(bin.size(), xml.size());

    // The same through zlib-wrapped files of both forms.
    ASSERT_EQ(Run("convert --to binary --zlib " + Path("in.xml") + " " + Path("mid.bin.z")), 0);
    // The options describe the output only: the tool has to notice by itself that its input is
    // compressed. The last step writes plain XML again, to compare with the first.
    ASSERT_EQ(Run("convert --to xml --zlib " + Path("mid.bin.z") + " " + Path("back.xml.z")), 0);
    ASSERT_EQ(Run("convert --to xml " + Path("back.xml.z") + " " + Path("back2.xml")), 0);
    EXPECT_TRUE(ReadFile(Path("back2.xml")) == xml);
}

TEST_F(KrvPacket, DumpPrintsFieldsAndRowsAsCsvOrJson) {
    TDataTable t({{"Codigo", TFieldType::ftInteger},
                  {"Nome", TFieldType::ftString, 20},
                  {"Preco", TFieldType::ftFloat},
                  {"Dia", TFieldType::ftDate},
                  {"Ok", TFieldType::ftBoolean}});
    std::size_t r = t.AddRow();
    t.SetInt32(r, 0, 1);
    // Holds a comma, quotes and an accent: CSV wraps the field in quotes and doubles the inner
    // ones, JSON puts a backslash before them.
    t.SetString(r, 1, "a,\"b\"\xC3\xA7");
    t.SetDouble(r, 2, 2.5);
    t.SetDateTime(r, 3, EncodeDate(2024, 3, 15));
    t.SetBool(r, 4, true);
    // Only the code is set, so the other four fields are null: four bare commas in CSV, four nulls
    // in JSON.
    r = t.AddRow();
    t.SetInt32(r, 0, -7);
    const TBytes bin = WriteBinaryPacket(t);
    WriteFile(Path("p.bin"), std::string_view(reinterpret_cast<const char*>(bin.data()), bin.size()));

    std::string out, err;
    ASSERT_EQ(Run("dump " + Path("p.bin"), &out, &err), 0) << err;
    EXPECT_EQ(out, "Codigo,Nome,Preco,Dia,Ok\n"
                   "1,\"a,\"\"b\"\"\xC3\xA7\",2.5,2024-03-15,TRUE\n"
                   "-7,,,,\n");
    ASSERT_EQ(Run("dump --json " + Path("p.bin"), &out, &err), 0) << err;
    // Looks for single pieces of the JSON, so its layout around them may change without failing
    // the test.
    EXPECT_NE(out.find("{\"name\":\"Nome\",\"type\":\"ftString\",\"size\":20,\"required\":false}"), std::string::npos)
        << out;
    EXPECT_NE(out.find("[1,\"a,\\\"b\\\"\xC3\xA7\",2.5,\"2024-03-15\",true]"), std::string::npos) << out;
    EXPECT_NE(out.find("[-7,null,null,null,null]"), std::string::npos) << out;

    // A zlib-wrapped XML packet, as the application server sends it compressed.
    const std::string xml = WriteXmlPacket(t);
    // The worst-case size makes the buffer large enough; compress2 then puts the real length in
    // size, and the resize cuts off the unused tail.
    uLongf size = compressBound(static_cast<uLong>(xml.size()));
    std::string z(size, '\0');
    ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(z.data()), &size, reinterpret_cast<const Bytef*>(xml.data()),
                        static_cast<uLong>(xml.size()), 9),
              Z_OK);
    z.resize(size);
    WriteFile(Path("p.xml.z"), z);
    std::string zout;
    ASSERT_EQ(Run("dump " + Path("p.xml.z"), &zout, &err), 0) << err;
    // Dumped again because out holds the JSON by now.
    ASSERT_EQ(Run("dump " + Path("p.bin"), &out), 0);
    EXPECT_EQ(zout, out);
}

TEST_F(KrvPacket, BadInputAndUsageGiveOneLineAndExitTwo) {
    WriteFile(Path("junk"), "not a packet");
    // Well-formed XML whose integer field holds "x", so the failure comes from the value and not
    // from the packet's form.
    WriteFile(Path("bad.xml"),
              "<DATAPACKET><METADATA><FIELDS><FIELD attrname=\"A\" fieldtype=\"i4\"/></FIELDS></METADATA>"
              "<ROWDATA><ROW A=\"x\"/></ROWDATA></DATAPACKET>");
    WriteFile(Path("bad.z"), std::string("\x78\x9C\x01\x02\x03", 5));
    WriteFile(Path("empty"), "");
    // Some cases pair a wrong option with the junk file and expect the message about the option,
    // so options must be checked before the input is read.
    const struct {
        std::string Args;
        std::string Expect; // part of the message
    } cases[] = {
        {"dump " + Path("junk"), "formato desconhecido"},
        {"dump " + Path("bad.xml"), "valor inválido 'x' para o campo 'A'"},
        {"dump " + Path("bad.z"), "zlib"},
        {"dump " + Path("empty"), "vazio"},
        {"dump " + Path("missing"), "não foi possível abrir '" + Path("missing") + "': arquivo ou pasta inexistente"},
        {"dump", "dump espera um arquivo"},
        {"dump --csv " + Path("junk"), "opção desconhecida"},
        {"convert --to yaml " + Path("junk") + " " + Path("o"), "--to xml ou --to binary"},
        {"convert --to xml " + Path("junk"), "IN e OUT"},
        {"convert --to xml " + Path("bad.xml") + " " + Path("o"), "valor inválido"},
        {"frobnicate", "comando desconhecido"},
        {"", "falta o comando"},
    };
    for (const auto& c : cases) {
        std::string out, err;
        EXPECT_EQ(Run(c.Args, &out, &err), 2) << c.Args;
        EXPECT_NE(err.find(c.Expect), std::string::npos) << c.Args << " -> " << err;
        // rfind from position 0 can match only at the start, so this asks for the prefix there;
        // the next check allows exactly one newline.
        EXPECT_EQ(err.rfind("krv-packet: ", 0), 0u) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
    // Checked after the loop, as two of the cases name this file as their output.
    EXPECT_FALSE(fs::exists(Path("o"))) << "a failed convert leaves no output file";

    std::string out;
    // Help that is asked for is no error: status 0, with the text on standard output.
    EXPECT_EQ(Run("--help", &out), 0);
    EXPECT_NE(out.find("convert --to xml|binary"), std::string::npos);
}

} // namespace
} // namespace kalvo
