/*
 * Builds the regional settings that number and date formatting use, and turns typed numbers back
 * into values. Locale reading starts from the C defaults and overwrites one field at a time, so
 * whatever the system cannot supply keeps its default. System date and time formats are first
 * translated into the platform's own pattern letters, with the real separator stored apart from
 * the pattern. The two parsers rewrite or strip the text by hand and leave the conversion to
 * std::from_chars, which ignores the process locale. They report failure by returning false and
 * write the result only on success.
 */
#include "platform/app/FormatSettings.h"

#include <cctype>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

#include "platform/app/AsciiText.h"
#include "platform/app/CodePage1252.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <langinfo.h>
#include <locale.h>
#endif

namespace kalvo {

TFormatSettings TFormatSettings::Default() { return TFormatSettings{}; }

// Uses constants alone and never looks at the environment, so the result is the same on every
// machine.
TFormatSettings TFormatSettings::PtBR() {
    TFormatSettings fs;
    fs.DecimalSeparator = ',';
    fs.ThousandSeparator = '.';
    fs.DateSeparator = '/';
    fs.ShortDateFormat = "dd/mm/yyyy";
    fs.LongTimeFormat = "hh:nn:ss";
    fs.TimeSeparator = ':';
    fs.ShortTimeFormat = "hh:nn";
    fs.ShortMonthNames = {"jan", "fev", "mar", "abr", "mai", "jun", "jul", "ago", "set", "out", "nov", "dez"};
    fs.LongMonthNames = {"janeiro", "fevereiro", "março",    "abril",   "maio",     "junho",
                         "julho",   "agosto",    "setembro", "outubro", "novembro", "dezembro"};
    fs.ShortDayNames = {"dom", "seg", "ter", "qua", "qui", "sex", "sáb"};
    fs.LongDayNames = {"domingo",      "segunda-feira", "terça-feira", "quarta-feira",
                       "quinta-feira", "sexta-feira",   "sábado"};
    return fs;
}

namespace {

// A separator of the user's locale as one byte; the narrow and the plain no-break space (French,
// Russian, ...) are written as a blank, since the formats hold single characters.
bool SeparatorByte(const char* text, char& out) {
    // Returning false leaves `out` untouched. Callers rely on that: a locale with an empty
    // thousands separator keeps the one already in the settings.
    if (text == nullptr || *text == '\0') return false;
    if (std::strlen(text) == 1 && static_cast<unsigned char>(text[0]) < 0x80) {
        out = text[0];
        return true;
    }
    // The three spellings are U+00A0 in UTF-8, U+202F in UTF-8 and the single byte 0xA0 of the
    // Latin code pages. Any other multi-byte separator is refused, because a char cannot hold it.
    if (std::strcmp(text, "\xC2\xA0") == 0 || std::strcmp(text, "\xE2\x80\xAF") == 0 ||
        std::strcmp(text, "\xA0") == 0) {
        out = ' ';
        return true;
    }
    return false;
}

// Expects a pattern already translated, where ':' stands for whatever separator the locale has.
// "hh:nn:ss ampm" gives "hh:nn ampm"; a pattern without ":ss" comes back unchanged.
std::string ShortTimeFrom(const std::string& longTime) {
    std::string shortTime = longTime;
    const auto pos = shortTime.find(":ss");
    if (pos != std::string::npos) shortTime.erase(pos, 3);
    return shortTime;
}

#ifndef _WIN32

// The locale name a category takes, by the POSIX order of precedence.
std::string LocaleNameFor(const char* category) {
    for (const char* name : {"LC_ALL", category, "LANG"}) {
        const char* value = std::getenv(name);
        // A variable that is set but empty counts as unset, so the search goes on to the next
        // name.
        if (value != nullptr && *value != '\0') return value;
    }
    return "C";
}

// The rfind at position 0 is a prefix test that catches names such as "C.UTF-8". These locales are
// not queried at all: their date format "%m/%d/%y" would replace the default four-digit year with
// two digits.
bool IsCLocale(const std::string& name) { return name == "C" || name == "POSIX" || name.rfind("C.", 0) == 0; }

// RAII for a locale_t.
class TLocale {
public:
    // Creates a separate locale object, so the process-wide locale stays as it is. newlocale
    // returns zero when the locale is not installed; test the object with operator bool before
    // calling Info.
    TLocale(int mask, const std::string& name) : FLocale(newlocale(mask, name.c_str(), static_cast<locale_t>(0))) {}
    ~TLocale() {
        if (FLocale != static_cast<locale_t>(0)) freelocale(FLocale);
    }
    // The object owns its handle, and a copy would free it twice.
    TLocale(const TLocale&) = delete;
    TLocale& operator=(const TLocale&) = delete;
    explicit operator bool() const { return FLocale != static_cast<locale_t>(0); }
    // The text belongs to the locale object, so copy it before the TLocale goes away.
    const char* Info(nl_item item) const { return nl_langinfo_l(item, FLocale); }

private:
    locale_t FLocale;
};

// Turns a strftime date or time format into the platform's pattern. The first separator met becomes
// the setting's separator and is written as the placeholder ('/' or ':') the formatter maps back.
std::string FromStrftime(const char* format, char placeholder, char& separator) {
    // For example, "%d.%m.%Y" yields the pattern "dd/mm/yyyy" and sets the separator to '.'.
    std::string out;
    bool separatorSeen = false;
    auto separatorChar = [&](char c) {
        if (!separatorSeen) {
            separator = c;
            separatorSeen = true;
        }
        // A later character that differs from the first separator stays literal: "%d.%m-%Y"
        // becomes "dd/mm-yyyy".
        out.push_back(c == separator ? placeholder : c);
    };
    for (const char* p = format; *p != '\0'; ++p) {
        // Blanks and letters are copied without becoming the separator, so the blank in "%I:%M %p"
        // cannot take the place of ':'.
        if (*p != '%') {
            if (*p == ' ' || std::isalpha(static_cast<unsigned char>(*p)))
                out.push_back(*p);
            else
                separatorChar(*p);
            continue;
        }
        // Flags and the E and O modifiers have no counterpart in the platform's patterns, so "%-d"
        // is read as "%d". The skipping stops at the terminator, which matches none of them.
        ++p;
        while (*p == 'E' || *p == 'O' || *p == '-' || *p == '_' || *p == '0' || *p == '^' || *p == '#') ++p;
        switch (*p) {
        case 'd': out += "dd"; break;
        case 'e': out += "d"; break;
        case 'm': out += "mm"; break;
        case 'y': out += "yy"; break;
        case 'Y': out += "yyyy"; break;
        case 'b':
        case 'h': out += "mmm"; break;
        case 'B': out += "mmmm"; break;
        case 'a': out += "ddd"; break;
        case 'A': out += "dddd"; break;
        // Hours of the 12-hour and the 24-hour clock give the same letters; only the "ampm" marker
        // tells them apart.
        case 'H':
        case 'I':
        case 'k':
        case 'l': out += "hh"; break;
        case 'M': out += "nn"; break;
        case 'S': out += "ss"; break;
        case 'p':
        case 'P': out += "ampm"; break;
        case 'D':
            out += "mm";
            separatorChar('/');
            out += "dd";
            separatorChar('/');
            out += "yy";
            break;
        case 'F':
            out += "yyyy";
            separatorChar('-');
            out += "mm";
            separatorChar('-');
            out += "dd";
            break;
        case 'T':
            out += "hh";
            separatorChar(':');
            out += "nn";
            separatorChar(':');
            out += "ss";
            break;
        case 'R':
            out += "hh";
            separatorChar(':');
            out += "nn";
            break;
        case 'r':
            out += "hh";
            separatorChar(':');
            out += "nn";
            separatorChar(':');
            out += "ss ampm";
            break;
        case '%': out += '%'; break;
        // A format ending in a bare '%' leaves p on the terminator. Returning here keeps the
        // loop's ++p from stepping past the end of the text.
        case '\0': return out;
        // Conversions without a counterpart, such as "%Z", add nothing to the pattern.
        default: break;
        }
    }
    return out;
}

// Locale texts are in the locale's code set; the program keeps UTF-8.
bool NameToUtf8(const char* text, const std::string& codeSet, std::string& out) {
    // On every false return `out` keeps its earlier text, so a name that is missing, malformed or
    // in another code set stays at its default.
    if (text == nullptr || *text == '\0') return false;
    if (codeSet == "UTF-8") {
        if (!IsValidUtf8(text)) return false;
        out = text;
        return true;
    }
    if (codeSet == "ISO-8859-1" || codeSet == "ISO-8859-15" || codeSet == "CP1252") {
        out = Cp1252ToUtf8(text);
        return true;
    }
    return false;
}

// Each name is converted on its own, so one unusable name does not discard the others. DAY_1 and
// ABDAY_1 are Sunday, which matches the order of the day arrays.
void ReadNames(const TLocale& loc, TFormatSettings& fs) {
    const std::string codeSet = loc.Info(CODESET);
    static constexpr nl_item Months[] = {MON_1, MON_2, MON_3, MON_4,  MON_5,  MON_6,
                                         MON_7, MON_8, MON_9, MON_10, MON_11, MON_12};
    static constexpr nl_item ShortMonths[] = {ABMON_1, ABMON_2, ABMON_3, ABMON_4,  ABMON_5,  ABMON_6,
                                              ABMON_7, ABMON_8, ABMON_9, ABMON_10, ABMON_11, ABMON_12};
    static constexpr nl_item Days[] = {DAY_1, DAY_2, DAY_3, DAY_4, DAY_5, DAY_6, DAY_7};
    static constexpr nl_item ShortDays[] = {ABDAY_1, ABDAY_2, ABDAY_3, ABDAY_4, ABDAY_5, ABDAY_6, ABDAY_7};
    for (int i = 0; i < 12; ++i) {
        NameToUtf8(loc.Info(Months[i]), codeSet, fs.LongMonthNames[i]);
        NameToUtf8(loc.Info(ShortMonths[i]), codeSet, fs.ShortMonthNames[i]);
    }
    for (int i = 0; i < 7; ++i) {
        NameToUtf8(loc.Info(Days[i]), codeSet, fs.LongDayNames[i]);
        NameToUtf8(loc.Info(ShortDays[i]), codeSet, fs.ShortDayNames[i]);
    }
}

#else

std::string LocaleInfo(LCTYPE item) {
    char buffer[128] = {};
    const int length = GetLocaleInfoA(LOCALE_USER_DEFAULT, item, buffer, sizeof buffer);
    // The call returns 0 on failure, also when the text does not fit the buffer. The empty string
    // then tells the caller to keep its default.
    return length > 0 ? std::string(buffer) : std::string();
}

// Windows writes months as 'M' and minutes as 'm'; the platform's patterns use 'm' and 'n'.
std::string FromWindowsPattern(const std::string& pattern, bool time, char placeholder, char& separator) {
    // With `time` set, "h:mm:ss tt" becomes "h:nn:ss ampm". In a date, "dd/MM/yyyy" becomes
    // "dd/mm/yyyy". As in FromStrftime, the first separator met is stored and written as the
    // placeholder.
    std::string out;
    bool separatorSeen = false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == 'M')
            out.push_back('m');
        else if (time && c == 'm')
            out.push_back('n');
        else if (c == 'H')
            out.push_back('h');
        else if (c == 't') {
            // Windows "t"/"tt" is the AM/PM marker; the platform's 't' is a time format.
            out += "ampm";
            while (i + 1 < pattern.size() && pattern[i + 1] == 't') ++i;
        } else if (std::isalpha(static_cast<unsigned char>(c)) || c == ' ' || c == '\'')
            out.push_back(c);
        else {
            if (!separatorSeen) {
                separator = c;
                separatorSeen = true;
            }
            out.push_back(c == separator ? placeholder : c);
        }
    }
    return out;
}

