/*
 * Turns "name:hash" lines into a map keyed by the upper-cased name and checks passwords against
 * it. Load tests the file's permissions and passes its text to Parse, which throws at the first
 * bad line, so no partly read list is returned. Check and Contains must fold names exactly as
 * Parse does.
 */
#include "server/UsersFile.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "platform/app/AsciiText.h"
#include "server/PasswordHash.h"
#include "server/ServerErrors.h"

namespace kalvo {

namespace {

std::string_view TrimBlanks(std::string_view s) { return TrimChars(s, " \t\r"); }

// The limit is 63 bytes, not characters. Control characters and blanks are refused, while bytes
// from 0x80 up pass, so UTF-8 names work; the unsigned char keeps those from comparing as
// negative.
bool IsValidUserName(std::string_view name) {
    if (name.empty() || name.size() > 63) return false;
    for (unsigned char c : name) {
        if (c < 0x21 || c == 0x7f) return false;
    }
    return true;
}

} // namespace

// Only a to z change, whatever the locale: "é" and "É" stay different names.
std::string UpperAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

std::string_view TakeLine(std::string_view& text) {
    const std::size_t eol = text.find('\n');
    const std::string_view line = text.substr(0, eol);
    // Without a '\n' the rest is the last line and `text` becomes empty, which ends the callers'
    // loops.
    text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
    return line;
}

TUsersFile TUsersFile::Parse(std::string_view text) {
    TUsersFile users;
    int lineNo = 0;
    while (!text.empty()) {
        const std::string_view line = TrimBlanks(TakeLine(text));
        ++lineNo;
        if (line.empty() || line.front() == '#') continue;
        std::size_t colon = line.find(':');
        std::string where = "arquivo de usuários, linha " + std::to_string(lineNo) + ": ";
        if (colon == std::string_view::npos) throw EConfigError(where + "esperado nome:hash");
        std::string_view name = TrimBlanks(line.substr(0, colon));
        std::string_view hash = TrimBlanks(line.substr(colon + 1));
        if (!IsValidUserName(name)) throw EConfigError(where + "nome de usuário inválido");
        if (!IsWellFormedPasswordHash(hash)) throw EConfigError(where + "não é um hash feito por --hash-password");
        // emplace does not overwrite, so "Ana" after "ANA" is reported as a repeat.
        if (!users.FHashes.emplace(UpperAscii(name), std::string(hash)).second) {
            throw EConfigError(where + "usuário listado duas vezes");
        }
    }
    return users;
}

TUsersFile TUsersFile::Load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw EConfigError("não foi possível ler o arquivo de usuários " + path);
    // The hashes are slow to crack, not impossible: like a private key, the file is its owner's alone.
    struct stat info {};
    // A single group or other bit is enough: mode 0640 leaves 040 and is refused, 0600 leaves 0.
    if (stat(path.c_str(), &info) == 0 && (info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        throw EConfigError("o arquivo de usuários " + path +
                           " está aberto ao grupo ou a outros; deixe-o só para o dono (chmod 600)");
    }
    std::ostringstream text;
    text << in.rdbuf();
    return Parse(text.str());
}

bool TUsersFile::Check(std::string_view user, std::string_view password) const {
    auto it = FHashes.find(UpperAscii(user));
    if (it == FHashes.end()) {
        // Spends the time of a real check, so that a quick answer does not give away an unlisted
        // name.
        VerifyPasswordDummy(password);
        return false;
    }
    return VerifyPassword(password, it->second);
}

bool TUsersFile::Contains(std::string_view user) const { return FHashes.count(UpperAscii(user)) != 0; }

} // namespace kalvo
