// The Windows files of the package carry the project's version: each one's version resource, as
// Explorer's "Detalhes" and installers read it (GetFileVersionInfo), names the file, the product and
// the version of the top CMakeLists.txt. Run by tests/windows/package.sh on the unpacked package.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::wstring Wide(const std::string& utf8) {
    std::wstring wide(static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0)), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, wide.data(), static_cast<int>(wide.size()));
    wide.resize(wide.size() - 1);
    return wide;
}

// The version resource of one file.
class TVersionInfo {
public:
    explicit TVersionInfo(const std::wstring& path) {
        DWORD ignored = 0;
        const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
        if (size == 0) return;
        FData.resize(size);
        if (!GetFileVersionInfoW(path.c_str(), 0, size, FData.data())) FData.clear();
    }
    bool Present() const { return !FData.empty(); }
    // "major.minor.patch.build" of the fixed part.
    std::string FixedVersion() const {
        void* value = nullptr;
        UINT length = 0;
        if (!VerQueryValueW(FData.data(), L"\\", &value, &length) || length < sizeof(VS_FIXEDFILEINFO)) return {};
        const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
        return std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." + std::to_string(LOWORD(fixed->dwFileVersionMS)) +
               "." + std::to_string(HIWORD(fixed->dwFileVersionLS)) + "." +
               std::to_string(LOWORD(fixed->dwFileVersionLS));
    }
    // A value of the Portuguese (Brazil), code page 1252 string table.
    std::wstring Text(const wchar_t* name) const {
        void* value = nullptr;
        UINT length = 0;
        const std::wstring key = std::wstring(L"\\StringFileInfo\\041604E4\\") + name;
        if (!VerQueryValueW(FData.data(), key.c_str(), &value, &length) || length == 0) return {};
        return std::wstring(static_cast<const wchar_t*>(value), length - 1);
    }

private:
    std::vector<char> FData;
};

TEST(WindowsPackage, EachProgramCarriesTheProjectsVersion) {
    // The folder's name has accents: read as UTF-16, not in the code page.
    const wchar_t* folder = _wgetenv(L"KALVO_PACKAGE_DIR");
    if (!folder) GTEST_SKIP() << "run through tests/windows/package.sh";
    struct TFile {
        const char* Name;
        const char* Description;
    };
    const TFile files[] = {
        {"Kalvo.dll", "Módulo Estoque de Produtos do ERP"},
        {"krv-host.exe", "Programa hospedeiro de teste do módulo Estoque de Produtos"},
        {"kalvo-stock.exe", "Estoque de Produtos em lote (Calcular, CSV, PDF, XLSX)"},
    };
    std::string fixed = KALVO_VERSION;
    for (std::size_t dots = std::count(fixed.begin(), fixed.end(), '.'); dots < 3; ++dots) fixed += ".0";
    for (const TFile& file : files) {
        SCOPED_TRACE(file.Name);
        const TVersionInfo info(std::wstring(folder) + L"\\" + Wide(file.Name));
        ASSERT_TRUE(info.Present()) << "no version resource";
        EXPECT_EQ(info.FixedVersion(), fixed);
        EXPECT_EQ(info.Text(L"FileVersion"), Wide(KALVO_VERSION));
        EXPECT_EQ(info.Text(L"ProductVersion"), Wide(KALVO_VERSION));
        EXPECT_EQ(info.Text(L"ProductName"), Wide("Kalvo — Estoque de Produtos"));
        EXPECT_EQ(info.Text(L"FileDescription"), Wide(file.Description));
        EXPECT_EQ(info.Text(L"OriginalFilename"), Wide(file.Name));
    }
}

} // namespace
