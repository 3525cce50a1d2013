// Reading and writing the registry editor's text form of the hive (see RegistryHive.h).
#include <cstdio>

#include "platform/app/AsciiText.h"
#include "platform/app/CodePage1252.h"
#include "platform/app/Exceptions.h"
#include "platform/app/Utf8.h"
#include "platform/registry/RegistryHive.h"

namespace kalvo {

namespace {

// Must stay in upper case, because Parse compares it with the folded text of a key line.
constexpr std::string_view RootName = "HKEY_CURRENT_USER";
constexpr std::string_view Header = "REGEDIT4";
constexpr std::string_view Version5Header = "Windows Registry Editor Version 5.00";

bool HasControl(std::string_view text) {
    // The cast matters where char is signed: bytes from 0x80 up, which accented letters use in
    // both encodings, would be negative and count as controls.
    return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

// The text types, whose data a version 5 file writes as UTF-16LE.
bool IsTextType(std::uint32_t type) { return type == regString || type == regExpandString || type == regMultiString; }

// UTF-16LE data of a version 5 file as the code page bytes the hive holds; characters the code page
// lacks become '?', as the registry's code page view gives them. An odd byte count is no text:
// those bytes stay as they are.
std::string Utf16DataToCp1252(std::string_view bytes) {
    if (bytes.size() % 2 != 0) return std::string(bytes);
    std::string utf8;
    AppendUtf16AsUtf8(utf8, bytes.size() / 2, [bytes](std::size_t i) {
        // The low byte comes first: 41 00 E9 00 gives the units 0041 and 00E9, which end as the
        // code page bytes 41 E9. Without the casts a signed E9 would fill the high byte with ones.
        return static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                     (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    });
    return Utf8ToCp1252(utf8);
}

std::string Cp1252ToUtf16Data(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        // Code page 1252 has no character above U+FFFF, so one byte always makes exactly one unit:
        // 80 (the euro sign, U+20AC) becomes AC 20, and a closing 00 becomes 00 00.
        const char32_t cp = Cp1252CodePoint(static_cast<unsigned char>(c));
        out.push_back(static_cast<char>(cp & 0xFF));
        out.push_back(static_cast<char>((cp >> 8) & 0xFF));
    }
    return out;
}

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
// the text in the file's encoding and leaves `pos` after the closing quote.
bool ReadQuoted(std::string_view line, std::size_t& pos, std::string& out) {
    // A backslash makes the next character literal, whichever it is, so an escaped quote does not
    // end the text. False means that the line ended before the closing quote; `out` may then hold
    // part of the text.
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
        // Each byte needs exactly two digits: "4b,52" gives two bytes, while "4b,5" stops here and
        // "4b,,52" fails on the second comma. Bytes read before a fault stay in `out`.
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
        // Testing single bytes is enough in UTF-8 too, where each byte of a multibyte character is
        // 0x80 or more and cannot pass for a backslash or a quote.
        if (c == '\\' || c == '"') out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

void AppendHex(std::string& out, std::string_view prefix, std::string_view bytes) {
    static constexpr char Digits[] = "0123456789abcdef";
    out += prefix;
    // The width already used on this line, value name and prefix included. With no line break in
    // `out`, rfind gives npos and the unsigned arithmetic wraps round to out.size().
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
                // After `"A"=hex:`, which takes 8 columns, each byte and its comma add 3, so the
                // line breaks after 23 bytes at column 77; a continuation line starts at 2 and
                // takes 25. A break comes only after a comma, so the backslash always has data
                // following it.
                out += "\\\r\n  ";
                column = 2;
            }
        }
    }
}

// True when a string value can be written in the quoted form and read back unchanged.
bool QuotedFormFits(const TRegistryValue& value) {
    const std::string_view data(value.Data);
    // Parse adds one zero after a quoted text, so data without a closing zero, empty data
    // included, would come back changed and has to go out as hex.
    if (data.empty() || data.back() != '\0') return false;
    const std::string_view text = data.substr(0, data.size() - 1);
    // The length 3 is given because the set begins with a zero, at which a plain literal would
    // end. A line break in the text would split the line when the file is read.
    return text.find_first_of(std::string_view("\0\r\n", 3)) == std::string_view::npos;
}

} // namespace

