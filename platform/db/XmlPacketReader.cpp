// Reading the XML form of a data packet. pugixml builds the tree with every optional pass switched
// off (no entity, end-of-line or whitespace conversion): values are decoded here, because in the
// platform's default form a numeric entity is a code page 1252 byte, not a Unicode code point.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <optional>
#include <pugixml.hpp>
#include <string>
#include <utility>

#include "platform/app/CodePage1252.h"
#include "platform/app/Exceptions.h"
#include "platform/db/DataPacket.h"
#include "platform/db/DbText.h"
#include "platform/db/Decimal.h"
#include "platform/db/PacketCells.h"
#include "platform/db/PacketCommon.h"
#include "platform/db/PacketNumbers.h"
#include "platform/db/XmlRowScan.h"

namespace kalvo {

namespace {

using packet::RaiseBadPacket;

// The encoding named by the XML declaration, or empty when there is no declaration or no encoding.
std::string DeclaredEncoding(std::string_view text) {
    // The test needs the declaration at the very start of the text, so Prepare strips a byte order
    // mark and leading whitespace before it calls this.
    if (text.substr(0, 5) != "<?xml") return {};
    const std::size_t end = text.find("?>");
    if (end == std::string_view::npos) return {};
    const std::string_view decl = text.substr(0, end);
    std::size_t pos = decl.find("encoding");
    if (pos == std::string_view::npos) return {};
    // Steps over the eight letters of "encoding"; the loop below then passes the equals sign and
    // blanks up to the opening quote.
    pos += 8;
    while (pos < decl.size() && (decl[pos] == ' ' || decl[pos] == '=' || decl[pos] == '\t')) ++pos;
    if (pos >= decl.size() || (decl[pos] != '"' && decl[pos] != '\'')) return {};
    // Keeps the opening quote and moves to the first character of the value. The closing quote
    // must be the same kind, as XML allows both.
    const char quote = decl[pos++];
    const std::size_t close = decl.find(quote, pos);
    if (close == std::string_view::npos) return {};
    return std::string(decl.substr(pos, close - pos));
}

// Other writers spell element and attribute names in other cases; the first match wins.
pugi::xml_attribute Attribute(const pugi::xml_node& node, const char* name) {
    // An exact match is tried over the whole attribute list first, so an attribute spelled in
    // another case earlier in the element cannot hide it.
    const pugi::xml_attribute exact = node.attribute(name);
    if (exact) return exact;
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute())
        if (dbtext::SameText(a.name(), name)) return a;
    return {};
}

// Gives an empty node when nothing matches. pugixml answers calls on an empty node with further
// empty nodes, so Child(Child(root, "METADATA"), "FIELDS") needs no test in between.
pugi::xml_node Child(const pugi::xml_node& node, const char* name) {
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
        if (dbtext::SameText(c.name(), name)) return c;
    return {};
}

// The exact comparison settles the usual spelling before the case-insensitive one is tried. An
// empty node has the name "", so it matches no element asked for here.
bool IsElement(const pugi::xml_node& node, const char* name) {
    return std::strcmp(node.name(), name) == 0 || dbtext::SameText(node.name(), name);
}

// Turns one packet into a table. The constructor brings the text to UTF-8 in FText; Read then
// tries the row scan and falls back to a full parse. Both ways use ReadHead, ReadParams,
// StoreValue and EndRow, and finish with ApplyChangeLog. FText may point into the caller's text,
// which must therefore outlive the reader.
class TXmlPacketReader {
public:
    explicit TXmlPacketReader(std::string_view xml) { Prepare(xml); }

    TDataTable Read() {
        // Packets in the plain form have their rows read straight from the text; a packet in any
        // other form (comments, other elements, odd spellings) is parsed whole.
        const std::size_t rowsAt = xmlrows::FindRowData(FText);
        // An empty result from ReadPlain means "not in the plain form", not "bad": a packet with a
        // wrong value raises from there and does not reach ReadWhole.
        if (rowsAt != std::string_view::npos) {
            std::optional<TDataTable> table = ReadPlain(rowsAt);
            if (table) return std::move(*table);
        }
        return ReadWhole();
    }

private:
    // Parses the complete text into a tree. It builds a new table and log, so nothing stored by an
    // abandoned ReadPlain is carried over.
    TDataTable ReadWhole() {
        pugi::xml_document doc;
        const pugi::xml_parse_result result =
            doc.load_buffer(FText.data(), FText.size(), pugi::parse_minimal, pugi::encoding_utf8);
        // The offset counts bytes of FText, that is, after conversion to UTF-8 and without the
        // byte order mark and leading whitespace, so it can differ from the position in the
        // caller's text.
        if (!result)
            RaiseBadPacket(std::string("XML malformado (") + result.description() + ") na posição " +
                           std::to_string(result.offset));
        const pugi::xml_node root = doc.document_element();
        // Must come before ReadRows: besides making the table it fills FRowNames and FWideMemo,
        // which the rows are matched and decoded with.
        TDataTable table = ReadHead(root);
        packet::TRecordLog log;
        // PARAMS and ROWDATA may be missing: an empty node has no attributes or children, so the
        // result is a table without properties or without rows.
        ReadParams(Child(Child(root, "METADATA"), "PARAMS"), table.MutableProperties(), log);
        ReadRows(Child(root, "ROWDATA"), table, log);
        // Runs after the last row is stored, because the log refers to rows by their position in
        // the table and holds one status for each row read.
        packet::ApplyChangeLog(table, log);
        return table;
    }

