/*
 * Turns memo text into segments and field values into printed text. ParseMemoText cuts the text at
 * its brackets and passes the inside of each pair to ParseExpression, which recognises the fixed
 * words and SUM and leaves the rest to ParseFieldRef. TAggregate (for non-integers) and
 * FormatValue read values through the same ReadNumber, so a string holding a number is summed and
 * formatted as one. Errors leave as EReportError.
 */
#include "platform/report/ReportExpression.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <variant>

#include "platform/app/AsciiText.h"
#include "platform/report/ReportErrors.h"

namespace kalvo {

namespace {

std::string_view Trim(std::string_view s) { return TrimChars(s, " \t\n\v\f\r"); }

[[noreturn]] void Fail(std::string_view expression, std::string_view why) {
    throw EReportError("Expressão inválida \"" + std::string(expression) + "\": " + std::string(why));
}

// `<ds."Field">`, `ds."Field"` or `ds.Field` into its dataset and field names.
void ParseFieldRef(std::string_view ref, std::string_view whole, std::string& dataSet, std::string& field) {
    ref = Trim(ref);
    // Angle brackets are optional but must pair. A lone "<" fails here too, since its last
    // character is the '<' itself, so the substr length below cannot drop under zero.
    if (!ref.empty() && ref.front() == '<') {
        if (ref.back() != '>') Fail(whole, "falta '>'");
        ref = Trim(ref.substr(1, ref.size() - 2));
    }
    // The first dot splits the names, so a quoted field may contain dots but a dataset name may
    // not: `Itens."a.b"` gives Itens and a.b.
    const auto dot = ref.find('.');
    if (dot == std::string_view::npos) Fail(whole, "esperado <conjunto.\"campo\">");
    dataSet = std::string(Trim(ref.substr(0, dot)));
    std::string_view name = Trim(ref.substr(dot + 1));
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
    field = std::string(name);
    if (dataSet.empty() || field.empty()) Fail(whole, "conjunto ou campo vazio");
}

// Fixed words are tried first, in any ASCII case. Whatever is left is taken as a field reference,
// so an unknown word without a dot is refused by ParseFieldRef.
TMemoSegment ParseExpression(std::string_view expression) {
    const std::string_view e = Trim(expression);
    TMemoSegment seg;
    if (SameTextAscii(e, "Date")) {
        seg.Kind = TSegmentKind::Date;
    } else if (SameTextAscii(e, "Time")) {
        seg.Kind = TSegmentKind::Time;
    } else if (SameTextAscii(e, "Page#")) {
        seg.Kind = TSegmentKind::Page;
    } else if (e.size() > 4 && SameTextAscii(e.substr(0, 4), "SUM(")) {
        if (e.back() != ')') Fail(e, "falta ')'");
        // Drops "SUM(" and the closing ')': `SUM(<Itens."Valor">,Detalhe)` leaves
        // `<Itens."Valor">,Detalhe`, which becomes dataset Itens, field Valor and band Detalhe.
        const std::string_view args = e.substr(4, e.size() - 5);
        bool quoted = false;
        std::size_t comma = std::string_view::npos;
        for (std::size_t i = 0; i < args.size(); ++i) {
            // A comma inside quotes belongs to the field name; the first one outside them ends the
            // field reference.
            if (args[i] == '"')
                quoted = !quoted;
            else if (args[i] == ',' && !quoted) {
                comma = i;
                break;
            }
        }
        if (comma == std::string_view::npos) Fail(e, "SUM precisa de uma banda");
        seg.Kind = TSegmentKind::Sum;
        ParseFieldRef(args.substr(0, comma), e, seg.Text, seg.Field);
        seg.Band = std::string(Trim(args.substr(comma + 1)));
        if (seg.Band.empty()) Fail(e, "banda vazia");
    } else {
        seg.Kind = TSegmentKind::Field;
        ParseFieldRef(e, e, seg.Text, seg.Field);
    }
    return seg;
}

struct TPattern {
    int Width = 0;
    int Precision = -1;
    char Type = 'n';
};

// The pattern must fill the whole string. "%10.2n" gives width 10, precision 2 and type n; "%n"
// keeps precision -1, which FormatValue takes as two decimals, while "%.n" means none.
TPattern ParsePattern(std::string_view f) {
    TPattern p;
    auto bad = [&]() -> TPattern { throw EReportError("Formato de exibição inválido: \"" + std::string(f) + "\""); };
    std::size_t i = 0;
    if (i >= f.size() || f[i] != '%') return bad();
    ++i;
    const char* end = f.data() + f.size();
    auto readInt = [&](int& out) {
        const char* first = f.data() + i;
        // Missing digits are no error and keep the default. A number too large for an int leaves i
        // on its first digit, so the length check below rejects the pattern.
        auto [ptr, ec] = std::from_chars(first, end, out);
        if (ec == std::errc()) i += static_cast<std::size_t>(ptr - first);
    };
    readInt(p.Width);
    if (i < f.size() && f[i] == '.') {
        ++i;
        p.Precision = 0;
        readInt(p.Precision);
    }
    // Exactly one character, the type letter, may remain, which also guarantees that f[i] exists
    // below.
    if (i + 1 != f.size()) return bad();
    p.Type = static_cast<char>(std::tolower(static_cast<unsigned char>(f[i])));
    if (p.Type != 'n' && p.Type != 'f' && p.Type != 'd') return bad();
    if (p.Width > 64 || p.Precision > 18) return bad();
    return p;
}

// False means the value does not read as a number, and the caller decides: Add raises, FormatValue
// falls back to plain text. Null, booleans, dates, bytes and blank strings all give false.
bool ReadNumber(const TValue& value, const TFormatSettings& fs, double& number) {
    if (const auto* i = std::get_if<std::int32_t>(&value)) {
        number = *i;
        return true;
    }
    if (const auto* l = std::get_if<std::int64_t>(&value)) {
        number = static_cast<double>(*l);
        return true;
    }
    if (const auto* d = std::get_if<double>(&value)) {
        number = *d;
        return true;
    }
    if (const auto* s = std::get_if<std::string>(&value)) {
        const std::string_view t = Trim(*s);
        return !t.empty() && TryStrToFloat(t, number, fs);
    }
    return false;
}

} // namespace

std::vector<TMemoSegment> ParseMemoText(std::string_view text) {
    std::vector<TMemoSegment> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto open = text.find('[', pos);
        if (open == std::string_view::npos) {
            out.push_back({TSegmentKind::Literal, std::string(text.substr(pos)), {}, {}});
            break;
        }
        if (open > pos) out.push_back({TSegmentKind::Literal, std::string(text.substr(pos, open - pos)), {}, {}});
        bool quoted = false;
        std::size_t close = std::string_view::npos;
        // Quotes hide a ']' so that a field name may contain one: `[Itens."a]b"]` closes at the
        // last bracket. A ']' outside any expression stays literal text.
        for (std::size_t i = open + 1; i < text.size(); ++i) {
            if (text[i] == '"')
                quoted = !quoted;
            else if (text[i] == ']' && !quoted) {
                close = i;
                break;
            }
        }
        if (close == std::string_view::npos) Fail(text.substr(open), "falta ']'");
        out.push_back(ParseExpression(text.substr(open + 1, close - open - 1)));
        pos = close + 1;
    }
    return out;
}

