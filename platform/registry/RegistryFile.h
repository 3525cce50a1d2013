#pragma once
// The file that holds HKEY_CURRENT_USER where there is no registry. Readers see either the old or
// the new content, never a half-written file: writers replace it by renaming a finished temporary
// file, one writer at a time under a lock file beside it.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/registry/RegistryHive.h"

namespace kalvo {

class TRegistryFile {
public:
    explicit TRegistryFile(std::string path);

    // $KRV_HKCU_FILE, else $XDG_CONFIG_HOME/krv/HKCU.reg, else ~/.config/krv/HKCU.reg.
    static std::string DefaultPath();

    const std::string& Path() const { return FPath; }
    // The content, read again whenever the file changed since the last look; a missing file is empty.
    // Raises ERegistryException for a file that cannot be read or parsed.
    const TRegistryHive& Hive();
    // Applies `change` to the newest content under the writers' lock and, when it returns true,
    // replaces the file with the result. Creates the folder when needed.
    void Update(const std::function<bool(TRegistryHive&)>& change);

private:
    struct TStamp {
        bool Exists = false;
        std::uint64_t Device = 0, Inode = 0, Size = 0;
        std::int64_t ModifiedSeconds = 0, ModifiedNanoseconds = 0;
        friend bool operator==(const TStamp&, const TStamp&) = default;
    };
    TStamp CurrentStamp() const;
    void Load();
    void Write(const TRegistryHive& hive);

    std::string FPath;
    TRegistryHive FHive;
    TStamp FStamp;
    bool FLoaded = false;
};

} // namespace kalvo