    // Both ways of reading start here. A missing document element arrives as an empty node and
    // fails the first test. The table gets its columns but no rows.
    TDataTable ReadHead(const pugi::xml_node& root) {
        if (!IsElement(root, "DATAPACKET")) RaiseBadPacket("elemento DATAPACKET ausente");
        const pugi::xml_node fields = Child(Child(root, "METADATA"), "FIELDS");
        if (!fields) RaiseBadPacket("METADATA/FIELDS ausente");
        return TDataTable(ReadFields(fields));
    }

    // The head (declaration, root and METADATA) goes through the parser closed by the root's end
    // tag; the rows are scanned. Nothing when the packet is not in the plain form.
    std::optional<TDataTable> ReadPlain(std::size_t rowsAt) {
        const std::string_view head = FText.substr(0, rowsAt);
        // "<!" opens a comment, a CDATA section or a DOCTYPE. The search for "<?" starts at 1 so
        // that the XML declaration at position 0 is let through, while a later processing
        // instruction sends the packet to the full parse.
        if (head.find("<!") != std::string_view::npos || head.find("<?", 1) != std::string_view::npos) return {};
        // The head is parsed twice. The first pass meets the end of the text with the root still
        // open, which pugixml reports as a mismatched end element while keeping the tree so far;
        // that tree gives the root's name. The second pass has the end tag added, for example
        // "</DATAPACKET>", and must succeed.
        std::string closed(head);
        pugi::xml_document doc;
        pugi::xml_parse_result result =
            doc.load_buffer(closed.data(), closed.size(), pugi::parse_minimal, pugi::encoding_utf8);
        if (result.status != pugi::status_end_element_mismatch || !doc.document_element()) return {};
        // Copied into a string because doc.reset() below frees the tree the name lives in. It is
        // also handed to the scanner further down.
        const std::string rootName = doc.document_element().name();
        closed += "</" + rootName + ">";
        doc.reset();
        result = doc.load_buffer(closed.data(), closed.size(), pugi::parse_minimal, pugi::encoding_utf8);
        // Fails when more than the root was still open at rowsAt, such as an unclosed METADATA,
        // since the added tag then closes the wrong element.
        if (!result) return {};
        const pugi::xml_node root = doc.document_element();
        // A ROWDATA already inside the head means that rowsAt belongs to a later one, so the
        // choice is left to the full parse.
        if (Child(root, "ROWDATA")) return {};
        // Errors in the field definitions raise from here directly. If the scan gives up later,
        // ReadWhole calls ReadHead again, which replaces FRowNames and FWideMemo.
        TDataTable table = ReadHead(root);
        packet::TRecordLog log;
        ReadParams(Child(Child(root, "METADATA"), "PARAMS"), table.MutableProperties(), log);
        const std::size_t estimated = EstimatedRows(rowsAt);
        PrepareRows(table, estimated);
        // One byte for each column, set when the current row has a value for it. EndRow uses it to
        // tell which fields a modification left out.
        std::vector<std::uint8_t> given(table.FieldCount());
        // row is the index of the current row, line the number of rows begun, and so also the
        // row's number counted from 1 in messages. expected is the column whose name should come
        // next.
        std::size_t row = 0, line = 0, expected = 0;
        int state = 0;
        const bool plain = xmlrows::Scan(
            FText, rowsAt, rootName,
            [&] {
                row = line++;
                // True when the rows added so far are used up, including at the first row, when
                // the table has none.
                if (row == table.RowCount()) {
                    // Reached once, when the first batch is full and a further row begins, so a
                    // packet that fits in one batch does without it.
                    if (row == packet::RowBatch) table.ReserveTexts(row, estimated, FText.size());
                    AddRowChunk(table);
                }
                // State, marks and expected column belong to one row; left over from the previous
                // row, they would give this one a false status or hide fields it does not carry.
                std::fill(given.begin(), given.end(), 0);
                state = 0;
                expected = 0;
            },
            [&]() -> std::string_view {
                // Tells the scanner which name to try first. When it reports the attribute as
                // hinted, the column is taken to be expected and no name is looked up. After the
                // last column there is nothing to suggest.
                return expected < FRowNames.size() ? FRowNames[expected] : std::string_view();
            },
            [&](std::string_view name, std::string_view value, bool hinted) {
                // Tested before the column lookup, so an attribute of this name is taken as the
                // row's state even when it was hinted. The first letter spares other names the
                // full comparison.
                if ((name[0] == 'R' || name[0] == 'r') && dbtext::SameText(name, "RowState")) {
                    state = RowStateValue(value);
                    return;
                }
                const int col = hinted ? static_cast<int>(expected) : ColumnOf(name, expected);
                if (col < 0)
                    RaiseBadPacket("atributo '" + std::string(name) + "' sem campo na linha " + std::to_string(line));
                // Follows the column found, not the number of attributes. With fields ID, NAME and
                // CITY, a row without NAME has expected 1 after ID; CITY is then looked up as
                // column 2, and expected becomes 3.
                expected = static_cast<std::size_t>(col) + 1;
                given[static_cast<std::size_t>(col)] = 1;
                StoreValue(table, row, static_cast<std::size_t>(col), value.data(), value.size(), line);
            },
            [&] { EndRow(log, row, state, given); });
        // The scanner met something outside the plain form. The table filled so far is dropped and
        // Read starts over with ReadWhole.
        if (!plain) return {};
        // Cuts the unused rest of the last batch. It comes before ApplyChangeLog, so that the
        // table has as many rows as the log has statuses.
        table.Truncate(line);
        packet::ApplyChangeLog(table, log);
        return table;
    }

