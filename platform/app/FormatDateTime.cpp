// Date and time display: the platform's FormatDateTime patterns and its default date-time text.
#include <cctype>
#include <cmath>
#include <string>

#include "platform/app/FormatSettings.h"

namespace kalvo {

namespace {

// Expects a value of zero or more, as the zeros would go before a minus sign. A number already
// wider than `width` is kept whole.
std::string Padded(int value, std::size_t width) {
    std::string text = std::to_string(value);
    if (text.size() < width) text.insert(0, width - text.size(), '0');
    return text;
}

// One letter writes the number as it is; a doubled letter pads it with zeros to `width`.
std::string Number(int value, std::size_t run, std::size_t width) {
    return run == 1 ? std::to_string(value) : Padded(value, width);
}

// Counts how often the letter at `pos` repeats, in either case, so "Mm" is a run of 2. `pos` must
// be inside the text.
std::size_t RunLength(std::string_view format, std::size_t pos) {
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(format[pos])));
    std::size_t n = 1;
    while (pos + n < format.size() && std::tolower(static_cast<unsigned char>(format[pos + n])) == c) ++n;
    return n;
}

// Only the text is folded, so `word` must be given in lower case. `pos` must not exceed the text's
// size, or the unsigned subtraction wraps round.
bool StartsWithNoCase(std::string_view text, std::size_t pos, std::string_view word) {
    if (text.size() - pos < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[pos + i])) != word[i]) return false;
    return true;
}

// A pattern with an am/pm marker shows the hour on the 12-hour clock.
bool HasAmPm(std::string_view format) {
    for (std::size_t i = 0; i < format.size(); ++i)
        if (StartsWithNoCase(format, i, "am/pm") || StartsWithNoCase(format, i, "a/p") ||
            StartsWithNoCase(format, i, "ampm"))
            return true;
    return false;
}

int DayOfWeekIndex(TDateTime value) {
    // 1899-12-30 was a Saturday; index 0 is Sunday.
    const auto days = static_cast<long long>(DateOf(value).Value);
    // Day 0 gives 6, Saturday, and day 1 gives 0. The second step handles days before the epoch,
    // whose remainder may be negative: day -8 gives -2, then 5, a Friday.
    return static_cast<int>(((days + 6) % 7 + 7) % 7);
}

