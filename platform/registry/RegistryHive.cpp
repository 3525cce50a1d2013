#include "platform/registry/RegistryHive.h"

#include <algorithm>
#include <cstdio>

#include "platform/app/AsciiText.h"
#include "platform/app/CodePage1252.h"
#include "platform/app/Exceptions.h"

namespace kalvo {

namespace {

constexpr std::string_view RootName = "HKEY_CURRENT_USER";
constexpr std::string_view Header = "REGEDIT4";

unsigned char UpperCp1252(unsigned char c) {
    if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 0x20);
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<unsigned char>(c - 0x20);
    switch (c) {
    case 0x9A: return 0x8A; // š
    case 0x9C: return 0x8C; // œ
    case 0x9E: return 0x8E; // ž
    case 0xFF: return 0x9F; // ÿ
    default: return c;
    }
}

// The sort key of a path: folded, with the separator below every other byte so that "A\B" sorts
// right after "A" and before "A B".
std::string PathKey(std::string_view path) {
    std::string key = FoldRegistryName(NormalRegistryPath(path));
    std::replace(key.begin(), key.end(), '\\', '\x01');
    return key;
}

bool EqualsNoCase(std::string_view a, std::string_view b) { return FoldRegistryName(a) == FoldRegistryName(b); }

// Reports a fault of the file at one line.
[[noreturn]] void Fault(const std::string& fileName, std::size_t line, const std::string& what) {
    throw ERegistryException("Arquivo do registro inválido (" + fileName + "), linha " + std::to_string(line) + ": " +
                             what);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads a quoted text at `pos` (which holds the opening quote), undoing \\ and \" escapes; returns
// the code page bytes and leaves `pos` after the closing quote.
bool ReadQuoted(std::string_view line, std::size_t& pos, std::string& out) {
    ++pos;
    while (pos < line.size()) {
        const char c = line[pos++];
        if (c == '"') return true;
        if (c == '\\') {
            if (pos >= line.size()) return false;
            out.push_back(line[pos++]);
        } else {
            out.push_back(c);
        }
    }
    return false;
}

// Comma-separated byte pairs; blanks around them are allowed.
bool ReadHexBytes(std::string_view text, std::string& out) {
    text = TrimChars(text);
    if (text.empty()) return true;
    std::size_t pos = 0;
    while (true) {
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
        if (pos + 2 > text.size()) return false;
        const int high = HexDigit(text[pos]);
        const int low = HexDigit(text[pos + 1]);
        if (high < 0 || low < 0) return false;
        out.push_back(static_cast<char>(high * 16 + low));
        pos += 2;
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
        if (pos == text.size()) return true;
        if (text[pos] != ',') return false;
        ++pos;
        // A trailing comma before the end of the data is how a continued line ends.
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
        if (pos == text.size()) return true;
    }
}

std::string EscapeQuoted(std::string_view bytes) {
    std::string out = "\"";
    for (const char c : bytes) {
        if (c == '\\' || c == '"') out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

void AppendHex(std::string& out, std::string_view prefix, std::string_view bytes) {
    static constexpr char Digits[] = "0123456789abcdef";
    out += prefix;
    std::size_t column = out.size() - out.rfind('\n') - 1;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        out.push_back(Digits[b >> 4]);
        out.push_back(Digits[b & 15]);
        column += 2;
        if (i + 1 < bytes.size()) {
            out.push_back(',');
            ++column;
            // Long data goes on continuation lines, as the registry editor writes it.
            if (column > 76) {
                out += "\\\r\n  ";
                column = 2;
            }
        }
    }
}

// True when a string value can be written in the quoted form and read back unchanged.
bool QuotedFormFits(const TRegistryValue& value) {
    const std::string_view data(value.Data);
    if (data.empty() || data.back() != '\0') return false;
    const std::string_view text = data.substr(0, data.size() - 1);
    return text.find_first_of(std::string_view("\0\r\n", 3)) == std::string_view::npos;
}

} // namespace

std::string FoldRegistryName(std::string_view utf8) {
    std::string folded = Utf8ToCp1252(utf8);
    for (char& c : folded) c = static_cast<char>(UpperCp1252(static_cast<unsigned char>(c)));
    return folded;
}

std::string NormalRegistryPath(std::string_view path) {
    std::string out;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('\\', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) {
            if (!out.empty()) out.push_back('\\');
            out.append(path.substr(start, end - start));
        }
        start = end + 1;
    }
    return out;
}

TRegistryHive TRegistryHive::Parse(std::string_view text, const std::string& fileName) {
    TRegistryHive hive;
    std::vector<std::string_view> lines;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }

