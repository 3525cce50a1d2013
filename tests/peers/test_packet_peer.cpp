// Our XML packets read by an independent reader (Free Pascal's TBufDataset, see packet_peer.pas),
// and the packets it writes read by ours.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/db/DataPacket.h"

namespace kalvo {
namespace {

namespace fs = std::filesystem;

class TFolder {
public:
    TFolder() {
        std::string pattern = (fs::temp_directory_path() / "kalvo-peer-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
        FPath = pattern;
    }
    ~TFolder() {
        std::error_code ec;
        fs::remove_all(FPath, ec);
    }
    std::string File(const char* name) const { return (FPath / name).string(); }

private:
    fs::path FPath;
};

void WriteFile(const std::string& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct TPeerRun {
    int Status = -1;
    std::vector<std::string> Lines;
};

// The paths come from the test's own temporary folder; nothing else reaches the command line.
TPeerRun RunPeer(const std::string& in, const std::string& out) {
    const std::string command =
        std::string("'") + KALVO_PACKET_PEER + "' '" + in + "'" + (out.empty() ? "" : " '" + out + "'") + " 2>&1";
    TPeerRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    std::string text;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) text.append(buf, n);
    const int status = pclose(pipe);
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) run.Lines.push_back(line);
    return run;
}

// With `euro`, a character where code page 1252 and Latin-1 differ.
TDataTable SampleTable(bool euro) {
    TDataTable t({{"CODIGO", TFieldType::ftInteger, 0, true},
                  {"NOME", TFieldType::ftString, 40},
                  {"PRECO", TFieldType::ftFloat},
                  {"ATIVO", TFieldType::ftBoolean},
                  {"GRANDE", TFieldType::ftLargeint},
                  {"PEQUENO", TFieldType::ftSmallint},
                  {"EXATO", TFieldType::ftBCD, 4}});
    std::size_t r = t.AddRow();
    t.SetInt32(r, 0, 1);
    t.SetString(r, 1, std::string("A&B <C> \"D\" Ma\xC3\xA7\xC3\xA3") + (euro ? " \xE2\x82\xAC" : ""));
    t.SetDouble(r, 2, 2.5);
    t.SetBool(r, 3, true);
    t.SetInt64(r, 4, 9007199254740993LL);
    t.SetInt32(r, 5, -32768);
    t.SetDecimal(r, 6, 999999999999999999LL); // more digits than a double holds
    r = t.AddRow();
    t.SetInt32(r, 0, 2);
    t.SetString(r, 1, "");
    t.SetBool(r, 3, false);
    return t;
}

class PacketPeer : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::string(KALVO_PACKET_PEER).empty()) GTEST_SKIP() << "fpc is not installed";
    }
    TFolder Folder;
};

// Both of our encodings load in the independent reader with every value as we wrote it: rows
// without a change log carry no RowState, which that reader takes for pending changes. Its strings
// are single-byte: the default form's &#NNN; are code page bytes to it (0x80 the euro sign), and
// from UTF-8 it keeps Latin-1, so the euro sign becomes "?" there.
TEST_F(PacketPeer, ReadsOurPacketsInBothEncodings) {
    for (const TXmlEncoding encoding : {TXmlEncoding::Default, TXmlEncoding::Utf8}) {
        const std::string in = Folder.File("ours.xml");
        WriteFile(in, WriteXmlPacket(SampleTable(true), encoding));
        const TPeerRun run = RunPeer(in, "");
        ASSERT_EQ(run.Status, 0) << (run.Lines.empty() ? "" : run.Lines.back());
        ASSERT_EQ(run.Lines.size(), 3u);
        EXPECT_EQ(run.Lines[0], "CODIGO:Integer:0|NOME:String:40|PRECO:Float:0|ATIVO:Boolean:0|GRANDE:Largeint:0|"
                                "PEQUENO:Smallint:0|EXATO:BCD:0");
        const std::string euro = encoding == TXmlEncoding::Default ? "\x80" : "?";
        EXPECT_EQ(run.Lines[1],
                  "1|A&B <C> \"D\" Ma\xE7\xE3 " + euro + "|2.5|True|9007199254740993|-32768|99999999999999.9999");
        EXPECT_EQ(run.Lines[2], "2||<null>|False|<null>|<null>|<null>");
    }
}

// The reader spells its attributes in lower case ("width"); its file loads here with the sizes.
TEST_F(PacketPeer, ItsPacketsLoadHere) {
    const std::string in = Folder.File("ours.xml");
    const std::string out = Folder.File("theirs.xml");
    WriteFile(in, WriteXmlPacket(SampleTable(false), TXmlEncoding::Utf8));
    const TPeerRun run = RunPeer(in, out);
    ASSERT_EQ(run.Status, 0) << (run.Lines.empty() ? "" : run.Lines.back());
    const std::string theirs = ReadFile(out);
    ASSERT_NE(theirs.find("width=\"40\""), std::string::npos) << theirs;
    const TDataTable back = ReadXmlPacket(theirs);
    EXPECT_EQ(back.Fields()[1].Size, 40);
    EXPECT_TRUE(back.SameContent(SampleTable(false))) << WriteXmlPacket(back, TXmlEncoding::Utf8);
}

} // namespace
} // namespace kalvo
