// Writing the XML form of a data packet by plain string appends: the output is deterministic (same
// table, same bytes) and no tree is built.
#include <charconv>
#include <cstdio>
#include <string>

#include "platform/app/CodePage1252.h"
#include "platform/app/Exceptions.h"
#include "platform/db/DataPacket.h"
#include "platform/db/DbText.h"
#include "platform/db/Decimal.h"
#include "platform/db/PacketCommon.h"

namespace kalvo {

namespace {

// Appends a packet in three parts: Head once, Rows once or several times, then Tail, with the same
// output string. It keeps references to the fields and properties, so both must outlive it.
class TXmlPacketWriter {
public:
    TXmlPacketWriter(const TFieldDefs& fields, const TPacketProperties& properties, TXmlEncoding encoding,
                     const std::vector<bool>& wide)
        : FFields(fields), FProperties(properties), FUtf8(encoding == TXmlEncoding::Utf8) {
        FWideMemo.assign(fields.size(), false);
        // wide may be shorter than the field list; the columns beyond it stay false. A mark on a
        // column that is not a memo is ignored, since SUBTYPE WideText is meant for memos.
        for (std::size_t col = 0; col < fields.size() && col < wide.size(); ++col)
            FWideMemo[col] = IsMemo(fields[col].DataType) && wide[col];
        // Holds the complete opening of each attribute, such as ' NAME="', so a cell costs one
        // append before its value.
        for (const std::string& name : packet::RowAttributeNames(fields)) FRowNames.push_back(" " + name + "=\"");
    }

    // The default form names no encoding, and this is what tells the reader to take "&#128;" as a
    // code page byte. Naming one there would change the meaning of the references AppendText
    // writes.
    void Head(std::string& out) {
        FOut = &out;
        out += FUtf8 ? "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                     : "<?xml version=\"1.0\" standalone=\"yes\"?>\n";
        out += "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>";
        for (std::size_t col = 0; col < FFields.size(); ++col) WriteField(col);
        out += "</FIELDS>";
        WriteParams();
        out += "</METADATA><ROWDATA>";
    }

    // May be called again with the next part of the rows. The columns are taken from FFields, so
    // the table passed in must have the same fields in the same order.
    void Rows(const TDataTable& rows, std::string& out) {
        FOut = &out;
        FRows = &rows;
        for (std::size_t row = 0; row < rows.RowCount(); ++row) {
            // The rows are the data as it stands, not changes waiting to be applied: no RowState.
            out += "<ROW";
            for (std::size_t col = 0; col < FFields.size(); ++col) {
                // A null is written by leaving the attribute out, while an empty string appears as
                // NAME="". The reader tells the two apart in the same way.
                if (rows.IsNull(row, col)) continue;
                out += FRowNames[col];
                WriteValue(row, col);
                out.push_back('"');
            }
            out += "/>";
        }
        FRows = nullptr;
    }

    static void Tail(std::string& out) { out += "</ROWDATA></DATAPACKET>"; }

private:
    const TFieldDefs& FFields;
    const TPacketProperties& FProperties;
    bool FUtf8;
    std::vector<bool> FWideMemo;
    std::vector<std::string> FRowNames;
    // Set by Head and Rows; the private methods append through it and so must be reached from one
    // of these.
    std::string* FOut = nullptr;
    // The table being written, set during Rows alone; WriteValue depends on it.
    const TDataTable* FRows = nullptr;

    static bool IsMemo(TFieldType type) { return type == TFieldType::ftMemo || type == TFieldType::ftFmtMemo; }

    // The longest value, -9223372036854775808, has 20 characters, so 24 are enough and the result
    // needs no error check.
    void AppendInt(long long v) {
        char buf[24];
        const auto r = std::to_chars(buf, buf + sizeof buf, v);
        FOut->append(buf, r.ptr);
    }