// Works on a local hive, so a fault leaves the caller with no half-read tree. After the header,
// key lines set `current` and the value lines that follow are stored in that node.
TRegistryHive TRegistryHive::Parse(std::string_view text, const std::string& fileName) {
    TRegistryHive hive;
    // The form from the first bytes: UTF-16LE and UTF-8 files begin with their byte-order mark.
    std::string converted;
    bool utf8 = false;
    if (text.substr(0, 2) == "\xFF\xFE") {
        text.remove_prefix(2);
        if (text.size() % 2 != 0) Fault(fileName, 1, "arquivo UTF-16 com número ímpar de bytes");
        AppendUtf16AsUtf8(converted, text.size() / 2, [text](std::size_t i) {
            return static_cast<char16_t>(static_cast<unsigned char>(text[2 * i]) |
                                         (static_cast<unsigned char>(text[2 * i + 1]) << 8));
        });
        // `text` now views `converted`, which must therefore outlive the line views made from it
        // below.
        text = converted;
        utf8 = true;
        hive.FForm = TForm::Unicode5;
    } else if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        text.remove_prefix(3);
        utf8 = true;
        hive.FForm = TForm::Utf8Version5;
    }
    // Names and texts as UTF-8, data bytes as the registry's code page view holds them.
    const auto toUtf8 = [&utf8](std::string_view s) { return utf8 ? std::string(s) : Cp1252ToUtf8(s); };
    // `utf8` is captured by reference because the header line may still set it after these helpers
    // are made; a copy would decode a version 5 file without a mark as code page 1252.
    const auto toData = [&utf8](std::string_view s) { return utf8 ? Utf8ToCp1252(s) : std::string(s); };

    // All lines are split beforehand because hex data may run on into the following ones. A last
    // line without a line break counts, and a final line break adds no empty line.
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
    std::size_t current = None;
    std::vector<std::vector<bool>> dead; // values deleted by "name"=-, removed at the end
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Fixed before `i` moves over continuation lines, so a fault in long hex data names the
        // line where the value starts.
        const std::size_t lineNumber = i + 1;
        const std::string_view line = TrimChars(lines[i]);
        if (line.empty() || line.front() == ';') continue;
        if (!headerSeen) {
            // The header must match exactly, letter case included. REGEDIT4 stands for 8-bit text
            // and is refused after a UTF-16 mark.
            if (line == Version5Header) {
                // Without a byte-order mark a version 5 file can only be UTF-8.
                if (!utf8) hive.FForm = TForm::Utf8Version5;
                utf8 = true;
            } else if (line != Header || hive.FForm == TForm::Unicode5) {
                Fault(fileName, lineNumber, "cabeçalho REGEDIT4 ou \"Windows Registry Editor Version 5.00\" esperado");
            }
            headerSeen = true;
            continue;
        }
        if (line.front() == '[') {
            if (line.back() != ']') Fault(fileName, lineNumber, "falta ']' no nome da chave");
            std::string_view name = line.substr(1, line.size() - 2);
            const bool deletion = !name.empty() && name.front() == '-';
            if (deletion) name.remove_prefix(1);
            // Only as many bytes as the root name has are folded, so [hkey_current_user\KRV] is
            // accepted. The next byte, if there is one, must be a backslash, which keeps out a
            // longer name such as HKEY_CURRENT_USERS.
            const std::string folded = FoldRegistryName(toUtf8(name.substr(0, RootName.size())));
            if (name.size() < RootName.size() || folded != RootName ||
                (name.size() > RootName.size() && name[RootName.size()] != '\\'))
                Fault(fileName, lineNumber, "chave fora de HKEY_CURRENT_USER");
            // Still begins with the backslash, which the path walk drops as an empty component.
            // When nothing follows the root name, the path is empty and the key is the root.
            const std::string_view subPath = name.substr(RootName.size());
            // Key names hold printable characters only.
            if (HasControl(subPath)) Fault(fileName, lineNumber, "caractere de controle no nome da chave");
            const std::string path = toUtf8(subPath);
            if (deletion) {
                hive.DeleteKey(path);
                // No key is open after a deletion, so a value line that follows is refused instead
                // of landing in an unreachable node.
                current = None;
                keyDeleted = true;
            } else {
                bool added = false;
                // Only the named key is listed. Parents made on the way stay unlisted, so writing
                // the file back adds no lines for them.
                current = hive.MakeNode(path, false, added);
            }
            continue;
        }
        if (current == None)
            Fault(fileName, lineNumber, keyDeleted ? "valor numa chave removida" : "valor fora de uma chave");

        // Value name.
        std::size_t pos = 0;
        std::string name;
        if (line.front() == '@') {
            // The name stays empty, which is how the unnamed value is held.
            pos = 1;
        } else if (line.front() == '"') {
            if (!ReadQuoted(line, pos, name)) Fault(fileName, lineNumber, "nome de valor sem aspas finais");
        } else {
            Fault(fileName, lineNumber, "linha não reconhecida");
        }
        while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
        if (pos >= line.size() || line[pos] != '=') Fault(fileName, lineNumber, "falta '=' depois do nome do valor");
        ++pos;
        std::string utf8Name = toUtf8(name);
        if (utf8Name.find('\n') != std::string::npos) Fault(fileName, lineNumber, "quebra de linha no nome do valor");
        std::string_view data = TrimChars(line.substr(pos));

        if (data == "-") {
            // The list is not compacted here, so a file with many deletions does not rebuild the
            // key's index for each one.
            hive.RemoveValue(current, utf8Name, &dead);
            continue;
        }
        TRegistryValue value;
        if (!data.empty() && data.front() == '"') {
            std::size_t quotePos = 0;
            std::string bytes;
            if (!ReadQuoted(data, quotePos, bytes)) Fault(fileName, lineNumber, "texto sem aspas finais");
            if (quotePos != data.size()) Fault(fileName, lineNumber, "texto depois das aspas finais");
            value.Type = regString;
            value.Data = toData(bytes);
            // Registry text includes its closing zero, which the quoted form leaves out: "ab" is
            // held as 61 62 00.
            value.Data.push_back('\0');
        } else if (data.substr(0, 6) == "dword:") {
            const std::string_view digits = data.substr(6);
            // Eight digits fill 32 bits, so the sum below cannot overflow. "1f" gives 1 * 16 + 15
            // = 31.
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
                // The digits start at 4, so a bracket found at 4 means no type at all and one
                // beyond 12 means more than eight digits. In "hex(7):" the bracket is at 5 and the
                // colon at 6.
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
            // "41,42,\" followed by "43" joins to "41,42,43". Advancing `i` also keeps the outer
            // loop from reading the continuation lines as values.
            while (!joined.empty() && joined.back() == '\\') {
                joined.pop_back();
                if (++i >= lines.size()) Fault(fileName, lineNumber, "continuação de dados hex no fim do arquivo");
                joined += TrimChars(lines[i]);
            }
            if (!ReadHexBytes(joined, value.Data)) Fault(fileName, lineNumber, "bytes hexadecimais inválidos");
            // Done only on the joined data, since a line may break between the two bytes of one
            // unit.
            if (utf8 && IsTextType(value.Type)) value.Data = Utf16DataToCp1252(value.Data);
        } else {
            Fault(fileName, lineNumber, "tipo de dado não reconhecido");
        }
        // When a name comes twice, the later data wins in the place of the earlier value.
        hive.PutValue(current, std::move(utf8Name), std::move(value));
    }
    // An empty file is an empty hive. Comment lines are skipped before the header is looked for,
    // so a file of nothing else ends up here and is refused.
    if (!headerSeen && !TrimChars(text).empty()) Fault(fileName, 1, "cabeçalho REGEDIT4 esperado");
    for (std::size_t node = 0; node < dead.size(); ++node)
        if (!dead[node].empty()) hive.CompactValues(node, &dead[node]);
    return hive;
}

