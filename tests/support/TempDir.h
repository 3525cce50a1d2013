#pragma once
// A private temporary folder, removed with everything in it when the object goes.
#include <filesystem>
#include <string>
#include <string_view>

namespace kalvo::testsupport {

class TTempDir {
public:
    explicit TTempDir(std::string_view prefix = "kalvo");
    ~TTempDir();
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;

    const std::filesystem::path& Path() const { return FPath; }
    // Path of a file inside the folder (not created).
    std::string File(std::string_view name) const { return (FPath / name).string(); }

private:
    std::filesystem::path FPath;
};

} // namespace kalvo::testsupport