    // Escapes the value but writes the name as it is, so the name must already be one XML accepts.
    // WriteParams filters its names for this reason.
    void Attribute(const char* name, std::string_view value) {
        FOut->push_back(' ');
        *FOut += name;
        *FOut += "=\"";
        AppendText(value);
        FOut->push_back('"');
    }

    // The dataset properties read with the table, as PARAMS attributes; a property the XML form has
    // no text for (bytes) stays out, and so does any name XML cannot hold or a reader would take for
    // a change log.
    void WriteParams() {
        *FOut += "<PARAMS";
        std::string text;
        for (const TPacketProperty& p : FProperties) {
            // PropertyText stands last because it fills text as well as answering whether there is
            // one.
            if (p.Name.empty() || packet::RowAttributeName(p.Name) != p.Name ||
                dbtext::SameText(p.Name, packet::ChangeLogName) || !packet::PropertyText(p, text))
                continue;
            Attribute(p.Name.c_str(), text);
        }
        *FOut += "/>";
    }

    // The counterpart of ReadFields: what is left out here must be what the reader assumes when
    // the attribute is missing, such as no WIDTH for size 0 and no required for false.
    void WriteField(std::size_t col) {
        const TFieldDef& def = FFields[col];
        const packet::TXmlFieldType xml = packet::XmlTypeOf(def.DataType);
        const char* subType = xml.SubType;
        if (FWideMemo[col]) subType = "WideText"; // a memo whose text the code page cannot hold travels as UTF-16
        *FOut += "<FIELD";
        Attribute("attrname", def.Name);
        Attribute("fieldtype", xml.FieldType);
        switch (def.DataType) {
        case TFieldType::ftString:
        case TFieldType::ftFixedChar:
        case TFieldType::ftGuid:
        case TFieldType::ftBytes:
        case TFieldType::ftVarBytes:
            if (def.Size > 0) Attribute("WIDTH", std::to_string(def.Size));
            break;
        case TFieldType::ftWideString:
            // WIDTH is in bytes of UTF-16: a size of 20 is written as 40 and halved again by the
            // reader. The product is formed in 64 bits, so a large size does not overflow an int.
            if (def.Size > 0) Attribute("WIDTH", std::to_string(2LL * def.Size));
            break;
        case TFieldType::ftBCD:
        case TFieldType::ftFMTBcd:
            // Always written: a reader takes a missing DECIMALS for 4. No WIDTH: independent readers take
            // it for the field's size, which their BCD fields cap at 4.
            Attribute("DECIMALS", std::to_string(def.Size));
            break;
        default: break;
        }
        if (subType != nullptr) Attribute("SUBTYPE", subType);
        if (def.Required) *FOut += " required=\"true\"";
        *FOut += "/>";
    }