#endif

} // namespace

TFormatSettings TFormatSettings::FromUserLocale() {
    TFormatSettings fs = Default();
#ifdef _WIN32
    // The temporary string lives until the end of the full statement, so its c_str() stays valid
    // during the call.
    SeparatorByte(LocaleInfo(LOCALE_SDECIMAL).c_str(), fs.DecimalSeparator);
    SeparatorByte(LocaleInfo(LOCALE_STHOUSAND).c_str(), fs.ThousandSeparator);
    const std::string shortDate = LocaleInfo(LOCALE_SSHORTDATE);
    if (!shortDate.empty()) fs.ShortDateFormat = FromWindowsPattern(shortDate, false, '/', fs.DateSeparator);
    const std::string longTime = LocaleInfo(LOCALE_STIMEFORMAT);
    if (!longTime.empty()) {
        fs.LongTimeFormat = FromWindowsPattern(longTime, true, ':', fs.TimeSeparator);
        fs.ShortTimeFormat = ShortTimeFrom(fs.LongTimeFormat);
    }
#else
    // Numbers and dates are looked up separately, so a user may have Brazilian separators together
    // with C dates.
    const std::string numericName = LocaleNameFor("LC_NUMERIC");
    if (!IsCLocale(numericName)) {
        const TLocale numeric(LC_NUMERIC_MASK, numericName);
        if (numeric) {
            SeparatorByte(numeric.Info(RADIXCHAR), fs.DecimalSeparator);
            SeparatorByte(numeric.Info(THOUSEP), fs.ThousandSeparator);
            // When the decimal separator is ',' and the locale has no thousands separator, the
            // default ',' is still in place. It becomes '.' here, since grouped numbers would
            // otherwise be ambiguous.
            if (fs.ThousandSeparator == fs.DecimalSeparator)
                fs.ThousandSeparator = fs.DecimalSeparator == ',' ? '.' : ',';
        }
    }
    const std::string timeName = LocaleNameFor("LC_TIME");
    if (!IsCLocale(timeName)) {
        // CODESET belongs to LC_CTYPE. Without that mask the code set would be the C locale's, and
        // ReadNames could not convert the names properly.
        const TLocale time(LC_TIME_MASK | LC_CTYPE_MASK, timeName);
        if (time) {
            const char* dateFormat = time.Info(D_FMT);
            if (dateFormat != nullptr && *dateFormat != '\0')
                fs.ShortDateFormat = FromStrftime(dateFormat, '/', fs.DateSeparator);
            const char* timeFormat = time.Info(T_FMT);
            if (timeFormat != nullptr && *timeFormat != '\0') {
                fs.LongTimeFormat = FromStrftime(timeFormat, ':', fs.TimeSeparator);
                fs.ShortTimeFormat = ShortTimeFrom(fs.LongTimeFormat);
            }
            ReadNames(time, fs);
        }
    }
#endif
    return fs;
}

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

} // namespace

