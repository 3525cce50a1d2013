// The Windows branch of TRegIniFile against a real registry: this file is also a small Windows
// program. The Linux test builds it with mingw-w64 and runs it under Wine when both are installed.
#ifdef _WIN32
#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/app/Exceptions.h"
#include "platform/registry/RegIniFile.h"

namespace {

// Both counters feed the closing summary line, whose text the Linux test searches to judge the
// run.
int failures = 0;
int checks = 0;

// A failed check is printed and counted but does not stop the program, so one run reports every
// mismatch.
void Check(bool ok, const char* what) {
    ++checks;
    if (!ok) {
        ++failures;
        std::printf("FAIL: %s\n", what);
    }
}

// Writes through the API directly, so the fixture does not depend on the class under test. The
// size is in bytes and, for text types, includes the closing NUL: "0" takes 2, "abc" takes 4,
// empty text takes 1.
void SetRaw(HKEY key, const char* name, DWORD type, const void* data, DWORD size) {
    RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size);
}

} // namespace

int main() {
    using kalvo::TRegIniFile;
    // The process id keeps runs at the same time out of each other's keys.
    const std::string root = "KRV_Teste_" + std::to_string(GetCurrentProcessId());
    HKEY section = nullptr;
    // RegCreateKeyExA also creates the missing parent keys, so this one call makes the root,
    // Campos and Estoque.
    RegCreateKeyExA(HKEY_CURRENT_USER, (root + "\\Campos\\Estoque").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                    &section, nullptr);
    SetRaw(section, "Zero", REG_SZ, "0", 2);
    SetRaw(section, "Um", REG_SZ, "1", 2);
    SetRaw(section, "Sete", REG_SZ, "7", 2);
    SetRaw(section, "Vazio", REG_SZ, "", 1);
    SetRaw(section, "Letras", REG_SZ, "abc", 4);
    // The name is "Código" in code page 1252, one byte for the ó. The literal is split because "d"
    // is a hex digit and would otherwise be read as part of the escape.
    SetRaw(section,
           "C\xF3"
           "digo",
           REG_SZ, "0", 2);
    const DWORD number = 0;
    SetRaw(section, "Numero", REG_DWORD, &number, sizeof number);
    SetRaw(section, "Binario", REG_BINARY, "\x01\x02", 2);
    SetRaw(section, "BinarioVazio", REG_BINARY, nullptr, 0);
    SetRaw(section, "Expandido", REG_EXPAND_SZ, "%PATH%", 7);
    RegCloseKey(section);

    {
        TRegIniFile reg(root + "\\Campos");
        Check(!reg.ReadBool("Estoque", "Zero", true), "\"0\" is false");
        Check(reg.ReadBool("Estoque", "Um", false), "\"1\" is true");
        Check(reg.ReadBool("Estoque", "Sete", false), "\"7\" is true");
        // Both defaults are tried, since a single call could not tell "returns the default" from a
        // fixed answer.
        Check(reg.ReadBool("Estoque", "Vazio", true) && !reg.ReadBool("Estoque", "Vazio", false), "empty text");
        Check(reg.ReadBool("Estoque", "Letras", true), "letters give the default");
        Check(!reg.ReadBool("Estoque", "Código", true), "names cross the API in code page 1252");
        Check(reg.ReadBool("Estoque", "Falta", true), "missing value");
        Check(reg.ReadBool("Outro", "Zero", true), "missing section");
        Check(reg.ReadBool("Estoque", "BinarioVazio", true), "empty binary gives the default");
        Check(reg.ReadString("Estoque", "Expandido", "") == "%PATH%", "expandable text");
        // Stays empty when nothing is thrown, so the comparison below fails for a missing
        // exception as well as for a wrong text.
        std::string message;
        try {
            reg.ReadBool("Estoque", "Numero", true);
        } catch (const kalvo::ERegistryException& e) {
            message = e.what();
        }
        Check(message == "Tipo de dado inválido para 'Numero'", "a dword raises the data-type error");
        bool raised = false;
        try {
            reg.ReadString("Estoque", "Binario", "");
        } catch (const kalvo::ERegistryException&) {
            raised = true;
        }
        Check(raised, "binary data raises");

        // The fixture has no Novo section: the first write has to create it under Campos, where
        // the raw read further down looks for it.
        reg.WriteString("Novo", "Texto", "Fábrica");
        reg.WriteInteger("Novo", "Porta", 3128);
        Check(reg.ReadString("Novo", "Texto", "") == "Fábrica", "written text reads back");
        Check(reg.ReadInteger("Novo", "Porta", 0) == 3128, "integers are written as text");
    }
    // This is Novo directly under the root, not the Campos\Novo written above, so it must still be
    // absent here.
    HKEY created = nullptr;
    Check(RegOpenKeyExA(HKEY_CURRENT_USER, (root + "\\Novo\\Chave").c_str(), 0, KEY_READ, &created) != ERROR_SUCCESS,
          "key absent before opening");
    { TRegIniFile opened(root + "\\Novo\\Chave"); }
    Check(RegOpenKeyExA(HKEY_CURRENT_USER, (root + "\\Novo\\Chave").c_str(), 0, KEY_READ, &created) == ERROR_SUCCESS,
          "opening creates the key");
    if (created != nullptr) RegCloseKey(created);
    HKEY novo = nullptr;
    // The zeroed buffer and type make a failed query fail the check: type would stay 0, which is
    // not REG_SZ.
    char text[32] = {};
    DWORD type = 0, size = sizeof text;
    RegOpenKeyExA(HKEY_CURRENT_USER, (root + "\\Campos\\Novo").c_str(), 0, KEY_READ, &novo);
    RegQueryValueExA(novo, "Texto", nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(novo);
    // Reading the raw bytes shows the conversion that a write and read through the same class
    // would hide: á is two bytes in this source but the single byte E1 in the registry.
    Check(type == REG_SZ && std::string(text) == "F\xE1"
                                                 "brica",
          "stored as REG_SZ in code page 1252");

    // Removes the root with all its subkeys, so nothing of the run stays in the user's registry.
    RegDeleteTreeA(HKEY_CURRENT_USER, root.c_str());
    // Printed last, so a crash or a time-out before this point leaves the summary out and fails
    // the Linux test too.
    std::printf("checks %d failures %d\n", checks, failures);
    return failures == 0 ? 0 : 1;
}

#else
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "platform/registry/RegistryHive.h"

namespace kalvo {
namespace {

bool HasTool(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Returns standard output and error together. The status is the raw wait status from pclose, so
// exit code 1 arrives as 256 on Linux; compare it only with 0. It is -1 when the pipe cannot be
// opened.
std::string RunCommand(const std::string& command, int& status) {
    std::string output;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        status = -1;
        return output;
    }
    std::array<char, 512> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) output += buffer.data();
    status = pclose(pipe);
    return output;
}

TEST(RegistryWindows, RealRegistryUnderWine) {
    if (!HasTool("i686-w64-mingw32-g++") || !HasTool("wine")) GTEST_SKIP() << "mingw-w64 or wine not installed";
    namespace fs = std::filesystem;
    const fs::path self = fs::path(__FILE__);
    const fs::path source = self.parent_path().parent_path().parent_path();
    const fs::path work = fs::temp_directory_path() / ("kalvo-regwine-" + std::to_string(getpid()));
    fs::create_directories(work);
    const fs::path exe = work / "registry-check.exe";
    // This same file is compiled again, now taking its _WIN32 branch. Static linking spares the
    // program the compiler's runtime DLLs, which a new Wine prefix does not have.
    std::string compile = "i686-w64-mingw32-g++ -std=c++20 -O1 -static -I'" + source.string() + "' -o '" +
                          exe.string() + "' '" + self.string() + "'";
    // The sources the Windows program links against; a new dependency of TRegIniFile on that
    // platform must be added here.
    for (const char* file : {"platform/registry/RegIniFile.cpp", "platform/registry/RegistryValue.cpp",
                             "platform/registry/WinRegistryBackend.cpp", "platform/app/CodePage1252.cpp",
                             "platform/app/Utf8.cpp", "platform/app/FormatSettings.cpp"})
        compile += " '" + (source / file).string() + "'";
    compile += " -ladvapi32";
    int status = 0;
    const std::string compileOutput = RunCommand(compile, status);
    ASSERT_EQ(status, 0) << compileOutput;

    // A prefix of its own keeps the test away from the user's Wine registry. The empty override
    // for mscoree and mshtml disables both, which avoids the prompts to install Mono and Gecko.
    const std::string prefix = (work / "wineprefix").string();
    const std::string env = "WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=' WINEPREFIX='" + prefix + "' ";
    const std::string output = RunCommand(env + "timeout 240 wine '" + exe.string() + "'", status);
    // Waits for the Wine server to end, so that it no longer writes into the prefix when the
    // directory is removed.
    RunCommand(env + "wineserver -w", status);
    EXPECT_NE(output.find("failures 0"), std::string::npos) << output;
    EXPECT_EQ(output.find("FAIL:"), std::string::npos) << output;
    std::error_code ignored;
    fs::remove_all(work, ignored);
}

// Reads in binary, as the exports are compared byte for byte. A file that cannot be opened gives
// an empty string, which the byte order mark check in the test then rejects.
std::string ReadAll(const std::filesystem::path& path) {
    std::string text;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return text;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
    std::fclose(file);
    return text;
}

// ASSERT_NE returns only from this function, so the calling test is marked failed but goes on.
void WriteAll(const std::filesystem::path& path, const std::string& text) {
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
}

// Wine's regedit, which exports only "Windows Registry Editor Version 5.00" in UTF-16LE: our
// REGEDIT4 file goes in, its export reads here with every value, and our version 5 file written
// from that export goes in again and comes out byte for byte as Wine's own export.
TEST(RegistryWine, RegeditExportsReadAndOurVersion5FilesImport) {
    if (!HasTool("wine")) GTEST_SKIP() << "wine not installed";
    namespace fs = std::filesystem;
    const fs::path work = fs::temp_directory_path() / ("kalvo-regedit-" + std::to_string(getpid()));
    fs::create_directories(work);
    // Unlike the other test's prefix string, this one ends in the time limit, so each command
    // built from it gets its own 240 seconds.
    const std::string env = "WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=' WINEPREFIX='" +
                            (work / "wineprefix").string() + "' timeout 240 ";
    const std::string key = "KRV\\Config\\Geral \xC3\xA7";
    TRegistryHive ours;
    ours.SetValue(key, "URLBase",
                  TRegistryValue::String("http://servidor/F\xC3\xA1"
                                         "brica \"x\" \\ y"));
    // An empty name stands for the key's default value, written as @ in the text form.
    ours.SetValue(key, "", TRegistryValue::String("padr\xC3\xA3o"));
    ours.SetValue(key, "Porta", TRegistryValue::Dword(3128));
    ours.SetValue(key, "Pasta", TRegistryValue::String("%TEMP%\\krv", regExpandString));
    // Raw data is given in code page bytes, with the length spelled out because of the NULs
    // inside: "a" and "é" each end in one, and a further NUL ends the list.
    ours.SetValue(key, "Lista", TRegistryValue{regMultiString, std::string("a\0\xE9\0\0", 5)});
    // At three characters a byte, 100 bytes need about 300, so the hex text must wrap over
    // continuation lines.
    ours.SetValue(key, "Dados", TRegistryValue::Binary(std::string(100, '\xAB')));
    ours.SetValue(key, "Vazio", TRegistryValue::Binary(""));
    WriteAll(work / "ours4.reg", ours.Serialize());
    int status = 0;
    // One server for every step, so that each regedit starts at once; stopped however the test ends.
    RunCommand(env + "wineserver -p", status);
    // A failed ASSERT returns from the test body, and a destructor still runs on that path.
    // Without the kill, the server started with -p would stay on.
    struct TServerStop {
        std::string Command;
        ~TServerStop() {
            int ignored = 0;
            RunCommand(Command, ignored);
        }
    } stop{env + "wineserver -k"};
    std::string output = RunCommand(env + "wine regedit /S '" + (work / "ours4.reg").string() + "'", status);
    ASSERT_EQ(status, 0) << output;
    output =
        RunCommand(env + "wine regedit /E '" + (work / "wine1.reg").string() + "' 'HKEY_CURRENT_USER\\KRV'", status);
    ASSERT_EQ(status, 0) << output;
    const std::string exported = ReadAll(work / "wine1.reg");
    ASSERT_EQ(exported.substr(0, 2), "\xFF\xFE");

    const TRegistryHive theirs = TRegistryHive::Parse(exported, "wine1.reg");
    EXPECT_EQ(theirs.Form(), TRegistryHive::TForm::Unicode5);
    // Walks our keys rather than Wine's, so each value we wrote must come back equal, while extra
    // ones in the export would pass here.
    ours.ForEachKey([&](std::string_view path, const TRegistryHive::TKey& k) {
        for (const auto& [name, value] : k.Values) {
            const TRegistryValue* found = theirs.FindValue(path, name);
            ASSERT_NE(found, nullptr) << name;
            EXPECT_EQ(*found, value) << name;
        }
    });

    // Without this deletion the second export could match on what the first import left behind,
    // even if importing ours5.reg did nothing.
    RunCommand(env + "wine reg delete 'HKEY_CURRENT_USER\\KRV' /f", status);
    // Parsing kept the version 5 form, so this writes UTF-16LE without a call to SetForm.
    WriteAll(work / "ours5.reg", theirs.Serialize());
    output = RunCommand(env + "wine regedit /S '" + (work / "ours5.reg").string() + "'", status);
    ASSERT_EQ(status, 0) << output;
    output =
        RunCommand(env + "wine regedit /E '" + (work / "wine2.reg").string() + "' 'HKEY_CURRENT_USER\\KRV'", status);
    ASSERT_EQ(status, 0) << output;
    EXPECT_EQ(ReadAll(work / "wine2.reg"), exported);
    std::error_code ignored;
    fs::remove_all(work, ignored);
}

} // namespace
} // namespace kalvo
#endif