    // Must run before the first StoreValue, which indexes FKinds and FMemo by column. Both are
    // cleared first, because a packet that falls back from ReadPlain comes through here twice.
    void PrepareRows(TDataTable& table, std::size_t rows) {
        table.Reserve(rows);
        FKinds.clear();
        FMemo.clear();
        for (const TFieldDef& def : table.Fields()) {
            FKinds.push_back(StorageKindOf(def.DataType));
            FMemo.push_back(def.DataType == TFieldType::ftMemo || def.DataType == TFieldType::ftFmtMemo);
        }
    }

    // The rows of a plain packet, judged from the length of the first: the columns are reserved for
    // them once, and grow as vectors do when the guess falls short.
    std::size_t EstimatedRows(std::size_t rowsAt) const {
        // The 8 is the length of "<ROWDATA", whose first letters would otherwise be found as a
        // row.
        const std::size_t first = FText.find("<ROW", rowsAt + 8);
        if (first == std::string_view::npos) return 0;
        const std::size_t second = FText.find("<ROW", first + 4);
        if (second == std::string_view::npos) return 1;
        // Divides the text from the first row onwards by the length of that row. The divisor is at
        // least 4, because the second search starts that far on.
        const std::size_t rows = (FText.size() - first) / (second - first);
        // Adds an eighth and 16 more as a margin: 1,000,000 bytes with a first row of 100 give
        // 10,000 rows, and 11,266 are reserved.
        return rows + rows / 8 + 16;
    }

    // Rows are added in batches and filled in place; the rows not used are cut off at the end.
    void AddRowChunk(TDataTable& table) {
        table.AddRows(packet::RowBatch);
        // The cells are fetched again after each batch, because they reach into the columns'
        // storage and adding rows may move it.
        FCells = packet::CellsOf(table);
    }

    // Called once for each row, in order, so that Status[row] belongs to that row. For a
    // modification it also lists the columns without a value: if row 5 of a three-column table
    // gives column 1 alone, (5,0) and (5,2) are added to Unchanged.
    static void EndRow(packet::TRecordLog& log, std::size_t row, int state, const std::vector<std::uint8_t>& given) {
        log.Status.push_back(static_cast<std::uint8_t>(state));
        if (state & packet::RowStateModified)
            for (std::size_t col = 0; col < given.size(); ++col)
                if (!given[col]) log.Unchanged.emplace_back(row, col);
    }