// Walks the pattern once, letting each token append its text and set `n` to the characters it used
// up. Tokens that stand for a settings pattern call this function again with that pattern, which
// then decides for itself whether it uses the 12-hour clock.
void Append(std::string& out, std::string_view format, TDateTime value, const TFormatSettings& fs, int depth) {
    // Settings patterns that name other settings patterns must not recurse forever.
    if (depth > 2) return;
    const TDateParts date = DecodeDate(value);
    const TTimeParts time = DecodeTime(value);
    const bool twelveHour = HasAmPm(format);
    // The last letter token seen, which decides whether a following 'm' means minutes or the
    // month.
    char lastToken = 0;
    std::size_t i = 0;
    while (i < format.size()) {
        const char raw = format[i];
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(raw)));
        std::size_t n = 1;
        switch (c) {
        case '"':
        case '\'': {
            const auto close = format.find(raw, i + 1);
            // A quoted piece ends at the same kind of quote, so the other kind can stand inside
            // it. Without a closing quote the literal runs to the end of the pattern; `n` then
            // steps one past the end, which still stops the loop.
            const std::size_t end = close == std::string_view::npos ? format.size() : close;
            out.append(format.substr(i + 1, end - i - 1));
            n = end - i + 1;
            break;
        }
        case '/': out.push_back(fs.DateSeparator); break;
        case ':': out.push_back(fs.TimeSeparator); break;
        case 'c':
            Append(out, fs.ShortDateFormat, value, fs, depth + 1);
            // Uses the rounded time, so a value within half a millisecond of midnight shows as a
            // date alone.
            if (MillisecondsOfDay(value) != 0) {
                out.push_back(' ');
                Append(out, fs.LongTimeFormat, value, fs, depth + 1);
            }
            break;
        case 'y':
            n = RunLength(format, i);
            // The whole run is one token: one or two letters give 24 for 2024, three or more give
            // all four digits.
            out += n <= 2 ? Padded(date.Year % 100, 2) : Padded(date.Year, 4);
            break;
        case 'm':
            n = RunLength(format, i);
            // In "hh:mm" the 'm' follows an 'h', as the separator does not change `lastToken`, so
            // it gives minutes; in "dd/mm" it gives the month. Three or more letters give a month
            // name even after an hour.
            if (lastToken == 'h' && n <= 2) {
                out += Number(time.Minute, n, 2);
            } else if (n == 1) {
                out += std::to_string(date.Month);
            } else if (n == 2) {
                out += Padded(date.Month, 2);
            } else if (n == 3) {
                out += fs.ShortMonthNames[static_cast<std::size_t>(date.Month - 1)];
            } else {
                // A longer run is used up four letters at a time: "mmmmm" writes the long name and
                // then the month number.
                n = 4;
                out += fs.LongMonthNames[static_cast<std::size_t>(date.Month - 1)];
            }
            break;
        case 'd':
            n = std::min<std::size_t>(RunLength(format, i), 6);
            if (n == 1)
                out += std::to_string(date.Day);
            else if (n == 2)
                out += Padded(date.Day, 2);
            else if (n == 3)
                out += fs.ShortDayNames[static_cast<std::size_t>(DayOfWeekIndex(value))];
            else if (n == 4)
                out += fs.LongDayNames[static_cast<std::size_t>(DayOfWeekIndex(value))];
            else
                Append(out, fs.ShortDateFormat, value, fs, depth + 1);
            break;
        case 'h': {
            n = std::min<std::size_t>(RunLength(format, i), 2);
            int hour = time.Hour;
            if (twelveHour) {
                // Hours 0 and 12 both show as 12, and 13 shows as 1.
                hour %= 12;
                if (hour == 0) hour = 12;
            }
            out += Number(hour, n, 2);
            break;
        }
        case 'n':
            n = std::min<std::size_t>(RunLength(format, i), 2);
            out += Number(time.Minute, n, 2);
            break;
        case 's':
            n = std::min<std::size_t>(RunLength(format, i), 2);
            out += Number(time.Second, n, 2);
            break;
        case 'z':
            // Two letters pad to three digits just as three do: 7 ms is "7" for z and "007" for zz
            // or zzz.
            n = std::min<std::size_t>(RunLength(format, i), 3);
            out += Number(time.MilliSecond, n, 3);
            break;
        case 't':
            n = std::min<std::size_t>(RunLength(format, i), 2);
            Append(out, n == 1 ? fs.ShortTimeFormat : fs.LongTimeFormat, value, fs, depth + 1);
            break;
        case 'a':
            // The case of the marker's first letter sets the case of the output. The marker must
            // be taken whole, or its '/' and 'm' would be read as a date separator and a month.
            if (StartsWithNoCase(format, i, "am/pm")) {
                const bool upper = std::isupper(static_cast<unsigned char>(raw)) != 0;
                out += time.Hour < 12 ? (upper ? "AM" : "am") : (upper ? "PM" : "pm");
                n = 5;
            } else if (StartsWithNoCase(format, i, "a/p")) {
                const bool upper = std::isupper(static_cast<unsigned char>(raw)) != 0;
                out += time.Hour < 12 ? (upper ? "A" : "a") : (upper ? "P" : "p");
                n = 3;
            } else if (StartsWithNoCase(format, i, "ampm")) {
                out += time.Hour < 12 ? "AM" : "PM";
                n = 4;
            } else {
                // An 'a' that starts no marker is plain text.
                out.push_back(raw);
            }
            break;
        default: out.push_back(raw); break;
        }
        // Separators, digits and quoted text leave `lastToken` alone, but a letter copied as plain
        // text replaces it, so in "hxm" the 'm' is the month.
        if (std::isalpha(static_cast<unsigned char>(raw))) lastToken = c;
        i += n;
    }
}

} // namespace

// An empty pattern means "c": the short date, followed by the long time unless it is midnight.
std::string FormatDateTime(std::string_view format, TDateTime value, const TFormatSettings& fs) {
    std::string out;
    Append(out, format.empty() ? std::string_view("c") : format, value, fs, 0);
    return out;
}

std::string DateToStr(TDateTime value, const TFormatSettings& fs) {
    return FormatDateTime(fs.ShortDateFormat, value, fs);
}

std::string TimeToStr(TDateTime value, const TFormatSettings& fs) {
    return FormatDateTime(fs.LongTimeFormat, value, fs);
}

std::string DateTimeToStr(TDateTime value, const TFormatSettings& fs) { return FormatDateTime("c", value, fs); }

} // namespace kalvo
