#pragma once
// The user's regional settings, read once, and the formatters that use them. The screen, the report,
// the error log, the SQL literals and kalvo-stock all format through here; tests set it explicitly.
#include <array>
#include <string>
#include <string_view>

#include "platform/app/DateTime.h"

namespace kalvo {

struct TFormatSettings {
    char DecimalSeparator = '.';
    char ThousandSeparator = ',';
    char DateSeparator = '/';
    std::string ShortDateFormat = "mm/dd/yyyy";
    std::string LongTimeFormat = "hh:nn:ss";
    char TimeSeparator = ':';
    std::string ShortTimeFormat = "hh:nn";
    // Names for "mmm", "mmmm", "ddd" and "dddd"; days start on Sunday, as the platform counts them.
    std::array<std::string, 12> ShortMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::array<std::string, 12> LongMonthNames{"January", "February", "March",     "April",   "May",      "June",
                                               "July",    "August",   "September", "October", "November", "December"};
    std::array<std::string, 7> ShortDayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    std::array<std::string, 7> LongDayNames{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                            "Thursday", "Friday", "Saturday"};

    // The C conventions (what a machine without the user's locale gets).
    static TFormatSettings Default();
    // Brazilian settings: "," decimal, "." thousands, "/" date, dd/mm/yyyy, hh:nn:ss.
    static TFormatSettings PtBR();
    // From LC_ALL / LC_NUMERIC / LC_TIME / LANG (Windows: the user's regional settings);
    // falls back to Default() when the locale is not installed.
    static TFormatSettings FromUserLocale();
};

// Display formats of the platform's FormatFloat: "#,###,##0.00", "0.00", "0", "#,##0" ...
// ',' in the pattern asks for thousands grouping, '.' marks the decimals; separators come from `fs`.
std::string FormatFloat(std::string_view format, double value, const TFormatSettings& fs);
// General format: up to 15 significant digits, no trailing zeros, the locale's decimal separator.
std::string FloatToStr(double value, const TFormatSettings& fs);
// Parses a number written with the locale's decimal separator (no grouping); false when not a number.
bool TryStrToFloat(std::string_view text, double& value, const TFormatSettings& fs);
// True when TryStrToFloat(FloatToStr(value, fs), fs) gives back `value` itself, told without
// writing the text: so for every normal value that some decimal of at most 15 significant digits
// reads as (2.5, 1234.56, 0.1). False when it does not or cannot tell; then only the text says.
bool FloatTextGivesBackItself(double value, const TFormatSettings& fs);
bool TryStrToInt(std::string_view text, long long& value);

// FormatDateTime patterns: c d dd ddd dddd ddddd m mm mmm mmmm yy yyyy h hh n nn s ss z zzz t tt am/pm,
// quoted literals; '/' and ':' map to the separators; m right after an h means minutes.
std::string FormatDateTime(std::string_view format, TDateTime value, const TFormatSettings& fs);
std::string DateToStr(TDateTime value, const TFormatSettings& fs);
std::string TimeToStr(TDateTime value, const TFormatSettings& fs);
// Short date, a blank, long time; the time is left out at exactly midnight.
std::string DateTimeToStr(TDateTime value, const TFormatSettings& fs);

} // namespace kalvo