bool TryStrToFloat(std::string_view text, double& value, const TFormatSettings& fs) {
    text = TrimChars(text);
    // Collects the number in the form from_chars reads, with '.' as the decimal point. With ',' as
    // the separator, "1234,5" becomes "1234.5", while "1.234,5" stops at the '.' and is refused
    // below.
    std::string normal;
    normal.reserve(text.size());
    std::size_t pos = 0;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        // A leading '+' is accepted but not copied, because from_chars allows only a minus sign
        // there.
        if (text[pos] == '-') normal.push_back('-');
        ++pos;
    }
    std::size_t digits = 0;
    bool separatorSeen = false;
    for (; pos < text.size(); ++pos) {
        const char c = text[pos];
        if (IsDigit(c)) {
            normal.push_back(c);
            ++digits;
        } else if (c == fs.DecimalSeparator && !separatorSeen) {
            normal.push_back('.');
            separatorSeen = true;
        } else {
            break;
        }
    }
    // At least one digit is required before any exponent, on either side of the separator: ",5"
    // passes, while "-", "," and "inf" do not.
    if (digits == 0) return false;
    if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
        normal.push_back('e');
        ++pos;
        if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) normal.push_back(text[pos++]);
        std::size_t exponentDigits = 0;
        for (; pos < text.size() && IsDigit(text[pos]); ++pos, ++exponentDigits) normal.push_back(text[pos]);
        if (exponentDigits == 0) return false;
    }
    if (pos != text.size()) return false;
    double parsed = 0;
    const auto [end, error] = std::from_chars(normal.data(), normal.data() + normal.size(), parsed);
    // A value out of range, such as "1E999", fails here and `value` keeps its old content.
    if (error != std::errc() || end != normal.data() + normal.size()) return false;
    value = parsed;
    return true;
}