std::string TRegistryHive::Serialize() const {
    const bool version5 = FForm != TForm::Regedit4;
    // Built in the file's 8-bit encoding (code page 1252, or UTF-8 for version 5) and converted to
    // UTF-16 at the end for the Unicode form.
    const auto fromUtf8 = [version5](std::string_view s) { return version5 ? std::string(s) : Utf8ToCp1252(s); };
    // Names are held as UTF-8 and data as code page bytes, so each form converts just one of the
    // two: names for REGEDIT4, text data for version 5.
    const auto fromData = [version5](std::string_view s) { return version5 ? Cp1252ToUtf8(s) : std::string(s); };
    std::string out(version5 ? Version5Header : Header);
    out += "\r\n\r\n";
    // Pre-order over the tree with the path built as it goes; a key without values that has
    // subkeys is implied by them and gets its own line only when it was listed.
    struct TFrame {
        std::size_t Node;
        std::map<std::string, std::size_t>::const_iterator Next;
        std::size_t PathLength;
    };
    std::string path;
    const auto writeKey = [&](const TNode& node) {
        out += "[";
        out += RootName;
        if (!path.empty()) {
            out += "\\";
            out += fromUtf8(path);
        }
        out += "]\r\n";
        for (const auto& [name, value] : node.Key.Values) {
            out += name.empty() ? std::string("@") : EscapeQuoted(fromUtf8(name));
            out += "=";
            if (value.Type == regString && QuotedFormFits(value)) {
                out += EscapeQuoted(fromData(std::string_view(value.Data).substr(0, value.Data.size() - 1)));
            } else if (value.Type == regDword && value.Data.size() == 4) {
                // The data is little-endian, so the loop starts from the last byte: 1f 00 00 00 is
                // written as dword:0000001f. A dword of another size falls through to hex(n),
                // which keeps its bytes.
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
                // Also takes strings the quoted form cannot hold. In version 5 their bytes are
                // widened to UTF-16, which Parse narrows again.
                AppendHex(out, prefix, version5 && IsTextType(value.Type) ? Cp1252ToUtf16Data(value.Data) : value.Data);
            }
            out += "\r\n";
        }
        out += "\r\n";
    };
    // A root without values needs no line, because Parse starts with that node in place.
    if (!FNodes[0].Key.Values.empty()) writeKey(FNodes[0]);
    std::vector<TFrame> frames{{0, FNodes[0].Children.begin(), 0}};
    while (!frames.empty()) {
        TFrame& top = frames.back();
        if (top.Next == FNodes[top.Node].Children.end()) {
            path.resize(top.PathLength);
            frames.pop_back();
            continue;
        }
        const std::size_t child = (top.Next++)->second;
        const std::size_t before = path.size();
        if (!path.empty()) path.push_back('\\');
        path += FNodes[child].Key.Name;
        const TNode& node = FNodes[child];
        // If only KRV\Config was read from a file, KRV gets no line, while Config, having no
        // subkeys, does. A key made by CreateKey is listed with its parents, so each of them gets
        // one.
        if (!node.Key.Values.empty() || node.Children.empty() || node.Listed) writeKey(node);
        frames.push_back({child, node.Children.begin(), before});
    }
    // The UTF-8 form goes out without a byte-order mark; Parse knows it again by its header.
    if (FForm != TForm::Unicode5) return out;
    std::string wide = "\xFF\xFE";
    // Enough for any content, since UTF-8 never has fewer bytes than the same text has UTF-16
    // units.
    wide.reserve(2 + out.size() * 2);
    Utf8ToUtf16Units(out, [&wide](char16_t unit) {
        wide.push_back(static_cast<char>(unit & 0xFF));
        wide.push_back(static_cast<char>(unit >> 8));
    });
    return wide;
}

} // namespace kalvo