    // Escapes markup, control characters and, in the default form, every non-ASCII character as the
    // &#NNN; of its code page value (characters the code page lacks keep their Unicode number).
    void AppendText(std::string_view text) {
        // Unescaped characters are copied in runs, not one by one. For "a<b" the run "a" is
        // appended when "<" is met, then "&lt;", start moves to 2, and the last append adds "b".
        std::size_t start = 0;
        for (std::size_t i = 0; i < text.size();) {
            const auto c = static_cast<unsigned char>(text[i]);
            // Tab and line breaks count as not plain, because an XML parser may turn them into
            // spaces inside an attribute. The apostrophe may stand as it is, since values are in
            // double quotes.
            const bool plain = c >= 0x20 && c != '&' && c != '<' && c != '>' && c != '"' && (c < 0x80 || FUtf8);
            if (plain) {
                ++i;
                continue;
            }
            FOut->append(text.data() + start, i - start);
            // The number of input bytes the replacement stands for: 1 except for a decoded
            // multibyte character.
            std::size_t length = 1;
            switch (c) {
            case '&': *FOut += "&amp;"; break;
            case '<': *FOut += "&lt;"; break;
            case '>': *FOut += "&gt;"; break;
            case '"': *FOut += "&quot;"; break;
            default:
                // Control characters become their number, so a tab is written as "&#9;".
                if (c < 0x80) {
                    *FOut += "&#";
                    AppendInt(c);
                    FOut->push_back(';');
                    break;
                }
                char32_t cp = 0;
                // Reached in the default form alone, as the UTF-8 form copies these bytes
                // unchanged.
                length = DecodeUtf8(text, i, cp);
                // Not valid UTF-8: one byte becomes a question mark and reading goes on at the
                // next, so i advances and the loop ends.
                if (length == 0) {
                    FOut->push_back('?');
                    length = 1;
                    break;
                }
                // The euro sign U+20AC has the code page byte 128 and is written as "&#128;".
                // U+0416 has none and is written as "&#1046;", which the reader takes as Unicode
                // because it is above 255.
                const int b = Cp1252ByteOf(cp);
                if (b >= 0 || cp > 0xFF) {
                    *FOut += "&#";
                    AppendInt(b >= 0 ? b : static_cast<long long>(cp));
                    FOut->push_back(';');
                } else {
                    // U+0080..U+009F outside the code page: a reader would take the number as a code
                    // page byte, so the character is lost the way the Windows conversion loses it.
                    FOut->push_back('?');
                }
            }
            i += length;
            start = i;
        }
        // Adds the run after the last escape, or the whole text when nothing needed one.
        FOut->append(text.data() + start, text.size() - start);
    }

    // Writes the last two digits with a leading zero: 7 becomes "07".
    void Two(int v) {
        FOut->push_back(static_cast<char>('0' + v / 10 % 10));
        FOut->push_back(static_cast<char>('0' + v % 10));
    }

    // The year is padded to four digits, since the reader finds month and day by their position.
    void AppendDate(TDateTime v) {
        const TDateParts d = DecodeDate(v);
        char buf[16];
        const int n = std::snprintf(buf, sizeof buf, "%04d", d.Year);
        FOut->append(buf, static_cast<std::size_t>(n));
        Two(d.Month);
        Two(d.Day);
    }

    // Milliseconds are written in every case, three digits straight after the seconds: 5
    // milliseconds past 13:45:07 give "13:45:07005", the form of 11 characters that ParseTime
    // accepts.
    void AppendTime(TDateTime v) {
        const TTimeParts t = DecodeTime(v);
        Two(t.Hour);
        FOut->push_back(':');
        Two(t.Minute);
        FOut->push_back(':');
        Two(t.Second);
        FOut->push_back(static_cast<char>('0' + t.MilliSecond / 100));
        Two(t.MilliSecond % 100);
    }

