/*
 * Keeps the current user's registry in one text file on systems other than Windows. The parsed
 * tree is cached together with a stamp of the file it came from, and a read parses again only when
 * a fresh stat gives another stamp. A change takes the lock, loads the newest content, alters a
 * copy, writes it out and then adopts both the copy and the new stamp. Readers take no lock.
 */
#ifndef _WIN32
#include "platform/registry/RegistryFile.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/app/Exceptions.h"

namespace kalvo {

namespace {

// RAII for a file descriptor.
class TFileHandle {
public:
    explicit TFileHandle(int fd) : FFd(fd) {}
    ~TFileHandle() {
        if (FFd >= 0) ::close(FFd);
    }
    TFileHandle(const TFileHandle&) = delete;
    TFileHandle& operator=(const TFileHandle&) = delete;
    int Get() const { return FFd; }
    int Release() {
        const int fd = FFd;
        FFd = -1;
        return fd;
    }

private:
    int FFd;
};

[[noreturn]] void IoFault(const std::string& what, const std::string& path, int error) {
    throw ERegistryException(what + " " + path + ": " + std::strerror(error));
}

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0') return home;
    struct passwd entry {};
    struct passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr && found->pw_dir)
        return found->pw_dir;
    throw ERegistryException("Pasta do usuário desconhecida: defina HOME ou KRV_HKCU_FILE");
}

} // namespace

TRegistryFile::TRegistryFile(std::string path) : FPath(std::move(path)) {}

std::string TRegistryFile::DefaultPath() {
    const char* explicitFile = std::getenv("KRV_HKCU_FILE");
    if (explicitFile != nullptr && *explicitFile != '\0') return explicitFile;
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // The XDG rules ignore a relative folder.
    if (config != nullptr && config[0] == '/') return (std::filesystem::path(config) / "krv" / "HKCU.reg").string();
    return (std::filesystem::path(HomeFolder()) / ".config" / "krv" / "HKCU.reg").string();
}

TRegistryFile::TStamp TRegistryFile::CurrentStamp() const {
    struct stat info {};
    // A failed stat gives the default stamp, equal to the one Load keeps for a missing file, so an
    // absent file is not loaded again at each look.
    if (::stat(FPath.c_str(), &info) != 0) return {};
    return {true,
            static_cast<std::uint64_t>(info.st_dev),
            static_cast<std::uint64_t>(info.st_ino),
            static_cast<std::uint64_t>(info.st_size),
            static_cast<std::int64_t>(info.st_mtim.tv_sec),
            static_cast<std::int64_t>(info.st_mtim.tv_nsec)};
}

void TRegistryFile::Load() {
    TFileHandle file(::open(FPath.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.Get() < 0) {
        // A folder that is missing, or a file in the way of one, both mean no registry yet.
        if (errno != ENOENT && errno != ENOTDIR) IoFault("Não foi possível ler o registro", FPath, errno);
        FHive = TRegistryHive();
        FStamp = {};
        FLoaded = true;
        return;
    }
    // The stamp comes from the descriptor read, so it always describes the content held.
    struct stat info {};
    if (::fstat(file.Get(), &info) != 0) IoFault("Não foi possível ler o registro", FPath, errno);
    std::string text;
    char buffer[65536];
    while (true) {
        const ssize_t n = ::read(file.Get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            IoFault("Não foi possível ler o registro", FPath, errno);
        }
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    // Parse may throw. Nothing has been assigned yet, so the former tree and its stamp stay paired
    // and the next look tries again.
    FHive = TRegistryHive::Parse(text, FPath);
    FStamp = {true,
              static_cast<std::uint64_t>(info.st_dev),
              static_cast<std::uint64_t>(info.st_ino),
              static_cast<std::uint64_t>(info.st_size),
              static_cast<std::int64_t>(info.st_mtim.tv_sec),
              static_cast<std::int64_t>(info.st_mtim.tv_nsec)};
    FLoaded = true;
}

const TRegistryHive& TRegistryFile::Hive() {
    // The reference returned is to FHive itself, whose content a later Hive or Update call may
    // replace, so pointers taken from it must not be kept across those calls.
    if (!FLoaded || CurrentStamp() != FStamp) Load();
    return FHive;
}

void TRegistryFile::Write(const TRegistryHive& hive) {
    static std::atomic<unsigned> counter{0};
    const std::string text = hive.Serialize();
    // A sibling of the target, because rename cannot cross file systems. The process id and the
    // counter keep names apart: the second write of process 4210 ends in ".tmp.4210.2".
    const std::string temp = FPath + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(++counter);
    {
        // The file may hold a proxy password: readable by its owner only.
        TFileHandle file(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (file.Get() < 0) IoFault("Não foi possível gravar o registro", temp, errno);
        std::size_t written = 0;
        while (written < text.size()) {
            const ssize_t n = ::write(file.Get(), text.data() + written, text.size() - written);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                const int error = n < 0 ? errno : EIO;
                ::unlink(temp.c_str());
                IoFault("Não foi possível gravar o registro", temp, error);
            }
            written += static_cast<std::size_t>(n);
        }
        // The data must reach the disk before the rename makes it the registry. Release comes
        // before close so that the destructor does not close the same number twice. errno is saved
        // because unlink may change it.
        if (::fsync(file.Get()) != 0 || ::close(file.Release()) != 0) {
            const int error = errno;
            ::unlink(temp.c_str());
            IoFault("Não foi possível gravar o registro", temp, error);
        }
    }
    if (::rename(temp.c_str(), FPath.c_str()) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        IoFault("Não foi possível gravar o registro", FPath, error);
    }
}

void TRegistryFile::Update(const std::function<bool(TRegistryHive&)>& change) {
    const std::filesystem::path folder = std::filesystem::path(FPath).parent_path();
    if (!folder.empty()) {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error) IoFault("Não foi possível criar a pasta do registro", folder.string(), error.value());
    }
    // The lock sits on a file of its own because each rename gives the registry a new inode, and a
    // lock on the old one would hold nobody back. It ends when `lock` closes, on return or by
    // exception.
    const std::string lockPath = FPath + ".lock";
    TFileHandle lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (lock.Get() < 0) IoFault("Não foi possível abrir", lockPath, errno);
    while (::flock(lock.Get(), LOCK_EX) != 0) {
        if (errno != EINTR) IoFault("Não foi possível travar", lockPath, errno);
    }
    // Another writer may have changed the file since this process last read it.
    Load();
    // The change works on a copy: if it throws or returns false, or if Write fails, FHive keeps
    // the content just loaded.
    TRegistryHive next = FHive;
    if (!change(next)) return;
    Write(next);
    FHive = std::move(next);
    // Taken while the lock is still held, so it describes the file just written and the next Hive
    // call need not parse it again.
    FStamp = CurrentStamp();
}

} // namespace kalvo
#endif