// Nulls are skipped, so a band of nulls sums to integer 0. Integers keep their own sum, apart from
// floating-point rounding: 2, 3 and the double 0.5 are held as 5 and 0.5, and Result gives 5.5. A
// numeric string makes the sum a float even when it reads "5".
void TAggregate::Add(const TValue& value, const TFormatSettings& fs) {
    if (IsNull(value)) return;
    if (const auto* i = std::get_if<std::int32_t>(&value)) {
        FIntSum += *i;
        return;
    }
    if (const auto* l = std::get_if<std::int64_t>(&value)) {
        FIntSum += *l;
        return;
    }
    double d = 0.0;
    if (!ReadNumber(value, fs, d))
        throw EReportError("SUM de um valor que não é número: \"" + ValueText(value, fs) + "\"");
    FFloatSum += d;
    FIsFloat = true;
}

TValue TAggregate::Result() const {
    if (FIsFloat) return FFloatSum + static_cast<double>(FIntSum);
    return FIntSum;
}

std::string ValueText(const TValue& value, const TFormatSettings& fs) {
    struct TVisitor {
        const TFormatSettings& Fs;
        std::string operator()(std::monostate) const { return {}; }
        std::string operator()(bool b) const { return b ? "True" : "False"; }
        std::string operator()(std::int32_t i) const { return std::to_string(i); }
        std::string operator()(std::int64_t i) const { return std::to_string(i); }
        std::string operator()(double d) const { return FloatToStr(d, Fs); }
        std::string operator()(const std::string& s) const { return s; }
        std::string operator()(TDateTime t) const { return DateTimeToStr(t, Fs); }
        std::string operator()(const TBytes&) const { return {}; }
    };
    return std::visit(TVisitor{fs}, value);
}

// Parses only for the exception, so a pattern can be tested without a value. The pattern of a
// Plain format is not looked at.
void CheckDisplayFormat(const TDisplayFormat& format) {
    if (format.Kind == TDisplayKind::Numeric) ParsePattern(format.FormatStr);
}

std::string FormatValue(const TValue& value, const TDisplayFormat& format, const TFormatSettings& fs) {
    if (format.Kind == TDisplayKind::Plain) return ValueText(value, fs);
    // Parsed before the value is read, so a bad pattern raises even when the value is null.
    const TPattern p = ParsePattern(format.FormatStr);
    double number = 0.0;
    if (!ReadNumber(value, fs, number)) return ValueText(value, fs);
    std::string out;
    if (p.Type == 'd') {
        // The cast drops the fraction instead of rounding: 2.9 prints as 2 and -2.9 as -2.
        out = std::to_string(static_cast<long long>(number));
    } else {
        const int decimals = p.Precision < 0 ? 2 : p.Precision;
        // Type n groups thousands and f does not: "%.2n" becomes "#,##0.00" and "%.0f" becomes
        // "0".
        std::string pattern = p.Type == 'n' ? "#,##0" : "0";
        if (decimals > 0) pattern += "." + std::string(static_cast<std::size_t>(decimals), '0');
        out = FormatFloat(pattern, number, fs);
    }
    // Pads on the left only; a text longer than the width is kept whole.
    if (static_cast<int>(out.size()) < p.Width) out.insert(0, static_cast<std::size_t>(p.Width) - out.size(), ' ');
    return out;
}

} // namespace kalvo