    // Rows calls this for cells that are not null, between the quotes of the attribute. Just the
    // plain texts need escaping; the other kinds are written directly.
    void WriteValue(std::size_t row, std::size_t col) {
        const TFieldDef& def = FFields[col];
        switch (StorageKindOf(def.DataType)) {
        case TStorageKind::Int32: AppendInt(FRows->GetInt32(row, col)); break;
        case TStorageKind::Int64: AppendInt(FRows->GetInt64(row, col)); break;
        case TStorageKind::Double: {
            char buf[32];
            // Without a precision to_chars gives the shortest text that reads back as the same
            // double, whatever the locale, and 32 characters hold the longest one.
            const auto r = std::to_chars(buf, buf + sizeof buf, FRows->GetDouble(row, col));
            FOut->append(buf, r.ptr);
            break;
        }
        case TStorageKind::Decimal:
            *FOut += decimal::Text(FRows->GetDecimal(row, col), FRows->DecimalScale(col));
            break;
        case TStorageKind::Bool: *FOut += FRows->GetBool(row, col) ? "TRUE" : "FALSE"; break;
        case TStorageKind::DateTime: {
            const TDateTime v = FRows->GetDateTime(row, col);
            if (def.DataType == TFieldType::ftTime) {
                AppendTime(v);
            } else {
                AppendDate(v);
                // The reader refuses a time part in a date field, so a date ends after its eight
                // digits; the remaining types get "T" and the time.
                if (def.DataType != TFieldType::ftDate) {
                    FOut->push_back('T');
                    AppendTime(v);
                }
            }
            break;
        }
        case TStorageKind::String:
            if (IsMemo(def.DataType)) {
                // The same flag put SUBTYPE WideText into the head, so the bytes here and the
                // declaration there cannot disagree.
                const bool wide = FWideMemo[col];
                const std::string_view text = FRows->GetString(row, col);
                const std::string bytes = wide ? packet::Utf8ToUtf16Le(text) : Utf8ToCp1252(text);
                // Base64 has no characters that need escaping in an attribute, so it bypasses
                // AppendText.
                packet::AppendBase64(*FOut, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
            } else {
                AppendText(FRows->GetString(row, col));
            }
            break;
        case TStorageKind::Bytes: {
            const TBytes& b = FRows->GetBytes(row, col);
            packet::AppendBase64(*FOut, b.data(), b.size());
            break;
        }
        }
    }
};

} // namespace

// The order of the members matters: Writer keeps references to Fields and Properties and reads
// Fields while it is built, and members are initialized in the order they are declared. Moving
// Writer up would hand it objects that do not exist yet.
struct TXmlPacketPieces::TImpl {
    TFieldDefs Fields;
    TPacketProperties Properties;
    TXmlPacketWriter Writer;
    TImpl(TFieldDefs fields, TPacketProperties properties, TXmlEncoding encoding, const std::vector<bool>& wide)
        : Fields(std::move(fields)), Properties(std::move(properties)), Writer(Fields, Properties, encoding, wide) {}
};

// The fields and properties are taken over by the TImpl on the heap, where the writer's references
// to them stay valid.
TXmlPacketPieces::TXmlPacketPieces(TFieldDefs fields, TPacketProperties properties, TXmlEncoding encoding,
                                   const std::vector<bool>& wide)
    : FImpl(std::make_unique<TImpl>(std::move(fields), std::move(properties), encoding, wide)) {}
// Defined here, where TImpl is complete, because a unique_ptr has to see the full type to delete
// it.
TXmlPacketPieces::~TXmlPacketPieces() = default;

// Tells whether there is a memo column. Without one the wide marks have no effect, so the caller
// can save a pass over the rows.
bool TXmlPacketPieces::NeedsTextScan(const TFieldDefs& fields) {
    for (const TFieldDef& f : fields)
        if (f.DataType == TFieldType::ftMemo || f.DataType == TFieldType::ftFmtMemo) return true;
    return false;
}

// The caller keeps the order: Head, then Rows for each part of the data, then Tail.
void TXmlPacketPieces::Head(std::string& out) { FImpl->Writer.Head(out); }
void TXmlPacketPieces::Rows(const TDataTable& rows, std::string& out) { FImpl->Writer.Rows(rows, out); }
void TXmlPacketPieces::Tail(std::string& out) { TXmlPacketWriter::Tail(out); }

std::string WriteXmlPacket(const TDataTable& table, TXmlEncoding encoding) {
    TPacketTextScan scan(table.Fields());
    // The scan has to see all the rows before Head runs, because the SUBTYPE of a memo stands in
    // front of the first row.
    if (TXmlPacketPieces::NeedsTextScan(table.Fields())) scan.Add(table);
    TXmlPacketWriter writer(table.Fields(), table.Properties(), encoding, scan.Wide());
    std::string out;
    // A rough guess that saves regrowth: 100 rows of 10 columns reserve 256 + 100 * (32 + 160) =
    // 19,456 bytes. A longer packet simply makes the string grow.
    out.reserve(256 + table.RowCount() * (32 + table.FieldCount() * 16));
    writer.Head(out);
    writer.Rows(table, out);
    TXmlPacketWriter::Tail(out);
    return out;
}

} // namespace kalvo
