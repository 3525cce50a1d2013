/*
 * Checks, before any QApplication exists, that Qt's Windows platform plugin can be found and
 * loaded, and tells the user what lacks when it cannot. EnsureQtCanStart takes its text from
 * MissingQtParts, which looks beside the module first and turns to Qt's own library paths only
 * when something lacks there. The message goes through the system's box, since Qt cannot show one
 * yet. Nothing is kept between calls, so each call looks at the disk again. Outside Windows the
 * checks always pass.
 */
#include "host/QtPresence.h"

#if defined(_WIN32)
#include <windows.h>

#include <QCoreApplication>
#include <QString>

#include "platform/app/Dialogs.h"
#endif

namespace kalvo {

#if defined(_WIN32)
namespace {

// The first call only measures, the second fills. With an explicit length no terminator is
// counted, so the size is exactly the text's bytes; empty text returns early because the system
// call rejects a zero length.
std::string Utf8(const std::wstring& text) {
    if (text.empty()) return {};
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), size, nullptr, nullptr);
    return utf8;
}

std::wstring Wide(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
    return wide;
}

// A failed lookup returns a value with all bits set, directory bit included, so it must be ruled
// out before the bit is tested.
bool IsFolder(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsFile(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

constexpr const char* CannotOpen = "O módulo não pode abrir: ";
constexpr const char* CopyAdvice = "Copie a pasta \"plugins\" que acompanha o Kalvo.dll para a pasta do Kalvo.dll.";

// What lacks beside the module in `folder`; empty when nothing does.
std::string MissingBeside(const std::wstring& folder) {
    const std::wstring plugins = folder + L"\\plugins";
    const std::wstring platforms = plugins + L"\\platforms";
    const std::wstring plugin = platforms + L"\\qwindows.dll";
    if (!IsFolder(plugins))
        return std::string(CannotOpen) + "falta a pasta \"plugins\" do Qt.\r\rProcurada em: " + Utf8(plugins) + "\r\r" +
               CopyAdvice;
    if (!IsFile(plugin))
        return std::string(CannotOpen) + "falta o arquivo \"qwindows.dll\" do Qt (o suporte do Qt às janelas do " +
               "Windows).\r\rProcurado em: " + Utf8(platforms) + "\r\r" + CopyAdvice;
    // Present is not enough: a plugin whose own DLLs are missing fails in Qt just the same.
    HMODULE loaded = LoadLibraryExW(plugin.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!loaded)
        return std::string(CannotOpen) + "o arquivo \"qwindows.dll\" do Qt não carrega (erro " +
               std::to_string(GetLastError()) +
               "; falta uma DLL de que ele precisa?).\r\rProcurado em: " + Utf8(platforms) + "\r\r" + CopyAdvice;
    // The load was only a trial; this gives back its reference.
    FreeLibrary(loaded);
    return {};
}

// Qt also looks in the folders the program gave it before it starts (a program that holds the
// module's code itself names the plugins folder of its installation so).
bool PluginElsewhere() {
    for (const QString& folder : QCoreApplication::libraryPaths())
        if (IsFile((folder + QStringLiteral("/platforms/qwindows.dll")).toStdWString())) return true;
    return false;
}

} // namespace

std::wstring ModuleFolderPath() {
    HMODULE self = nullptr;
    // An address inside this module finds the DLL itself, where a null name would find the host's
    // program. The reference count stays unchanged, so nothing has to be released.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&ModuleFolderPath), &self))
        return {};
    wchar_t path[MAX_PATH + 1] = {};
    const DWORD length = GetModuleFileNameW(self, path, MAX_PATH);
    std::wstring file(path, length);
    const std::size_t slash = file.find_last_of(L"\\/");
    // "C:\ERP\Kalvo.dll" gives "C:\ERP", without the closing slash; a failed name lookup leaves an
    // empty text and so an empty folder.
    return slash == std::wstring::npos ? std::wstring() : file.substr(0, slash);
}

std::string MissingQtParts() {
    const std::wstring folder = ModuleFolderPath();
    // An unknown folder counts as nothing missing, so Qt's start is still tried.
    if (folder.empty()) return {};
    const std::string missing = MissingBeside(folder);
    return missing.empty() || PluginElsewhere() ? std::string() : missing;
}

bool EnsureQtCanStart(std::uintptr_t ownerWindow) {
    const std::string missing = MissingQtParts();
    if (missing.empty()) return true;
    // The box's line breaks are the system's.
    std::wstring text = Wide(missing);
    // "a\r\rb" becomes "a\r\n\r\nb": found at 1, then at 3. Stepping by two passes over the
    // inserted character.
    for (std::size_t at = 0; (at = text.find(L'\r', at)) != std::wstring::npos; at += 2) text.insert(at + 1, 1, L'\n');
    // The host may hand over a child window, so its top-level window owns the box; a handle of no
    // window leaves the box without owner.
    const HWND owner = IsWindow(reinterpret_cast<HWND>(ownerWindow))
                           ? GetAncestor(reinterpret_cast<HWND>(ownerWindow), GA_ROOT)
                           : nullptr;
    MessageBoxW(owner, text.c_str(), Wide(ErrorCaption).c_str(), MB_OK | MB_ICONERROR);
    return false;
}
#else
std::wstring ModuleFolderPath() { return {}; }
std::string MissingQtParts() { return {}; }
bool EnsureQtCanStart(std::uintptr_t) { return true; }
#endif

} // namespace kalvo
