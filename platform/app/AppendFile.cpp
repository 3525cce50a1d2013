#include "platform/app/AppendFile.h"

#include <atomic>

#if defined(_WIN32)
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace kalvo {

namespace {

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

// The first bytes are written to a private file that is then linked under the file's name: link()
// fails when the file exists, so it never exists without its first addition, and two creators
// cannot both write one.
bool CreateWithFirstBytes(const std::string& path, const std::string& bytes) {
    const std::string temp = UniqueSibling(path);
    int linkError = 0;
    {
        TFile file(temp, O_WRONLY | O_CREAT | O_EXCL);
        if (!file.IsOpen() || !file.Write(bytes)) {
            ::unlink(temp.c_str());
            return false; // the folder refuses new files: try the file as it stands
        }
        linkError = ::link(temp.c_str(), path.c_str()) == 0 ? 0 : errno;
    }
    ::unlink(temp.c_str());
    if (linkError == 0) return true;
    if (linkError == EEXIST) return false;
    // A file system without hard links: create the file exclusively and write the bytes at once.
    TFile created(path, O_WRONLY | O_CREAT | O_EXCL | O_APPEND);
    return created.IsOpen() && created.Write(bytes);
}
#endif

} // namespace

#if defined(_WIN32)
// CREATE_NEW makes the file and its first addition one step for other writers: they either create it
// themselves or find it with the first addition. A writer that opens it between the two steps would
// append before it, so the creator writes its whole addition in its first write.
bool AppendInOneWrite(const std::string& path, const std::function<std::string(bool createsFile)>& bytesFor) {
    {
        TFile created(path, CREATE_NEW);
        if (created.IsOpen()) return created.Write(bytesFor(true));
    }
    TFile existing(path, OPEN_EXISTING);
    return existing.IsOpen() && existing.Write(bytesFor(false));
}
#else
bool AppendInOneWrite(const std::string& path, const std::function<std::string(bool createsFile)>& bytesFor) {
    if (::access(path.c_str(), F_OK) != 0 && CreateWithFirstBytes(path, bytesFor(true))) return true;
    TFile file(path, O_WRONLY | O_APPEND);
    return file.IsOpen() && file.Write(bytesFor(false));
}
#endif

} // namespace kalvo