    // The text being read, in UTF-8: a view of either the caller's text or FConverted. It is set
    // again after each assignment to FConverted, since that can move the buffer.
    std::string_view FText;
    std::string FConverted;
    bool FCodePageEntities = true; // the default form: &#NNN; below 256 is a code page 1252 byte
    // Decode builds its result here when there is something to replace, so a decoded view lasts
    // until the next call of Decode.
    std::string FScratch;
    // The attribute name of each field in a row, in column order; ColumnOf turns a position in
    // this list into a column index.
    std::vector<std::string> FRowNames;
    std::vector<bool> FWideMemo;      // memo columns whose bytes are UTF-16LE (SUBTYPE WideText)
    std::vector<TStorageKind> FKinds; // of each column, looked up once
    std::vector<bool> FMemo;          // memo columns, whose values are base64
    std::vector<packet::TCells> FCells;

    // Settles the encoding in a fixed order: a UTF-16 mark, a UTF-8 mark, the declaration, and
    // last the bytes themselves. FCodePageEntities stays true just for a text with neither a mark
    // nor a named encoding.
    void Prepare(std::string_view xml) {
        if (xml.substr(0, 2) == "\xFF\xFE" || xml.substr(0, 2) == "\xFE\xFF") {
            // UTF-16 with its byte order mark: converted whole, the declaration then says nothing new.
            std::string le(xml.substr(2));
            // FE FF marks big-endian text, so the bytes of each pair change places before the
            // little-endian conversion. The loop bound keeps an odd last byte from being paired
            // with one past the end.
            if (xml[0] == '\xFE')
                for (std::size_t i = 0; i + 1 < le.size(); i += 2) std::swap(le[i], le[i + 1]);
            FConverted = packet::Utf16LeToUtf8(reinterpret_cast<const std::uint8_t*>(le.data()), le.size());
            FText = FConverted;
            FCodePageEntities = false;
            return;
        }
        // The mark is dropped and the declaration is still read below, so an encoding named there
        // goes through the same choices as without a mark.
        if (xml.substr(0, 3) == "\xEF\xBB\xBF") {
            xml.remove_prefix(3);
            FCodePageEntities = false;
        }
        // DeclaredEncoding looks for "<?xml" at the first character, and ReadPlain accepts a
        // declaration at position 0 alone.
        while (!xml.empty() &&
               (xml.front() == ' ' || xml.front() == '\t' || xml.front() == '\r' || xml.front() == '\n'))
            xml.remove_prefix(1);
        const std::string encoding = DeclaredEncoding(xml);
        FText = xml;
        if (!encoding.empty()) {
            // A named encoding makes character references plain Unicode numbers. This matches the
            // writer, which names an encoding in its UTF-8 form and leaves it out in the default
            // form.
            FCodePageEntities = false;
            if (dbtext::SameText(encoding, "UTF-8") || dbtext::SameText(encoding, "UTF8")) return;
            // ISO-8859-1 is read as 1252, as Windows does: the two agree except in 0x80..0x9F,
            // where Latin-1 has only control characters no packet holds.
            if (dbtext::SameText(encoding, "windows-1252") || dbtext::SameText(encoding, "cp1252") ||
                dbtext::SameText(encoding, "ISO-8859-1") || dbtext::SameText(encoding, "latin1") ||
                dbtext::SameText(encoding, "us-ascii")) {
                FConverted = Cp1252ToUtf8(xml);
                FText = FConverted;
                return;
            }
            RaiseBadPacket("codificação não suportada: " + encoding);
        }
        // Without a declaration the platform escapes every non-ASCII character; raw bytes that are not
        // UTF-8 can only be code page text from a writer that skipped the escapes.
        if (!packet::IsAscii(xml) && !IsValidUtf8(xml)) {
            FConverted = Cp1252ToUtf8(xml);
            FText = FConverted;
        }
    }

    // Decodes the five named entities and numeric character references. &#0; is accepted although XML
    // forbids it: a string value may hold a zero byte, and the writer can only write it so.
    std::string_view Decode(const char* text, std::size_t size) {
        const void* amp = std::memchr(text, '&', size);
        // The common case: without an ampersand the result is a view of the input and nothing is
        // copied.
        if (amp == nullptr) return {text, size};
        // Copies what stands before the first ampersand, and the loop starts at that ampersand.
        FScratch.assign(text, static_cast<const char*>(amp));
        std::size_t i = static_cast<std::size_t>(static_cast<const char*>(amp) - text);
        while (i < size) {
            const char c = text[i];
            if (c != '&') {
                FScratch.push_back(c);
                ++i;
                continue;
            }
            // The search for the semicolon covers 12 characters counted from the ampersand. The
            // longest plain forms, "&#x10FFFF;" and "&#1114111;", take 10, and a stray ampersand
            // does not pair with a semicolon far along the text.
            const char* semi =
                static_cast<const char*>(std::memchr(text + i, ';', std::min<std::size_t>(size - i, 12)));
            if (semi == nullptr) RaiseBadPacket("entidade XML sem ';'");
            const std::string_view name(text + i + 1, static_cast<std::size_t>(semi - (text + i + 1)));
            // Moves past the semicolon before the replacement is added, so a decoded ampersand is
            // not examined again: "&amp;lt;" gives "&lt;", not "<".
            i = static_cast<std::size_t>(semi - text) + 1;
            if (name == "amp")
                FScratch.push_back('&');
            else if (name == "lt")
                FScratch.push_back('<');
            else if (name == "gt")
                FScratch.push_back('>');
            else if (name == "quot")
                FScratch.push_back('"');
            else if (name == "apos")
                FScratch.push_back('\'');
            else if (name.size() >= 2 && name[0] == '#')
                AppendCharRef(name.substr(1));
            else
                RaiseBadPacket("entidade XML desconhecida: &" + std::string(name) + ";");
        }
        return FScratch;
    }

