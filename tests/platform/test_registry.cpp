/*
 * Checks the registry kept as a REGEDIT4 text file, from conversions and file syntax to concurrent
 * use. The fixture points KRV_HKCU_FILE at a file in a folder made for the test; a test then puts
 * hive text there, opens a TRegIniFile on a root key and compares the values read or the raw bytes
 * left behind. TRegistryHive is used directly where the parsed form matters, and TRegistryFile
 * where the location does. The environment belongs to the whole process, so a test may change
 * those variables only because the fixture puts them back.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/app/Exceptions.h"
#include "platform/registry/RegIniFile.h"
#include "platform/registry/RegistryFile.h"

namespace kalvo {
namespace {

namespace fs = std::filesystem;

// Each test gets a private HKEY_CURRENT_USER file in a fresh folder; the environment is restored.
class Registry : public ::testing::Test {
protected:
    // The folder name joins process id and test name, so test processes running side by side do
    // not share a file. A folder left by an earlier run with the same name is removed first.
    void SetUp() override {
        FFolder = fs::temp_directory_path() / ("kalvo-reg-" + std::to_string(getpid()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(FFolder);
        fs::create_directories(FFolder);
        FFile = FFolder / "HKCU.reg";
        for (const char* name : {"KRV_HKCU_FILE", "XDG_CONFIG_HOME", "HOME"}) {
            const char* value = std::getenv(name);
            // The value is copied into a string because the pointer from getenv may no longer be
            // valid after a setenv. An empty optional records that the variable was not set, which
            // is different from being set to empty text.
            FSaved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        setenv("KRV_HKCU_FILE", FFile.c_str(), 1);
    }
    // A variable that was not set before has to be removed again: setting it to an empty text
    // would leave a different environment for the next test.
    void TearDown() override {
        for (const auto& [name, value] : FSaved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        // The overload with an error code does not throw, so a folder that cannot be removed does
        // not fail a test that has passed.
        std::error_code ignored;
        fs::remove_all(FFolder, ignored);
    }

    // Writes a hive file from lines joined by CR LF.
    void WriteHive(const std::vector<std::string>& lines) {
        std::string text;
        // The last line also gets its CR LF, so the text always ends with a complete line.
        for (const std::string& line : lines) text += line + "\r\n";
        WriteRaw(text);
    }
    // Binary mode keeps line ends and code page bytes exactly as given, and the previous content
    // is replaced. The folder must exist already.
    void WriteRaw(const std::string& bytes) {
        std::ofstream out(FFile, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    // Gives an empty string when the file cannot be opened, so a test that needs to know whether
    // the file exists has to ask separately.
    std::string ReadRaw() const {
        std::ifstream in(FFile, std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        return buffer.str();
    }

    fs::path FFolder;
    // ReadRaw and WriteRaw follow this path, not the environment variable. A test that moves the
    // hive elsewhere must change both.
    fs::path FFile;
    std::vector<std::pair<std::string, std::optional<std::string>>> FSaved;
};

// A stored text is read as an integer, and any value other than 0 is true. Text that is not an
// integer gives the caller's default, which is why such texts appear with both defaults or with
// the one that tells the outcomes apart.
TEST_F(Registry, BooleansFollowThePlatformConversions) {
    struct Case {
        const char* Stored;
        bool Default;
        bool Expected;
    };
    // A leading space and the prefixes $ and 0x are accepted, so " 0" and "$0" are false even with
    // default true, and "0x10" is 16 and true. A trailing space is not: "0 " gives the default. So
    // do "1.5" and 99999999999, which is beyond 32 bits.
    const Case cases[] = {
        {"0", true, false},
        {"1", true, true},
        {"-1", true, true},
        {"7", true, true},
        {"", true, true},
        {"", false, false},
        {"abc", true, true},
        {"abc", false, false},
        {"0", false, false},
        {"1", false, true},
        {" 0", true, false},
        {"$0", true, false},
        {"0x10", false, true},
        {"1.5", false, false},
        {"0 ", true, true},
        {"99999999999", true, true},
        {"99999999999", false, false},
    };
    std::vector<std::string> lines = {"REGEDIT4", "", "[HKEY_CURRENT_USER\\KRV\\Campos\\Estoque]"};
    // The name carries the index, so V4 is the fifth case. The text goes into the file without
    // escaping, so a case must not hold a quote or a backslash.
    for (std::size_t i = 0; i < std::size(cases); ++i)
        lines.push_back("\"V" + std::to_string(i) + "\"=\"" + cases[i].Stored + "\"");
    WriteHive(lines);

    TRegIniFile reg("KRV\\Campos");
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(reg.ReadBool("Estoque", "V" + std::to_string(i), cases[i].Default), cases[i].Expected)
            << "stored \"" << cases[i].Stored << "\" default " << cases[i].Default;
    // Index 2 holds "-1", index 4 the empty text and index 6 "abc". The same texts read as integer
    // or string show that only the conversion gives the default, not the value's presence.
    EXPECT_EQ(reg.ReadInteger("Estoque", "V2", 5), -1);
    EXPECT_EQ(reg.ReadInteger("Estoque", "V4", 5), 5);
    EXPECT_EQ(reg.ReadString("Estoque", "V6", "x"), "abc");
}

// The outcome depends on type and length together: data of a type other than text raises, no data
// gives the default for any type, and expandable text counts as text.
TEST_F(Registry, ValuesThatAreNotTextAreRefusedWhenTheyHoldData) {
    // hex(2) is expandable text stored as bytes with a zero at the end, so 31,00 is "1" and reads
    // as true. A dword raises even when it is 0 and would make a perfectly good boolean.
    WriteHive({"REGEDIT4", "", "[HKEY_CURRENT_USER\\KRV\\Campos\\Estoque]", "\"Codigo\"=dword:00000000",
               "\"Nome\"=hex:01,02", "\"Tipo\"=hex:", "\"Cor\"=hex(2):31,00", "\"Fabrica\"=hex(2):",
               "\"Estoque\"=hex(7):61,00,00", "\"Total\"=hex(2):25,50,41,54,48,25,00", "\"Vendido\"=hex(0):"});
    TRegIniFile reg("KRV\\Campos");
    for (const char* ident : {"Codigo", "Nome", "Estoque"}) {
        SCOPED_TRACE(ident);
        EXPECT_THROW(reg.ReadBool("Estoque", ident, true), ERegistryException);
        EXPECT_THROW(reg.ReadString("Estoque", ident, ""), ERegistryException);
        EXPECT_THROW(reg.ReadInteger("Estoque", ident, 0), ERegistryException);
    }
    // Repeats one refusal to fix the exact message and the class name, which EXPECT_THROW cannot
    // see.
    try {
        reg.ReadBool("Estoque", "Codigo", true);
        FAIL() << "a dword read as text must raise";
    } catch (const ERegistryException& e) {
        EXPECT_STREQ(e.what(), "Tipo de dado inválido para 'Codigo'");
        EXPECT_STREQ(e.ClassName(), "ERegistryException");
    }
    // No data: the default, whatever the type.
    EXPECT_TRUE(reg.ReadBool("Estoque", "Tipo", true));
    // Read with both defaults, so that a fixed answer for empty data would be noticed.
    EXPECT_FALSE(reg.ReadBool("Estoque", "Tipo", false));
    EXPECT_EQ(reg.ReadString("Estoque", "Tipo", "padrão"), "padrão");
    EXPECT_FALSE(reg.ReadBool("Estoque", "Fabrica", false));
    EXPECT_FALSE(reg.ReadBool("Estoque", "Vendido", false));
    // Expandable text is text, read without expanding.
    EXPECT_TRUE(reg.ReadBool("Estoque", "Cor", false));
    // The closing zero byte is not part of the text, and %PATH% stays as written.
    EXPECT_EQ(reg.ReadString("Estoque", "Total", ""), "%PATH%");
}

TEST_F(Registry, MissingSectionsAndValuesGiveTheDefault) {
    // Only General exists, so the checks below tell a missing section (Outro) from a missing value
    // in a section that is there.
    WriteHive({"REGEDIT4", "", "[HKEY_CURRENT_USER\\KRV\\Config\\General]", "\"URLBase\"=\"http://x\""});
    TRegIniFile reg("KRV\\Config");
    EXPECT_TRUE(reg.ReadBool("Outro", "WebServerActive", true));
    EXPECT_FALSE(reg.ReadBool("General", "WebServerActive", false));
    EXPECT_EQ(reg.ReadInteger("General", "ProxyPorta", 0), 0);
    EXPECT_EQ(reg.ReadString("General", "ProxyHost", ""), "");
    EXPECT_EQ(reg.ReadString("General", "URLBase", ""), "http://x");
    // Asked after a read from the same section: reading must not create it.
    EXPECT_FALSE(reg.SectionExists("Outro"));
    EXPECT_TRUE(reg.SectionExists("General"));
}

TEST_F(Registry, OpeningAMissingKeyCreatesTheFileAndTheKey) {
    // Two folder levels are missing, so opening has to create the folders as well as the file.
    setenv("KRV_HKCU_FILE", (FFolder / "nova" / "pasta" / "HKCU.reg").c_str(), 1);
    {
        // The block ends the object before the file is examined.
        TRegIniFile reg("KRV\\Campos");
        EXPECT_TRUE(reg.ReadBool("Estoque de Produtos", "Código", true));
    }
    FFile = FFolder / "nova" / "pasta" / "HKCU.reg";
    ASSERT_TRUE(fs::exists(FFile));
    // Each key on the path gets its own entry, the parent first. The section that was only read
    // does not appear.
    EXPECT_EQ(ReadRaw(), "REGEDIT4\r\n\r\n"
                         "[HKEY_CURRENT_USER\\KRV]\r\n\r\n"
                         "[HKEY_CURRENT_USER\\KRV\\Campos]\r\n\r\n");
    // The file may later hold a proxy password.
    EXPECT_EQ(fs::status(FFile).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);

    // An existing key leaves the file untouched; a second root joins the first.
    const auto before = fs::last_write_time(FFile);
    { TRegIniFile again("krv\\CAMPOS"); }
    // The key is opened in another letter case and still counts as existing, so nothing is written
    // and the time stamp stays the same.
    EXPECT_EQ(fs::last_write_time(FFile), before);
    { TRegIniFile config("KRV\\Config"); }
    EXPECT_NE(ReadRaw().find("[HKEY_CURRENT_USER\\KRV\\Config]\r\n"), std::string::npos);
}

TEST_F(Registry, WrittenValuesReadBackAndTheFileIsRegedit4) {
    // A hundred bytes take 300 characters as hex pairs with commas, enough to force the data onto
    // continuation lines.
    const std::string longBytes(100, '\xAB');
    {
        TRegIniFile reg("KRV\\Config");
        reg.WriteString("General", "URLBase", "http://servidor:8080/\"app\"\\ção");
        reg.WriteInteger("General", "ProxyPorta", 3128);
        reg.WriteBool("General", "ProxyEnabled", true);
        reg.WriteDword("General", "Numero", 0x1234ABCD);
        reg.WriteBinary("General", "Dados", longBytes);
        reg.WriteBinary("General", "Vazio", "");
        reg.WriteExpandString("General", "Pasta", "%TEMP%\\krv");
        reg.WriteString("General", "Linhas", "a\r\nb");
        reg.WriteString("", "NaRaiz", "sim");
        reg.WriteString("General", "urlbase", "http://outro"); // same value, other case
    }
    const std::string raw = ReadRaw();
    EXPECT_EQ(raw.rfind("REGEDIT4\r\n", 0), 0u);
    // Visits each LF in the file and requires a CR just before it, so one line written with a bare
    // LF is enough to fail.
    for (std::size_t i = raw.find('\n'); i != std::string::npos; i = raw.find('\n', i + 1))
        ASSERT_EQ(raw[i - 1], '\r') << "bare LF at byte " << i;
    // An empty section name means the root key itself, so the value stands directly under
    // KRV\Config.
    EXPECT_NE(raw.find("[HKEY_CURRENT_USER\\KRV\\Config]\r\n\"NaRaiz\"=\"sim\"\r\n"), std::string::npos);
    // The second write used the name urlbase. It replaces the data but keeps the spelling the
    // value was first stored with.
    EXPECT_NE(raw.find("\"URLBase\"=\"http://outro\"\r\n"), std::string::npos);
    // WriteInteger and WriteBool store text, "3128" and "1", which is the form ReadInteger and
    // ReadBool accept. Only WriteDword produces a real dword.
    EXPECT_NE(raw.find("\"ProxyPorta\"=\"3128\"\r\n"), std::string::npos);
    EXPECT_NE(raw.find("\"ProxyEnabled\"=\"1\"\r\n"), std::string::npos);
    EXPECT_NE(raw.find("\"Numero\"=dword:1234abcd\r\n"), std::string::npos);
    EXPECT_NE(raw.find("\"Vazio\"=hex:\r\n"), std::string::npos);
    // The bytes spell %TEMP%\krv and end in the zero that expandable text carries in the file.
    EXPECT_NE(raw.find("\"Pasta\"=hex(2):25,54,45,4d,50,25,5c,6b,72,76,00\r\n"), std::string::npos);
    EXPECT_NE(raw.find(",\\\r\n  ab,"), std::string::npos) << "long data continues on indented lines";

    TRegIniFile reg("KRV\\Config");
    reg.WriteString("General", "Texto", "Fábrica \"X\" \\ Ç");
    const std::string text = ReadRaw();
    // The literal is split after \xE1 because the next letter, b, is also a hex digit and would be
    // taken into the escape.
    EXPECT_NE(text.find("\"Texto\"=\"F\xE1"
                        "brica \\\"X\\\" \\\\ \xC7\"\r\n"),
              std::string::npos)
        << "text is code page 1252 with \\ and \" escaped";

    EXPECT_EQ(reg.ReadString("General", "URLBase", ""), "http://outro");
    EXPECT_EQ(reg.ReadString("General", "Texto", ""), "Fábrica \"X\" \\ Ç");
    EXPECT_EQ(reg.ReadString("General", "Linhas", ""), "a\r\nb");
    EXPECT_EQ(reg.ReadInteger("General", "ProxyPorta", 0), 3128);
    EXPECT_TRUE(reg.ReadBool("General", "ProxyEnabled", false));
    EXPECT_EQ(reg.ReadString("General", "Pasta", ""), "%TEMP%\\krv");
    EXPECT_EQ(reg.ReadString("", "NaRaiz", ""), "sim");
    // A value written as a dword is refused by ReadInteger, just as binary data is refused by
    // ReadString. Empty binary data gives the default instead.
    EXPECT_THROW(reg.ReadInteger("General", "Numero", 0), ERegistryException);
    EXPECT_THROW(reg.ReadString("General", "Dados", ""), ERegistryException);
    EXPECT_EQ(reg.ReadString("General", "Vazio", "d"), "d");

    // Parsing what was written gives the same hive back.
    const TRegistryHive hive = TRegistryHive::Parse(text, "x");
    // Compares parsed hives and not texts, so what has to survive is the content, whatever the
    // layout of the file.
    EXPECT_TRUE(TRegistryHive::Parse(hive.Serialize(), "y") == hive);
    const TRegistryValue* data = hive.FindValue("KRV\\Config\\General", "Dados");
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->Data, longBytes);
}

TEST_F(Registry, HandWrittenFilesAreRead) {
    // Everything here departs from what the writer produces: bare LF, a comment ahead of the
    // header, keys in another case, spaces around the equals sign and data continued on a second
    // line. The minus sign deletes: after = it removes a value, after [ a whole key, and entries
    // apply from top to bottom.
    WriteRaw("; comentário\n"
             "REGEDIT4\n"
             "\n"
             "[hkey_current_user\\krv\\campos\\ESTOQUE]\n"
             "\"C\xD3"
             "DIGO\" = \"0\"\n"
             "\"Dados\"=hex:01,02,\\\n"
             "    03,04\n"
             "@=\"padr\xE3o do valor\"\n"
             "\"Apagado\"=\"1\"\n"
             "\"Apagado\"=-\n"
             "\n"
             "[HKEY_CURRENT_USER\\KRV\\Campos\\Velha]\n"
             "\"X\"=\"0\"\n"
             "[-HKEY_CURRENT_USER\\KRV\\Campos\\Velha]\n");
    TRegIniFile reg("KRV\\Campos");
    EXPECT_FALSE(reg.ReadBool("Estoque", "Código", true)) << "names compare without case, accents included";
    // An empty value name addresses the key's default value, which the file writes as @.
    EXPECT_EQ(reg.ReadString("Estoque", "", ""), "padrão do valor");
    // The later deletion wins over the earlier "1". The default alone could not show that, so
    // ValueExists is asked too.
    EXPECT_TRUE(reg.ReadBool("Estoque", "Apagado", true));
    EXPECT_FALSE(reg.ValueExists("Estoque", "Apagado"));
    EXPECT_FALSE(reg.SectionExists("Velha"));
    EXPECT_TRUE(reg.ReadBool("Velha", "X", true));
    const TRegistryHive hive = TRegistryHive::Parse(ReadRaw(), "x");
    ASSERT_NE(hive.FindValue("KRV\\Campos\\Estoque", "dados"), nullptr);
    EXPECT_EQ(hive.FindValue("KRV\\Campos\\Estoque", "dados")->Data, std::string("\x01\x02\x03\x04"));
}

// Opening and reading may both be the point where the fault shows, so both stand in the try block.
// The message must name the file and the line, and the file must stay byte for byte as it was.
TEST_F(Registry, AFaultyFileRaisesNamingTheLineAndIsLeftAlone) {
    struct Case {
        std::string Text;
        int Line;
    };
    // Lines count from 1 and blank lines count too, so two empty lines before a bad header give 3.
    // Data that breaks off after a continuation mark is reported at the line where the value
    // starts. A deleted key is no longer open: a value right after it is as wrong as one before
    // any key.
    const Case cases[] = {
        {"Windows Registry Editor Version 4.00\r\n", 1},
        {"\xFF\xFER\0E\0G\0E\0D\0I\0T\0"
         "4\0",
         1}, // REGEDIT4 is never UTF-16
        {"\r\n\r\nREGEDIT\r\n", 3},
        {"REGEDIT4\r\n\"A\"=\"1\"\r\n", 2},
        {"REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\KRV]\r\n", 2},
        {"REGEDIT4\r\n[HKEY_CURRENT_USERX]\r\n", 2},
        {"REGEDIT4\r\n[HKEY_CURRENT_USER\\KRV\r\n", 2},
        {"REGEDIT4\r\n[HKEY_CURRENT_USER\\KRV]\r\n\"A=\"1\"\r\n", 3},
        {"REGEDIT4\r\n[HKEY_CURRENT_USER\\KRV]\r\n\"A\"\"1\"\r\n", 3},
        {"REGEDIT4\r\n[HKEY_CURRENT_USER\\KRV]\r\n\"A\"=\"1\" lixo\r\n", 3},
        {"REGEDIT4\r\n[HKEY_CURRENT_USER\\KRV]\r\n\r\n\"A\"=dword:123456789\r\n", 4},
        {"REGEDIT4\r\n[HKEY_CURRENT_USER\\KRV]\r\n\"A\"=dword:\r\n", 3},
        {"REGEDIT4\r\n[HKEY_CURRENT_USER\\KRV]\r\n\"A\"=dword:12g4\r\n", 3},
        {"REGEDIT4\r\n[HKEY_CURRENT_USER\\KRV]\r\n\"A\"=hex:1,02\r\n", 3},
        {"REGEDIT4\r\n[HKEY_CURRENT_USER\\KRV]\r\n\"A\"=hex:01;02\r\n", 3},
        {"REGEDIT4\r\n[HKEY_CURRENT_USER\\KRV]\r\n\"A\"=hex(z):01\r\n", 3},
        {"REGEDIT4\r\n[HKEY_CURRENT_USER\\KRV]\r\n\"A\"=hex(2)01\r\n", 3},
        {"REGEDIT4\r\n[HKEY_CURRENT_USER\\KRV]\r\n\"A\"=hex:01,\\\r\n", 3},
        {"REGEDIT4\r\n[HKEY_CURRENT_USER\\KRV]\r\n\"A\"=texto\r\n", 3},
        {"REGEDIT4\r\n[HKEY_CURRENT_USER\\KRV]\r\nA=\"1\"\r\n", 3},
        {"REGEDIT4\r\n[-HKEY_CURRENT_USER\\KRV]\r\n\"A\"=\"1\"\r\n", 3},
        {"REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\K\tRV]\r\n", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        WriteRaw(c.Text);
        try {
            TRegIniFile reg("KRV\\Campos");
            reg.ReadBool("Estoque", "Codigo", true);
            // Records the failure without leaving the test, so the remaining cases still run.
            ADD_FAILURE() << "no error";
        } catch (const ERegistryException& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find("linha " + std::to_string(c.Line) + ":"), std::string::npos) << message;
            EXPECT_NE(message.find(FFile.string()), std::string::npos) << message;
        }
        EXPECT_EQ(ReadRaw(), c.Text) << "a faulty file is never rewritten";
    }
}

// A file of zero bytes needs no header and reads as one without keys. The empty section name is
// the root key, which exists once the object has been opened.
TEST_F(Registry, EmptyFileIsAnEmptyHive) {
    WriteRaw("");
    TRegIniFile reg("KRV\\Campos");
    EXPECT_TRUE(reg.ReadBool("Estoque", "Codigo", true));
    EXPECT_TRUE(reg.SectionExists(""));
}

// The order is KRV_HKCU_FILE, then XDG_CONFIG_HOME, then .config under HOME. DefaultPath looks at
// the environment on each call, so a change takes effect at once.
TEST_F(Registry, FileLocationFollowsTheEnvironment) {
    unsetenv("KRV_HKCU_FILE");
    setenv("XDG_CONFIG_HOME", (FFolder / "xdg").c_str(), 1);
    EXPECT_EQ(TRegistryFile::DefaultPath(), (FFolder / "xdg" / "krv" / "HKCU.reg").string());
    { TRegIniFile reg("KRV\\Campos"); }
    EXPECT_TRUE(fs::exists(FFolder / "xdg" / "krv" / "HKCU.reg"));

    setenv("HOME", (FFolder / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", "relativo", 1); // not absolute: ignored
    EXPECT_EQ(TRegistryFile::DefaultPath(), (FFolder / "home" / ".config" / "krv" / "HKCU.reg").string());
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(TRegistryFile::DefaultPath(), (FFolder / "home" / ".config" / "krv" / "HKCU.reg").string());
    // Only the path is asked for here and no TRegIniFile is opened, so nothing is created outside
    // the test folder.
    setenv("KRV_HKCU_FILE", "/outro/HKCU.reg", 1);
    EXPECT_EQ(TRegistryFile::DefaultPath(), "/outro/HKCU.reg");
}

TEST_F(Registry, AKeyThatCannotBeCreatedReadsDefaultsAndWritesRaise) {
    // A regular file where the folder should be stops even root.
    WriteRaw("não é pasta");
    // The path goes through a regular file as if it were a folder, so creating the hive must fail
    // whatever the user's rights.
    setenv("KRV_HKCU_FILE", (FFile / "HKCU.reg").c_str(), 1);
    TRegIniFile reg("KRV\\Campos");
    // Opening does not raise and reads fall back to the default, so a program can still start
    // without a usable hive. A write must raise, since its data would otherwise be lost unnoticed.
    EXPECT_TRUE(reg.ReadBool("Estoque", "Codigo", true));
    EXPECT_THROW(reg.WriteString("Estoque", "Codigo", "0"), ERegistryException);
}

TEST_F(Registry, NamesTheFileCannotHoldAreRefused) {
    TRegIniFile reg("KRV\\Campos");
    // Stores a good value first, so there is a file whose bytes can be compared after the refused
    // writes.
    reg.WriteString("Estoque", "Codigo", "0");
    const std::string before = ReadRaw();
    // Names stand on one line of the file, so a line break in one would split the entry. Section
    // names follow the same rule.
    EXPECT_THROW(reg.WriteString("Estoque", "linha\nnova", "1"), ERegistryException);
    EXPECT_THROW(reg.WriteString("Est\noque", "Codigo", "1"), ERegistryException);
    EXPECT_EQ(ReadRaw(), before);
    // The object stays usable after a refusal, and the value stored earlier is still there.
    EXPECT_FALSE(reg.ReadBool("Estoque", "Codigo", true));
}

TEST_F(Registry, SectionsCanBeListedAndErased) {
    TRegIniFile reg("KRV\\Campos");
    reg.WriteString("Estoque", "Codigo", "0");
    reg.WriteString("Estoque\\Sub", "X", "1");
    reg.WriteString("Vendas", "Nome", "1");
    // Lists direct subkeys only: Sub lies one level deeper, under Estoque, and is left out.
    // ReadSection in turn gives value names and not subkeys.
    EXPECT_EQ(reg.ReadSections(), (std::vector<std::string>{"Estoque", "Vendas"}));
    EXPECT_EQ(reg.ReadSection("Estoque"), (std::vector<std::string>{"Codigo"}));
    // DeleteKey removes a single value, despite its name; a whole key goes with EraseSection,
    // which takes its subkeys along.
    reg.DeleteKey("Estoque", "Codigo");
    EXPECT_FALSE(reg.ValueExists("Estoque", "Codigo"));
    reg.EraseSection("Estoque");
    EXPECT_FALSE(reg.SectionExists("Estoque"));
    EXPECT_FALSE(reg.SectionExists("Estoque\\Sub"));
    EXPECT_TRUE(reg.SectionExists("Vendas"));
}

// The reader is opened and used before the value exists, and must still see it afterwards. An
// object may therefore not keep answering from what it loaded at first, and a write must reach the
// file while the writer is still open.
TEST_F(Registry, ReadersSeeWhatOtherWritersStored) {
    TRegIniFile reader("KRV\\Config");
    EXPECT_FALSE(reader.ReadBool("General", "WebServerActive", false));
    TRegIniFile writer("KRV\\Config");
    writer.WriteBool("General", "WebServerActive", true);
    EXPECT_TRUE(reader.ReadBool("General", "WebServerActive", false));
}

TEST_F(Registry, ConcurrentReadersNeverSeeAHalfWrittenFile) {
    {
        TRegIniFile reg("KRV\\Config");
        reg.WriteInteger("General", "Contador", 0);
        // A large value, so that writing the file takes a while.
        reg.WriteBinary("Lastro", "Dados", std::string(200000, 'x'));
    }
    // Assertions are left to the main thread; the others only count in atomics, which need no
    // lock.
    std::atomic<bool> done{false};
    std::atomic<int> faults{0};
    std::atomic<int> reads{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&] {
            // The counter starts at 0 and only goes up, so a smaller value than the last one is a
            // fault. A missing value reads as -1 and is caught by the same comparison.
            int last = 0;
            while (!done) {
                try {
                    TRegIniFile reg("KRV\\Config");
                    const int value = reg.ReadInteger("General", "Contador", -1);
                    if (value < last) ++faults;
                    last = value;
                    ++reads;
                } catch (const std::exception&) {
                    // An exception that left the thread function would end the whole process, so
                    // it is counted here instead.
                    ++faults;
                }
            }
        });
    }
    std::thread writerA([&] {
        TRegIniFile reg("KRV\\Config");
        for (int i = 1; i <= 60; ++i) reg.WriteInteger("General", "Contador", i);
    });
    std::thread writerB([&] {
        TRegIniFile reg("KRV\\Config");
        // Each write adds a new name, so one update lost to the other writer would leave fewer
        // than 60 names.
        for (int i = 0; i < 60; ++i) reg.WriteInteger("Outros", "B" + std::to_string(i), i);
    });
    writerA.join();
    writerB.join();
    // Set only after both writers have finished, so the readers run through all the writing. They
    // must be joined before the function returns, as they hold references to its local variables.
    done = true;
    for (std::thread& t : readers) t.join();
    EXPECT_EQ(faults.load(), 0);
    // Without at least one successful read, zero faults would prove nothing.
    EXPECT_GT(reads.load(), 0);
    // Writers take turns: neither loses the other's values.
    TRegIniFile reg("KRV\\Config");
    // Each writer rewrites a file that also holds the other's section. Both results being complete
    // shows that reading, changing and writing the file is one step.
    EXPECT_EQ(reg.ReadInteger("General", "Contador", -1), 60);
    EXPECT_EQ(reg.ReadSection("Outros").size(), 60u);
}

} // namespace
} // namespace kalvo