bool TryStrToInt(std::string_view text, long long& value) {
    // Leading blanks, a sign, then decimal digits or hexadecimal after '$' or "0x", as the platform reads.
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    if (!text.empty() && text.front() == '$') {
        base = 16;
        text.remove_prefix(1);
    } else if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    // Catches text with nothing after the sign or the prefix, such as "-", "$" or "0x".
    if (text.empty()) return false;
    unsigned long long magnitude = 0;
    // Reading into an unsigned type makes from_chars refuse a second sign, so "--5" fails.
    // Trailing blanks fail too, through the `end` test.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
    if (error != std::errc() || end != text.data() + text.size()) return false;
    constexpr unsigned long long Limit = 9223372036854775807ULL;
    // The negative range reaches one further than the positive one: -9223372036854775808 is
    // accepted, 9223372036854775808 is not. Hexadecimal has the same limit, so "$FFFFFFFFFFFFFFFF"
    // is refused rather than read as -1.
    if (magnitude > Limit + (negative ? 1 : 0)) return false;
    // Negating while still unsigned wraps without overflow, which the lowest value needs: its
    // magnitude does not fit a long long.
    value = negative ? static_cast<long long>(0 - magnitude) : static_cast<long long>(magnitude);
    return true;
}

} // namespace kalvo