    // Takes the part after "&#", which Decode guarantees is not empty. In the default form "128"
    // is the code page byte 0x80 and becomes U+20AC, the euro sign; with a named encoding it stays
    // U+0080. "8364" gives the euro sign in both, being above 255.
    void AppendCharRef(std::string_view digits) {
        int base = 10;
        if (digits[0] == 'x' || digits[0] == 'X') {
            base = 16;
            digits.remove_prefix(1);
        }
        std::uint32_t cp = 0;
        // from_chars takes no sign here and stops at the first character that is not a digit, so
        // the comparison of end with the end of the text refuses "12a". A lone "x" leaves no
        // digits and is an error too.
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), cp, base);
        if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty() || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            RaiseBadPacket("referência de caractere inválida: &#" + std::string(digits) + ";");
        if (FCodePageEntities && cp < 0x100) cp = Cp1252CodePoint(static_cast<std::uint8_t>(cp));
        AppendUtf8(FScratch, cp);
    }

    // PARAMS attributes are the dataset's properties: the change log is applied to the rows, the
    // others are kept as texts for the writers.
    void ReadParams(const pugi::xml_node& params, TPacketProperties& properties, packet::TRecordLog& log) {
        for (pugi::xml_attribute a = params.first_attribute(); a; a = a.next_attribute()) {
            const char* value = a.value();
            // Copied out of Decode's view, since rest walks through the text while the numbers are
            // read and the property keeps it under its own name.
            const std::string text(Decode(value, std::strlen(value)));
            if (dbtext::SameText(a.name(), packet::ChangeLogName)) {
                // Set even when the attribute is empty, so a log without entries can be told from
                // a packet without a log.
                log.HasChangeLog = true;
                std::string_view rest = text;
                while (true) {
                    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t' || rest.front() == '\r' ||
                                             rest.front() == '\n'))
                        rest.remove_prefix(1);
                    if (rest.empty()) break;
                    std::int64_t n = 0;
                    const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), n);
                    // A number must end at whitespace or at the end of the text: "1 0 4" gives 1,
                    // 0 and 4, while "12x" raises instead of being read as 12.
                    if (ec != std::errc() || (end != rest.data() + rest.size() && *end != ' ' && *end != '\t' &&
                                              *end != '\r' && *end != '\n'))
                        RaiseBadPacket("CHANGE_LOG inválido '" + text.substr(0, 64) + "'");
                    log.ChangeLog.push_back(n);
                    rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
                }
                continue;
            }
            properties.push_back(packet::TextProperty(a.name(), text));
        }
    }

    // Builds the definitions in document order and, with them, FRowNames and FWideMemo. The three
    // share one index, the column number, so an element skipped in one pass must be skipped in the
    // other.
    TFieldDefs ReadFields(const pugi::xml_node& fields) {
        TFieldDefs defs;
        for (pugi::xml_node f = fields.first_child(); f; f = f.next_sibling()) {
            if (!IsElement(f, "FIELD")) continue;
            TFieldDef def;
            const pugi::xml_attribute name = Attribute(f, "attrname");
            if (!name) RaiseBadPacket("FIELD sem attrname");
            const char* nameText = name.value();
            def.Name = std::string(Decode(nameText, std::strlen(nameText)));
            // A missing attribute reads as an empty text in pugixml, so a FIELD without SUBTYPE
            // needs no case of its own.
            const std::string_view fieldType = Attribute(f, "fieldtype").value();
            const std::string_view subType = Attribute(f, "SUBTYPE").value();
            if (!packet::FieldTypeFromXml(fieldType, subType, def.DataType))
                RaiseBadPacket("tipo de campo não suportado '" + std::string(fieldType) + "' no campo '" + def.Name +
                               "'");
            // Zero when WIDTH is missing. It is checked for every field, though just the text and
            // byte types below use it.
            const int width = NonNegativeAttribute(f, "WIDTH", def.Name);
            switch (def.DataType) {
            case TFieldType::ftString:
            case TFieldType::ftFixedChar:
            case TFieldType::ftGuid: def.Size = width; break;
            case TFieldType::ftWideString: def.Size = width / 2; break; // WIDTH counts bytes of UTF-16
            case TFieldType::ftBCD:
            case TFieldType::ftFMTBcd:
                // Without DECIMALS, the 4 of the platform's BCD fields (other writers leave it out).
                def.Size = Attribute(f, "DECIMALS") ? NonNegativeAttribute(f, "DECIMALS", def.Name) : 4;
                break;
            case TFieldType::ftBytes:
            case TFieldType::ftVarBytes: def.Size = width; break;
            default: break;
            }
            def.Required = dbtext::SameText(Attribute(f, "required").value(), "true");
            defs.push_back(std::move(def));
        }
        if (defs.empty()) RaiseBadPacket("nenhum campo definido");
        // The rows may carry a field under another name than attrname. The writer gets its names
        // from the same function, so both sides agree on them.
        FRowNames = packet::RowAttributeNames(defs);
        FWideMemo.clear();
        // Goes over the same FIELD elements again, with the same test as above, so that the flags
        // line up with defs.
        for (pugi::xml_node f = fields.first_child(); f; f = f.next_sibling())
            if (IsElement(f, "FIELD"))
                FWideMemo.push_back(dbtext::SameText(Attribute(f, "SUBTYPE").value(), "WideText"));
        return defs;
    }

    // A missing attribute counts as 0, but one that is present must be a whole number from 0 up:
    // "", "-1" and "12px" raise and name the field.
    static int NonNegativeAttribute(const pugi::xml_node& f, const char* attr, const std::string& field) {
        const pugi::xml_attribute a = Attribute(f, attr);
        if (!a) return 0;
        const std::string_view text = a.value();
        int v = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
        if (ec != std::errc() || end != text.data() + text.size() || v < 0)
            RaiseBadPacket(std::string(attr) + " inválido '" + std::string(text) + "' no campo '" + field + "'");
        return v;
    }

    // Names are short: a loop beats a call to memcmp.
    static bool SameBytes(std::string_view a, std::string_view b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (a[i] != b[i]) return false;
        return true;
    }

    // Rows name their fields in field order, so the next field's name is tried first.
    int ColumnOf(std::string_view name, std::size_t expected) const {
        if (expected < FRowNames.size() && SameBytes(FRowNames[expected], name)) return static_cast<int>(expected);
        // Fields whose names differ in case only ("A" and "a") each have their own attribute.
        for (std::size_t i = 0; i < FRowNames.size(); ++i)
            if (SameBytes(FRowNames[i], name)) return static_cast<int>(i);
        // Reached when no name matches exactly. Among names that differ in case alone the first
        // field wins, and -1 leaves the error to the caller, which knows the row number.
        for (std::size_t i = 0; i < FRowNames.size(); ++i)
            if (dbtext::SameText(FRowNames[i], name)) return static_cast<int>(i);
        return -1;
    }

    // Used on the names in the tree, which end in a zero byte, so name[0] can be read even for an
    // empty name.
    static bool IsRowState(const char* name) {
        return (name[0] == 'R' || name[0] == 'r') &&
               (std::strcmp(name, "RowState") == 0 || dbtext::SameText(name, "RowState"));
    }

    // The whole text must be a number: an empty value or one with blanks around it raises.
    static int RowStateValue(std::string_view text) {
        int v = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
        if (ec != std::errc() || end != text.data() + text.size())
            RaiseBadPacket("RowState inválido '" + std::string(text) + "'");
        return v;
    }

    // The counterpart of the scan in ReadPlain, working on the tree: the same marks, expected
    // column and EndRow, but the table gets its rows in one step.
    void ReadRows(const pugi::xml_node& rowData, TDataTable& table, packet::TRecordLog& log) {
        std::size_t count = 0;
        // Counts children of whatever name, so count is an upper limit for the ROW elements;
        // Truncate at the end removes the surplus.
        for (pugi::xml_node r = rowData.first_child(); r; r = r.next_sibling()) ++count;
        PrepareRows(table, count);
        table.AddRows(count);
        // Taken after AddRows, since the cells must refer to the columns at their final length; no
        // rows are added after this.
        FCells = packet::CellsOf(table);
        log.Status.reserve(count);
        std::vector<std::uint8_t> given(table.FieldCount());
        std::size_t line = 0;
        for (pugi::xml_node r = rowData.first_child(); r; r = r.next_sibling()) {
            if (!IsElement(r, "ROW")) continue;
            // Every row is kept here, deleted ones too; ApplyChangeLog then leaves the rows as they
            // stand now. A modification carries only the fields it changes.
            const std::size_t row = line++;
            std::fill(given.begin(), given.end(), 0);
            int state = 0;
            std::size_t expected = 0;
            for (pugi::xml_attribute a = r.first_attribute(); a; a = a.next_attribute()) {
                const char* name = a.name();
                if (IsRowState(name)) {
                    state = RowStateValue(a.value());
                    continue;
                }
                const int col = ColumnOf(name, expected);
                if (col < 0)
                    RaiseBadPacket("atributo '" + std::string(name) + "' sem campo na linha " + std::to_string(line));
                expected = static_cast<std::size_t>(col) + 1;
                given[static_cast<std::size_t>(col)] = 1;
                // strlen is enough even for a text that holds a zero byte: in the tree it still
                // stands as "&#0;", and Decode turns it into the byte later.
                const char* value = a.value();
                StoreValue(table, row, static_cast<std::size_t>(col), value, std::strlen(value), line);
            }
            EndRow(log, row, state, given);
        }
        table.Truncate(line);
    }

    // Quotes at most 64 bytes of the value, so a long text does not fill the message. line counts
    // from 1.
    [[noreturn]] static void RaiseBadValue(const TDataTable& table, std::size_t col, std::string_view text,
                                           std::size_t line) {
        RaiseBadPacket("valor inválido '" + std::string(text.substr(0, 64)) + "' para o campo '" +
                       table.Fields()[col].Name + "' na linha " + std::to_string(line));
    }

    // Smallint and word fields hold 16 bits, although the dataset keeps them in 32.
    static bool FitsField(TFieldType type, std::int32_t v) {
        if (type == TFieldType::ftSmallint) return v >= -32768 && v <= 32767;
        if (type == TFieldType::ftWord) return v >= 0 && v <= 65535;
        return true;
    }

    static bool Digits(std::string_view text, std::size_t pos, std::size_t n, int& out) {
        return dbtext::FixedDigits(text, pos, n, out);
    }

    // "hh:nn:ss" with optional milliseconds "zzz" straight after the seconds.
    static bool ParseTime(std::string_view text, TTimeParts& t) {
        // "13:45:07250" gives 13, 45, 7 and 250 milliseconds, and "13:45:07" gives 0 milliseconds.
        // The size is tested before the colons are looked at.
        if (!(Digits(text, 0, 2, t.Hour) && text.size() >= 8 && text[2] == ':' && Digits(text, 3, 2, t.Minute) &&
              text[5] == ':' && Digits(text, 6, 2, t.Second)))
            return false;
        t.MilliSecond = 0;
        // Eleven characters mean three digits of milliseconds. Other lengths are refused, so
        // "13:45:07.250", with its point, is not a time here.
        if (text.size() == 11) {
            if (!Digits(text, 8, 3, t.MilliSecond)) return false;
        } else if (text.size() != 8) {
            return false;
        }
        return t.Hour < 24 && t.Minute < 60 && t.Second < 60;
    }

    // Reads yyyymmdd from the start of the text and leaves what follows to the caller. It relies
    // on FixedDigits to refuse a text that is too short.
    static bool ParseDate(std::string_view text, TDateParts& d) {
        return Digits(text, 0, 4, d.Year) && Digits(text, 4, 2, d.Month) && Digits(text, 6, 2, d.Day) &&
               IsValidDate(d.Year, d.Month, d.Day);
    }

    // The field type decides the form: a time field takes a time alone, a date field eight digits
    // alone, and the others a date with or without "T" and a time.
    static bool ParseDateTimeValue(TFieldType type, std::string_view text, TDateTime& out) {
        TDateParts d;
        TTimeParts t;
        if (type == TFieldType::ftTime) {
            if (!ParseTime(text, t)) return false;
            out = EncodeTime(t.Hour, t.Minute, t.Second, t.MilliSecond);
            return true;
        }
        if (!ParseDate(text, d)) return false;
        if (text.size() == 8) {
            out = EncodeDate(d.Year, d.Month, d.Day);
            return true;
        }
        // text[8] exists here: the date took eight characters, and a text of exactly eight has
        // returned above.
        if (type == TFieldType::ftDate || text[8] != 'T' || !ParseTime(text.substr(9), t)) return false;
        out = EncodeDateTime(d.Year, d.Month, d.Day, t.Hour, t.Minute, t.Second, t.MilliSecond);
        return true;
    }

    // A text value straight into its cell: entities decoded, cut to the field's size.
    void StoreText(const packet::TCells& c, std::size_t row, const char* value, std::size_t size) {
        bool plain = true;
        // Up to 32 bytes are tested in a plain loop, longer values by memchr; both answer whether
        // there is an entity to decode. An empty value counts as plain.
        if (size <= 32) {
            for (std::size_t i = 0; i < size; ++i) plain &= value[i] != '&';
        } else {
            plain = std::memchr(value, '&', size) == nullptr;
        }
        const std::string_view text = plain ? std::string_view(value, size) : Decode(value, size);
        // The cut comes after decoding, so an entity counts as the character it stands for:
        // "a&amp;b" takes three characters of the field, not seven.
        packet::Texts(c).Set(row, packet::FitText(text, c.Limit));
    }

    // Converts one attribute value by the storage kind of its column. Numbers, booleans and dates
    // are parsed from the raw text, so an entity in one of them is an error. The value goes into a
    // local first, and a bad one raises before the cell is touched.
    void StoreValue(TDataTable& table, std::size_t row, std::size_t col, const char* value, std::size_t size,
                    std::size_t line) {
        const packet::TCells& c = FCells[col];
        const std::string_view raw(value, size);
        switch (FKinds[col]) {
        // The number must fit 32 bits and then the field's own range: 40000 is accepted for a word
        // field and raises for a smallint.
        case TStorageKind::Int32: {
            std::int32_t v = 0;
            if (!packet::ParseInteger(raw, v) || !FitsField(table.Fields()[col].DataType, v))
                RaiseBadValue(table, col, raw, line);
            packet::Cell<std::int32_t>(c, row) = v;
            break;
        }
        case TStorageKind::Int64: {
            std::int64_t v = 0;
            if (!packet::ParseInteger(raw, v)) RaiseBadValue(table, col, raw, line);
            packet::Cell<std::int64_t>(c, row) = v;
            break;
        }
        case TStorageKind::Double: {
            double v = 0;
            if (!packet::ParseDouble(raw, v)) RaiseBadValue(table, col, raw, line);
            packet::Cell<double>(c, row) = v;
            break;
        }
        // Kept as a whole number of units at the column's scale, so the value does not pass
        // through a double.
        case TStorageKind::Decimal: {
            std::int64_t units = 0;
            if (!decimal::Parse(raw, c.Scale, units)) RaiseBadValue(table, col, raw, line);
            packet::Cell<std::int64_t>(c, row) = units;
            break;
        }
        // The words are accepted in upper or lower case; numbers such as "1" are not.
        case TStorageKind::Bool:
            if (dbtext::SameText(raw, "TRUE"))
                packet::Cell<std::uint8_t>(c, row) = 1;
            else if (dbtext::SameText(raw, "FALSE"))
                packet::Cell<std::uint8_t>(c, row) = 0;
            else
                RaiseBadValue(table, col, raw, line);
            break;
        case TStorageKind::DateTime: {
            TDateTime v;
            if (!ParseDateTimeValue(table.Fields()[col].DataType, raw, v)) RaiseBadValue(table, col, raw, line);
            packet::Cell<double>(c, row) = v.Value;
            break;
        }
        case TStorageKind::String:
            // Four steps in a fixed order: entities, base64, bytes to UTF-8 by the column's
            // SUBTYPE, and the cut to the field's size. Cutting earlier would count base64 letters
            // instead of text.
            if (FMemo[col]) {
                const TBytes bytes = packet::DecodeBase64(Decode(value, size));
                const std::string text = packet::MemoFromBytes(bytes.data(), bytes.size(), FWideMemo[col]);
                packet::Texts(c).Set(row, packet::FitText(text, c.Limit));
            } else {
                StoreText(c, row, value, size);
            }
            break;
        case TStorageKind::Bytes: packet::Cell<TBytes>(c, row) = packet::DecodeBase64(Decode(value, size)); break;
        }
        // Marks the cell as having a value. An empty string gets here too and so differs from
        // null; a column the row does not name keeps the mark it got when the row was added.
        c.Null[row] = 0;
    }
};

} // namespace

// A reader serves one packet. The text has to stay in place until Read returns, as the reader may
// work on it without a copy.
TDataTable ReadXmlPacket(std::string_view xml) {
    TXmlPacketReader reader(xml);
    return reader.Read();
}

} // namespace kalvo
