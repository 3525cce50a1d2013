#include "screen/ErrorLog.h"

#include <atomic>
#include <string_view>

#include "platform/app/CodePage1252.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace kalvo {

namespace {
constexpr std::string_view CrLf = "\r\n";

void AddLine(std::string& out, std::string_view text) {
    out.append(text);
    out.append(CrLf);
}

#if defined(_WIN32)
class TFile {
public:
    TFile(const std::string& path, DWORD disposition)
        : FHandle(CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition,
                              FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    ~TFile() {
        if (FHandle != INVALID_HANDLE_VALUE) CloseHandle(FHandle);
    }
    TFile(const TFile&) = delete;
    TFile& operator=(const TFile&) = delete;
    bool IsOpen() const { return FHandle != INVALID_HANDLE_VALUE; }
    bool Write(const std::string& bytes) {
        DWORD written = 0;
        return WriteFile(FHandle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
               written == bytes.size();
    }

private:
    HANDLE FHandle;
};

// CREATE_NEW makes the file and its first entry one step for other writers: they either create it
// themselves or find it with the header. A writer that opens it between the two steps would append
// before the header, so the creator writes the whole entry in its first write.
bool AppendEntry(const std::string& path, const TErrorLogEntry& entry, const TFormatSettings& fs) {
    {
        TFile created(path, CREATE_NEW);
        if (created.IsOpen()) return created.Write(Utf8ToCp1252(FormatErrorLogEntry(entry, true, fs)));
    }
    TFile existing(path, OPEN_EXISTING);
    return existing.IsOpen() && existing.Write(Utf8ToCp1252(FormatErrorLogEntry(entry, false, fs)));
}
#else
class TFile {
public:
    TFile(const std::string& path, int flags) : FFd(::open(path.c_str(), flags | O_CLOEXEC, 0644)) {}
    ~TFile() {
        if (FFd >= 0) ::close(FFd);
    }
    TFile(const TFile&) = delete;
    TFile& operator=(const TFile&) = delete;
    bool IsOpen() const { return FFd >= 0; }
    bool Write(const std::string& bytes) {
        // One write() of an O_APPEND file is placed at the end as a whole.
        const ssize_t written = ::write(FFd, bytes.data(), bytes.size());
        return written == static_cast<ssize_t>(bytes.size());
    }

private:
    int FFd;
};

std::string UniqueSibling(const std::string& path) {
    static std::atomic<unsigned> counter{0};
    return path + ".new." + std::to_string(::getpid()) + "." + std::to_string(counter++);
}

// The first entry is written to a private file that is then linked under the log's name: link()
// fails when the log exists, so the log never exists without its header entry, and two creators
// cannot both write one.
bool CreateWithFirstEntry(const std::string& path, const std::string& bytes) {
    const std::string temp = UniqueSibling(path);
    int linkError = 0;
    {
        TFile file(temp, O_WRONLY | O_CREAT | O_EXCL);
        if (!file.IsOpen() || !file.Write(bytes)) {
            ::unlink(temp.c_str());
            return false; // the folder refuses new files: try the log as it stands
        }
        linkError = ::link(temp.c_str(), path.c_str()) == 0 ? 0 : errno;
    }
    ::unlink(temp.c_str());
    if (linkError == 0) return true;
    if (linkError == EEXIST) return false;
    // A file system without hard links: create the log exclusively and write the entry at once.
    TFile created(path, O_WRONLY | O_CREAT | O_EXCL | O_APPEND);
    return created.IsOpen() && created.Write(bytes);
}

bool AppendEntry(const std::string& path, const TErrorLogEntry& entry, const TFormatSettings& fs) {
    if (::access(path.c_str(), F_OK) != 0 &&
        CreateWithFirstEntry(path, Utf8ToCp1252(FormatErrorLogEntry(entry, true, fs))))
        return true;
    TFile file(path, O_WRONLY | O_APPEND);
    return file.IsOpen() && file.Write(Utf8ToCp1252(FormatErrorLogEntry(entry, false, fs)));
}
#endif
} // namespace

std::string ErrorLogPath(const std::string& exeName) {
    const auto slash = exeName.find_last_of("/\\");
    const std::string folder = slash == std::string::npos ? std::string() : exeName.substr(0, slash + 1);
    return folder + ErrorLogFileName;
}

std::string FormatErrorLogEntry(const TErrorLogEntry& entry, bool createsFile, const TFormatSettings& fs) {
    std::string out;
    if (createsFile) {
        AddLine(out, std::string(62, '='));
        AddLine(out, "");
    } else {
        AddLine(out, "");
        AddLine(out, std::string(62, '-'));
        AddLine(out, "");
    }
    AddLine(out, "DATA/HORA............: " + DateTimeToStr(entry.When, fs));
    AddLine(out, "Tipo de Erro.........: " + entry.ErrorType);
    AddLine(out, "Descrição............: " + entry.Message);
    AddLine(out, "Objeto com foco......: " + entry.FocusObject);
    AddLine(out, "Módulo...............: " + entry.Module);
    AddLine(out, "");
    return out;
}

bool AppendErrorLog(const std::string& path, const TErrorLogEntry& entry, const TFormatSettings& fs) noexcept {
    try {
        return AppendEntry(path, entry, fs);
    } catch (...) {
        return false;
    }
}

} // namespace kalvo