    bool headerSeen = false;
    bool keyDeleted = false;
    std::string currentPath;
    bool inKey = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::size_t lineNumber = i + 1;
        const std::string_view line = TrimChars(lines[i]);
        if (line.empty() || line.front() == ';') continue;
        if (!headerSeen) {
            if (line != Header) Fault(fileName, lineNumber, "cabeçalho REGEDIT4 esperado");
            headerSeen = true;
            continue;
        }
        if (line.front() == '[') {
            if (line.back() != ']') Fault(fileName, lineNumber, "falta ']' no nome da chave");
            std::string_view name = line.substr(1, line.size() - 2);
            const bool deletion = !name.empty() && name.front() == '-';
            if (deletion) name.remove_prefix(1);
            const std::string folded = FoldRegistryName(Cp1252ToUtf8(name.substr(0, RootName.size())));
            if (name.size() < RootName.size() || folded != RootName ||
                (name.size() > RootName.size() && name[RootName.size()] != '\\'))
                Fault(fileName, lineNumber, "chave fora de HKEY_CURRENT_USER");
            const std::string_view subPath = name.substr(RootName.size());
            // Key names hold printable characters only.
            if (std::any_of(subPath.begin(), subPath.end(),
                            [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
                Fault(fileName, lineNumber, "caractere de controle no nome da chave");
            currentPath = NormalRegistryPath(Cp1252ToUtf8(subPath));
            if (deletion) {
                hive.DeleteKey(currentPath);
                inKey = false;
                keyDeleted = true;
            } else {
                hive.CreateKey(currentPath);
                inKey = true;
            }
            continue;
        }
        if (!inKey) Fault(fileName, lineNumber, keyDeleted ? "valor numa chave removida" : "valor fora de uma chave");

        // Value name.
        std::size_t pos = 0;
        std::string name;
        if (line.front() == '@') {
            pos = 1;
        } else if (line.front() == '"') {
            if (!ReadQuoted(line, pos, name)) Fault(fileName, lineNumber, "nome de valor sem aspas finais");
        } else {
            Fault(fileName, lineNumber, "linha não reconhecida");
        }
        while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
        if (pos >= line.size() || line[pos] != '=') Fault(fileName, lineNumber, "falta '=' depois do nome do valor");
        ++pos;
        const std::string utf8Name = Cp1252ToUtf8(name);
        std::string_view data = TrimChars(line.substr(pos));

        if (data == "-") {
            hive.DeleteValue(currentPath, utf8Name);
            continue;
        }
        TRegistryValue value;
        if (!data.empty() && data.front() == '"') {
            std::size_t quotePos = 0;
            std::string bytes;
            if (!ReadQuoted(data, quotePos, bytes)) Fault(fileName, lineNumber, "texto sem aspas finais");
            if (quotePos != data.size()) Fault(fileName, lineNumber, "texto depois das aspas finais");
            value.Type = regString;
            value.Data = std::move(bytes);
            value.Data.push_back('\0');
        } else if (data.substr(0, 6) == "dword:") {
            const std::string_view digits = data.substr(6);
            if (digits.empty() || digits.size() > 8)
                Fault(fileName, lineNumber, "dword precisa de 1 a 8 dígitos hexadecimais");
            std::uint32_t number = 0;
            for (const char c : digits) {
                const int d = HexDigit(c);
                if (d < 0) Fault(fileName, lineNumber, "dígito hexadecimal inválido no dword");
                number = number * 16 + static_cast<std::uint32_t>(d);
            }
            value = TRegistryValue::Dword(number);
        } else if (data.substr(0, 3) == "hex") {
            std::size_t colon = 3;
            value.Type = regBinary;
            if (data.size() > 3 && data[3] == '(') {
                const std::size_t close = data.find(')', 4);
                if (close == std::string_view::npos || close == 4 || close > 12)
                    Fault(fileName, lineNumber, "tipo hex(n) inválido");
                std::uint32_t type = 0;
                for (std::size_t k = 4; k < close; ++k) {
                    const int d = HexDigit(data[k]);
                    if (d < 0) Fault(fileName, lineNumber, "tipo hex(n) inválido");
                    type = type * 16 + static_cast<std::uint32_t>(d);
                }
                value.Type = type;
                colon = close + 1;
            }
            if (colon >= data.size() || data[colon] != ':') Fault(fileName, lineNumber, "falta ':' depois de hex");
            // Gather continuation lines: each but the last ends with a backslash.
            std::string joined(TrimChars(data.substr(colon + 1)));
            while (!joined.empty() && joined.back() == '\\') {
                joined.pop_back();
                if (++i >= lines.size()) Fault(fileName, lineNumber, "continuação de dados hex no fim do arquivo");
                joined += TrimChars(lines[i]);
            }
            if (!ReadHexBytes(joined, value.Data)) Fault(fileName, lineNumber, "bytes hexadecimais inválidos");
        } else {
            Fault(fileName, lineNumber, "tipo de dado não reconhecido");
        }
        hive.SetValue(currentPath, utf8Name, std::move(value));
    }
    if (!headerSeen && !TrimChars(text).empty()) Fault(fileName, 1, "cabeçalho REGEDIT4 esperado");
    return hive;
}

std::string TRegistryHive::Serialize() const {
    std::string out(Header);
    out += "\r\n\r\n";
    for (const auto& [sortKey, key] : FKeys) {
        if (key.Path.empty() && key.Values.empty()) continue;
        out += "[";
        out += RootName;
        if (!key.Path.empty()) {
            out += "\\";
            out += Utf8ToCp1252(key.Path);
        }
        out += "]\r\n";
        for (const auto& [name, value] : key.Values) {
            out += name.empty() ? std::string("@") : EscapeQuoted(Utf8ToCp1252(name));
            out += "=";
            if (value.Type == regString && QuotedFormFits(value)) {
                out += EscapeQuoted(std::string_view(value.Data).substr(0, value.Data.size() - 1));
            } else if (value.Type == regDword && value.Data.size() == 4) {
                std::uint32_t number = 0;
                for (int b = 3; b >= 0; --b)
                    number = (number << 8) | static_cast<unsigned char>(value.Data[static_cast<std::size_t>(b)]);
                char buffer[16];
                std::snprintf(buffer, sizeof buffer, "dword:%08x", number);
                out += buffer;
            } else if (value.Type == regBinary) {
                AppendHex(out, "hex:", value.Data);
            } else {
                char prefix[24];
                std::snprintf(prefix, sizeof prefix, "hex(%x):", value.Type);
                AppendHex(out, prefix, value.Data);
            }
            out += "\r\n";
        }
        out += "\r\n";
    }
    return out;
}

const TRegistryHive::TKey* TRegistryHive::FindKey(std::string_view path) const {
    const auto it = FKeys.find(PathKey(path));
    return it == FKeys.end() ? nullptr : &it->second;
}

TRegistryHive::TKey* TRegistryHive::MutableKey(std::string_view path) {
    const auto it = FKeys.find(PathKey(path));
    return it == FKeys.end() ? nullptr : &it->second;
}

bool TRegistryHive::KeyExists(std::string_view path) const {
    return NormalRegistryPath(path).empty() || FindKey(path) != nullptr;
}

bool TRegistryHive::CreateKey(std::string_view path) {
    // What the file cannot hold is refused before it can spoil the file.
    if (std::any_of(path.begin(), path.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
        throw ERegistryException("Nome de chave inválido: caractere de controle");
    const std::string normal = NormalRegistryPath(path);
    bool added = false;
    std::size_t end = 0;
    // HKEY_CURRENT_USER itself always exists; it gets an entry only when it holds values.
    while (!normal.empty()) {
        end = normal.find('\\', end);
        const std::string prefix = normal.substr(0, end);
        const auto [it, inserted] = FKeys.try_emplace(PathKey(prefix));
        if (inserted) {
            it->second.Path = prefix;
            added = true;
        }
        if (end == std::string::npos) break;
        ++end;
    }
    return added;
}

bool TRegistryHive::DeleteKey(std::string_view path) {
    const std::string key = PathKey(path);
    if (key.empty()) {
        const bool any = !FKeys.empty();
        FKeys.clear();
        return any;
    }
    const auto first = FKeys.lower_bound(key);
    auto last = first;
    while (last != FKeys.end() && (last->first == key || last->first.rfind(key + '\x01', 0) == 0)) ++last;
    const bool any = first != last;
    FKeys.erase(first, last);
    return any;
}

const TRegistryValue* TRegistryHive::FindValue(std::string_view path, std::string_view name) const {
    const TKey* key = FindKey(path);
    if (key == nullptr) return nullptr;
    for (const auto& [valueName, value] : key->Values)
        if (EqualsNoCase(valueName, name)) return &value;
    return nullptr;
}

void TRegistryHive::SetValue(std::string_view path, std::string_view name, TRegistryValue value) {
    if (name.find('\n') != std::string_view::npos) throw ERegistryException("Nome de valor inválido: quebra de linha");
    CreateKey(path);
    const std::string normal = NormalRegistryPath(path);
    TKey& key = FKeys.try_emplace(PathKey(normal), TKey{normal, {}}).first->second;
    for (auto& [valueName, existing] : key.Values) {
        if (EqualsNoCase(valueName, name)) {
            existing = std::move(value);
            return;
        }
    }
    key.Values.emplace_back(std::string(name), std::move(value));
}

bool TRegistryHive::DeleteValue(std::string_view path, std::string_view name) {
    TKey* key = MutableKey(path);
    if (key == nullptr) return false;
    const auto it = std::find_if(key->Values.begin(), key->Values.end(),
                                 [&](const auto& entry) { return EqualsNoCase(entry.first, name); });
    if (it == key->Values.end()) return false;
    key->Values.erase(it);
    if (key->Path.empty() && key->Values.empty()) FKeys.erase(PathKey(""));
    return true;
}

std::vector<std::string> TRegistryHive::SubKeyNames(std::string_view path) const {
    const std::string key = PathKey(path);
    const std::string prefix = key.empty() ? std::string() : key + '\x01';
    std::vector<std::string> names;
    for (auto it = FKeys.lower_bound(prefix); it != FKeys.end() && it->first.rfind(prefix, 0) == 0; ++it) {
        const std::string_view rest = std::string_view(it->first).substr(prefix.size());
        if (rest.empty() || rest.find('\x01') != std::string_view::npos) continue;
        const std::string& full = it->second.Path;
        const auto slash = full.rfind('\\');
        names.push_back(slash == std::string::npos ? full : full.substr(slash + 1));
    }
    return names;
}

std::vector<const TRegistryHive::TKey*> TRegistryHive::Keys() const {
    std::vector<const TKey*> keys;
    keys.reserve(FKeys.size());
    for (const auto& entry : FKeys) keys.push_back(&entry.second);
    return keys;
}

bool operator==(const TRegistryHive& a, const TRegistryHive& b) {
    if (a.FKeys.size() != b.FKeys.size()) return false;
    for (auto ia = a.FKeys.begin(), ib = b.FKeys.begin(); ia != a.FKeys.end(); ++ia, ++ib) {
        if (ia->first != ib->first || ia->second.Values.size() != ib->second.Values.size()) return false;
        for (std::size_t i = 0; i < ia->second.Values.size(); ++i)
            if (FoldRegistryName(ia->second.Values[i].first) != FoldRegistryName(ib->second.Values[i].first) ||
                ia->second.Values[i].second != ib->second.Values[i].second)
                return false;
    }
    return true;
}

} // namespace kalvo
