#pragma once
// The users allowed onto the databases the server opens embedded (where Firebird itself checks no
// password): one "name:hash" a line, the hash made by `krv-appserver --hash-password`. Blank lines and
// lines starting with '#' are skipped. User names compare as Firebird compares them, ignoring letter case.
#include <map>
#include <string>
#include <string_view>

namespace kalvo {

class TUsersFile {
public:
    TUsersFile() = default;
    // EConfigError naming the line for a malformed line, a bad hash or a repeated user.
    static TUsersFile Parse(std::string_view text);
    static TUsersFile Load(const std::string& path);

    // True when the user is listed and the password matches. Slow on purpose (PBKDF2), also for
    // unknown users.
    bool Check(std::string_view user, std::string_view password) const;
    std::size_t Count() const { return FHashes.size(); }
    bool Contains(std::string_view user) const;

private:
    std::map<std::string, std::string> FHashes; // upper-cased name → hash
};

std::string UpperAscii(std::string_view text);
// Takes the first line off `text` (without its '\n'); the settings and users files are read this way.
std::string_view TakeLine(std::string_view& text);

} // namespace kalvo
