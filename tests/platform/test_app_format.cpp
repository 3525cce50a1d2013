/*
 * Pins down how numbers and dates turn into text and back under explicit settings, and how those
 * settings are read from the user's locale. Tables of input and expected text run through one loop
 * per test, with the case printed on failure. Conversions take the settings as an argument, so the
 * first tests need no environment. The locale tests do depend on process-wide variables: they
 * change these through a helper that restores them, and use a pt_BR locale compiled once for the
 * suite.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/app/FormatSettings.h"

#if defined(__SANITIZE_ADDRESS__)
// GCC announces AddressSanitizer with a macro, Clang through __has_feature. The nested #if below
// matters: a preprocessor without __has_feature could not parse the call if it stood in the same
// condition.
#define KALVO_TEST_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KALVO_TEST_LSAN 1
#endif
#endif
#ifdef KALVO_TEST_LSAN
#include <sanitizer/lsan_interface.h>
#endif

namespace kalvo {
namespace {

TEST(AppFormatFloat, DisplayPatternsInBrazilianSettings) {
    const TFormatSettings br = TFormatSettings::PtBR();
    struct Case {
        const char* Format;
        double Value;
        const char* Expected;
    };
    // The pattern is written with ',' for grouping and '.' for the decimal point whatever the
    // settings say; the settings supply the characters that come out. So 1234567.891 under
    // "#,###,##0.00" is rounded to two decimals, grouped by three and printed as 1.234.567,89. '0'
    // forces a digit and '#' drops it, which is why 0.5 gives ",5" under "#.##". Sections after
    // ';' serve negative values and zero, and the negative section prints no sign of its own
    // accord: -5 becomes (5,00).
    const Case cases[] = {
        {"#,###,##0.00", 1234567.891, "1.234.567,89"},
        {"#,###,##0.00", 0, "0,00"},
        {"#,###,##0.00", 0.5, "0,50"},
        {"#,###,##0.00", -1234.5, "-1.234,50"},
        {"#,###,##0.00", 999.999, "1.000,00"},
        {"#,###,###,##0.00", 1234567890.1, "1.234.567.890,10"},
        {"#,###,##0.00", 123456789012.34, "123.456.789.012,34"}, // grouping goes on past the pattern's width
        // Half away from zero on the decimal value as written, not on the binary one.
        {"#,###,##0.00", 1.005, "1,01"},
        {"#,###,##0.00", -1.005, "-1,01"},
        {"0.00", 2.675, "2,68"},
        {"0.00", 0.125, "0,13"},
        {"0.00", 0.1 + 0.2, "0,30"},
        {"0", 2.5, "3"},
        {"0", -2.5, "-3"},
        {"0", 0.49, "0"},
        {"0", 1e15, "1000000000000000"},
        // A value that rounds to zero has no sign.
        {"0.00", -0.004, "0,00"},
        {"0", -0.4, "0"},
        {"#,##0", 999.5, "1.000"},
        {"#,##0", 100, "100"},
        {"#,##0", -1234567, "-1.234.567"},
        {"#,##0", 0, "0"},
        {"0.##", 1.5, "1,5"},
        {"0.##", 2, "2"},
        {"#.##", 0.5, ",5"},
        {"000", 7, "007"},
        {"R$ #,##0.00", 10, "R$ 10,00"},
        {"0.00 'kg'", 3, "3,00 kg"},
        {"0.00;(0.00)", -5, "(5,00)"},
        {"0.00;(0.00)", 5, "5,00"},
        {"0.00;-0.00;'zero'", 0, "zero"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatFloat(c.Format, c.Value, br), c.Expected) << c.Format << " " << c.Value;
}

TEST(AppFormatFloat, SeparatorsComeFromTheSettings) {
    EXPECT_EQ(FormatFloat("#,###,##0.00", 1234567.891, TFormatSettings::Default()), "1,234,567.89");
    TFormatSettings swiss = TFormatSettings::Default();
    // Changing one separator leaves the other alone: the thousands mark becomes an apostrophe
    // while the decimal point stays as in the defaults.
    swiss.ThousandSeparator = '\'';
    EXPECT_EQ(FormatFloat("#,##0.00", 1234.5, swiss), "1'234.50");
}

TEST(AppFormatFloat, SpecialValuesAndEmptyPattern) {
    const TFormatSettings br = TFormatSettings::PtBR();
    // NaN and infinity bypass the pattern and come out as fixed words. An empty pattern means the
    // general format, still with the decimal separator of the settings.
    EXPECT_EQ(FormatFloat("0.00", std::numeric_limits<double>::quiet_NaN(), br), "NAN");
    EXPECT_EQ(FormatFloat("0.00", -std::numeric_limits<double>::infinity(), br), "-INF");
    EXPECT_EQ(FormatFloat("", 1.5, br), "1,5");
}

TEST(AppFloatToStr, GeneralFormat) {
    struct Case {
        double Value;
        const char* Expected;
    };
    // The general format keeps at most 15 significant digits, so 0.1 + 0.2 loses its binary tail
    // and prints 0.3. Plain notation ends at 1e15: 123456789012345 has 15 digits and stays plain,
    // while 999999999999999.9 rounds up to 1E15. On the small side 0.0001 is still plain and
    // 0.00001 turns into 1E-5.
    const Case cases[] = {
        {0, "0"},
        {-0.0, "0"},
        {1.5, "1.5"},
        {-2.25, "-2.25"},
        {100, "100"},
        {0.1, "0.1"},
        {0.1 + 0.2, "0.3"},
        {1.0 / 3.0, "0.333333333333333"},
        {2.0 / 3.0, "0.666666666666667"},
        {123456789012345, "123456789012345"},
        {999999999999999.9, "1E15"},
        {1e15, "1E15"},
        {1e20, "1E20"},
        {-1.5e20, "-1.5E20"},
        {0.0001, "0.0001"},
        {0.00001, "1E-5"},
        {1.5e-6, "1.5E-6"},
    };
    for (const Case& c : cases) EXPECT_EQ(FloatToStr(c.Value, TFormatSettings::Default()), c.Expected) << c.Value;
    EXPECT_EQ(FloatToStr(1234.5, TFormatSettings::PtBR()), "1234,5");
    EXPECT_EQ(FloatToStr(1.5e-6, TFormatSettings::PtBR()), "1,5E-6");
}

// Whenever the shortcut says a value comes back from its text unchanged, the text says so too, bit
// for bit; and it says so for the prices and short decimals that make up a stock table.
TEST(AppFloatToStr, TheShortcutAgreesWithTheTextRoundTrip) {
    // A fixed seed makes the generated values the same on each run, so a failure can be repeated.
    std::mt19937_64 random(1225);
    // There are 17 hand-picked values here, and the count of cents below skips exactly that many.
    // Adding or removing one means changing the 17 there too.
    std::vector<double> values = {
        0.1,    0.3, 2.5,  1234.56,   -0.01, 99999999999.99, 123456789012345.0,     1e15, 1e22, 1e-300,
        5e-324, 0.0, -0.0, 1.0 / 3.0, 1e308, 2e-308,         1.7976931348623157e308};
    for (int i = 0; i < 200000; ++i) {
        switch (i % 5) {
        case 0: values.push_back(static_cast<double>(random() % 10000000) / 100.0); break; // cents
        case 1: values.push_back(static_cast<double>(random() % 1000) / 8.0 * 1e-6); break;
        case 2: { // any bits: every exponent, subnormals, infinities and NaNs
            const std::uint64_t bits = random();
            double d;
            // Copying the bytes is the defined way to turn an integer's bits into a double;
            // reading through a cast pointer would break the aliasing rules.
            std::memcpy(&d, &bits, sizeof d);
            values.push_back(d);
            break;
        }
        // One step below a power of ten, with exponents from -20 to 19. Fifteen digits round such
        // a value up to the power itself, so its text reads back as a different number.
        case 3: values.push_back(std::nextafter(std::pow(10.0, static_cast<int>(random() % 40) - 20), 0.0)); break;
        default: values.push_back(static_cast<double>(random() % 1000000000000000) * 1e-3); break; // 15 digits
        }
    }
    int shortcuts = 0, cents = 0;
    for (const TFormatSettings& fs : {TFormatSettings::Default(), TFormatSettings::PtBR()}) {
        for (std::size_t i = 0; i < values.size(); ++i) {
            const double v = values[i];
            // The check goes one way. A yes must be confirmed by the real round trip, while a no
            // is accepted without proof, so the shortcut may be cautious. The totals after the
            // loop keep it from passing by refusing too much.
            if (!FloatTextGivesBackItself(v, fs)) continue;
            ++shortcuts;
            // Past the 17 fixed values, positions 0, 5, 10 and so on came from case 0, the prices
            // in cents. That is 200000 / 5 = 40000 per settings object, and two settings objects
            // are tried.
            if (i >= 17 && (i - 17) % 5 == 0) ++cents;
            double back = 0;
            ASSERT_TRUE(TryStrToFloat(FloatToStr(v, fs), back, fs)) << v;
            // Comparing with == would accept +0 for -0 and would reject a NaN even with identical
            // bits, so the bytes are compared.
            ASSERT_EQ(std::memcmp(&back, &v, sizeof v), 0) << FloatToStr(v, fs);
        }
    }
    EXPECT_EQ(cents, 2 * 40000); // every price in cents takes the shortcut
    // The two passes look at 400034 values together, so roughly half of them must take the
    // shortcut.
    EXPECT_GT(shortcuts, 2 * 100000);
    EXPECT_FALSE(FloatTextGivesBackItself(-0.0, TFormatSettings::Default())); // "0" reads as +0
    EXPECT_FALSE(FloatTextGivesBackItself(1.0 / 3.0, TFormatSettings::Default()));
    TFormatSettings odd = TFormatSettings::Default();
    // With 'E' as the decimal separator, the text of 2.5 could be taken for a number with an
    // exponent, so the shortcut has to refuse a value it accepts under normal settings.
    odd.DecimalSeparator = 'E';
    EXPECT_FALSE(FloatTextGivesBackItself(2.5, odd));
}

TEST(AppStrToNumber, FloatsUseTheLocaleSeparatorOnly) {
    const TFormatSettings br = TFormatSettings::PtBR();
    struct Case {
        const char* Text;
        std::optional<double> Expected;
    };
    // An empty optional marks text that must be refused. Under Brazilian settings the point is
    // refused even as a thousands mark, so "1.234,5" does not parse. Blanks around the number are
    // accepted, a digit on one side of the comma is enough, and a value too large for a double,
    // such as 1e999, is a failure rather than infinity.
    const Case cases[] = {
        {"1,5", 1.5},
        {" -2,25 ", -2.25},
        {"+3", 3.0},
        {",5", 0.5},
        {"5,", 5.0},
        {"1e3", 1000.0},
        {"1,5E-2", 0.015},
        {"1.5", std::nullopt},
        {"1.234,5", std::nullopt},
        {"", std::nullopt},
        {",", std::nullopt},
        {"-", std::nullopt},
        {"1,2,3", std::nullopt},
        {"1e", std::nullopt},
        {"abc", std::nullopt},
        {"12abc", std::nullopt},
        {"1e999", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
    };
    for (const Case& c : cases) {
        // A marker that no case expects, so a write to the target during a failed parse shows up.
        double value = -99;
        const bool ok = TryStrToFloat(c.Text, value, br);
        EXPECT_EQ(ok, c.Expected.has_value()) << c.Text;
        if (ok && c.Expected) {
            EXPECT_DOUBLE_EQ(value, *c.Expected) << c.Text;
        }
        if (!ok) {
            EXPECT_EQ(value, -99) << "a failed parse leaves the target alone: " << c.Text;
        }
    }
    double value = 0;
    EXPECT_TRUE(TryStrToFloat("1.5", value, TFormatSettings::Default()));
    EXPECT_DOUBLE_EQ(value, 1.5);
}

TEST(AppStrToNumber, IntegersAsThePlatformReadsThem) {
    struct Case {
        const char* Text;
        std::optional<long long> Expected;
    };
    // Blanks are accepted before the number but not after it, unlike for floats. Both $ and 0x
    // introduce hexadecimal, with the sign in front: -$10 is -16. The two ends of the 64-bit range
    // parse and one past the top fails. The lowest value comes from numeric_limits because its
    // digits without the minus do not fit a long long literal.
    const Case cases[] = {
        {"0", 0},
        {"1", 1},
        {"-1", -1},
        {"7", 7},
        {"+5", 5},
        {" 12", 12},
        {"$1F", 31},
        {"0x10", 16},
        {"-$10", -16},
        {"9223372036854775807", 9223372036854775807LL},
        {"-9223372036854775808", std::numeric_limits<long long>::min()},
        {"9223372036854775808", std::nullopt},
        {"", std::nullopt},
        {" ", std::nullopt},
        {"-", std::nullopt},
        {"abc", std::nullopt},
        {"12 ", std::nullopt},
        {"1.5", std::nullopt},
        {"0x", std::nullopt},
        {"--1", std::nullopt},
    };
    for (const Case& c : cases) {
        long long value = -99;
        const bool ok = TryStrToInt(c.Text, value);
        EXPECT_EQ(ok, c.Expected.has_value()) << c.Text;
        if (ok && c.Expected) {
            EXPECT_EQ(value, *c.Expected) << c.Text;
        }
    }
}

TEST(AppFormatDateTime, Patterns) {
    const TFormatSettings br = TFormatSettings::PtBR();
    // Day, month, minute and second have one digit, so padded and unpadded patterns give different
    // text; the hour is past noon, so the 12-hour form differs too.
    const TDateTime moment = EncodeDateTime(2024, 3, 5, 14, 7, 9, 45); // a Tuesday
    struct Case {
        const char* Format;
        const char* Expected;
    };
    // The letter m means month unless it follows h. Text in single or double quotes is copied as
    // it stands. The patterns ddddd, t and tt expand to the short date, short time and long time
    // of the settings, and c, like an empty pattern, gives date and time together.
    const Case cases[] = {
        {"dd/mm/yyyy", "05/03/2024"},
        {"d/m/yy", "5/3/24"},
        {"yyyymmdd", "20240305"},
        {"hh:nn:ss", "14:07:09"},
        {"hh:mm", "14:07"}, // m right after h is minutes
        {"h:n:s.zzz", "14:7:9.045"},
        {"z", "45"},
        {"h:nn am/pm", "2:07 pm"},
        {"h:nn AM/PM", "2:07 PM"},
        {"ddd dddd", "ter terça-feira"},
        {"mmm mmmm", "mar março"},
        {"'dia' d \"de\" mmmm", "dia 5 de março"},
        {"ddddd", "05/03/2024"},
        {"t tt", "14:07 14:07:09"},
        {"c", "05/03/2024 14:07:09"},
        {"", "05/03/2024 14:07:09"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatDateTime(c.Format, moment, br), c.Expected) << c.Format;

    TFormatSettings dashed = br;
    // The '/' and ':' of a pattern are placeholders for the separators in the settings, not
    // literal characters.
    dashed.DateSeparator = '-';
    dashed.TimeSeparator = '.';
    EXPECT_EQ(FormatDateTime("dd/mm/yyyy hh:nn", moment, dashed), "05-03-2024 14.07");
    EXPECT_EQ(FormatDateTime("ddd mmm", moment, TFormatSettings::Default()), "Tue Mar");
    // Day 0 is 30/12/1899, and the fraction of a negative value still counts forward from
    // midnight. So -1.25 is day -1, 29/12/1899, plus a quarter of a day, 06:00; plain subtraction
    // would land on 28/12 at 18:00.
    EXPECT_EQ(FormatDateTime("dd/mm/yyyy hh:nn", TDateTime{-1.25}, br), "29/12/1899 06:00");
}

TEST(AppFormatDateTime, DefaultTextLeavesOutMidnight) {
    const TFormatSettings br = TFormatSettings::PtBR();
    EXPECT_EQ(DateTimeToStr(EncodeDate(2024, 3, 5), br), "05/03/2024");
    // A single second past midnight is enough to bring the time part back.
    EXPECT_EQ(DateTimeToStr(EncodeDateTime(2024, 3, 5, 0, 0, 1, 0), br), "05/03/2024 00:00:01");
    EXPECT_EQ(DateTimeToStr(EncodeDateTime(2024, 3, 5, 9, 5, 0, 0), TFormatSettings::Default()), "03/05/2024 09:05:00");
    EXPECT_EQ(DateToStr(EncodeDateTime(2024, 3, 5, 9, 5, 0, 0), br), "05/03/2024");
    EXPECT_EQ(TimeToStr(EncodeDateTime(2024, 3, 5, 9, 5, 0, 0), br), "09:05:00");
}

// Sets locale variables for one test and puts the old values back.
class TEnvironment {
public:
    // Passing null removes the variable. The old value is saved on the first call for a name only,
    // so setting it several times in one test still restores what was there before the test.
    void Set(const char* name, const char* value) {
        if (!FSaved.count(name)) {
            const char* old = std::getenv(name);
            // The text is copied because a later setenv may invalidate the pointer from getenv. An
            // empty optional records that the variable did not exist, which differs from existing
            // with an empty value.
            FSaved[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~TEnvironment() {
        for (const auto& [name, value] : FSaved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> FSaved;
};

class AppUserLocale : public ::testing::Test {
protected:
    // glibc's newlocale keeps the LOCPATH search list it builds; only these tests set LOCPATH.
    static TFormatSettings ReadUserLocale() {
#ifdef KALVO_TEST_LSAN
        __lsan::ScopedDisabler ignoreGlibcLeak;
#endif
        return TFormatSettings::FromUserLocale();
    }

    // The machine may have no locale but C installed: compile pt_BR into a private folder once.
    static void SetUpTestSuite() {
        // The process id keeps test programs running at the same time from sharing, and deleting,
        // one another's folder.
        FLocaleDir = std::filesystem::temp_directory_path() / ("kalvo-locale-" + std::to_string(getpid()));
        std::filesystem::create_directories(FLocaleDir);
        const std::string command =
            "localedef -i pt_BR -f UTF-8 '" + (FLocaleDir / "pt_BR.UTF-8").string() + "' >/dev/null 2>&1";
        FHavePtBR = std::system(command.c_str()) == 0;
    }
    static void TearDownTestSuite() {
        std::error_code ignored;
        // The overload with an error code does not throw when the folder cannot be removed.
        std::filesystem::remove_all(FLocaleDir, ignored);
    }
    void UsePrivateLocales() {
        if (!FHavePtBR) GTEST_SKIP() << "localedef could not build pt_BR";
        // LOCPATH makes glibc search this folder for locales by name, which is why the compiled
        // locale is stored under the same name the tests put into LANG.
        FEnv.Set("LOCPATH", FLocaleDir.c_str());
    }
    void ClearLocaleVariables() {
        // LC_ALL beats the category variables and those beat LANG, so a value left from the
        // machine could hide what a test sets.
        for (const char* name : {"LC_ALL", "LC_NUMERIC", "LC_TIME", "LANG"}) FEnv.Set(name, nullptr);
    }

    static inline std::filesystem::path FLocaleDir;
    static inline bool FHavePtBR = false;
    // Google Test builds a new fixture object for each test, so this member's destructor puts the
    // environment back between tests, while the static members above last for the suite.
    TEnvironment FEnv;
};

TEST_F(AppUserLocale, FallsBackToTheCConventions) {
    const TFormatSettings def = TFormatSettings::Default();
    // The plain C names, a locale that does not exist and an empty name must all end at the
    // defaults.
    for (const char* name : {"C", "POSIX", "C.UTF-8", "xx_NOWHERE.UTF-8", ""}) {
        ClearLocaleVariables();
        FEnv.Set("LANG", name);
        const TFormatSettings fs = ReadUserLocale();
        EXPECT_EQ(fs.DecimalSeparator, def.DecimalSeparator) << name;
        EXPECT_EQ(fs.ThousandSeparator, def.ThousandSeparator) << name;
        EXPECT_EQ(fs.ShortDateFormat, def.ShortDateFormat) << name;
        EXPECT_EQ(fs.LongTimeFormat, def.LongTimeFormat) << name;
    }
}

TEST_F(AppUserLocale, ReadsBrazilianSettingsFromTheLocale) {
    UsePrivateLocales();
    ClearLocaleVariables();
    FEnv.Set("LANG", "pt_BR.UTF-8");
    const TFormatSettings fs = ReadUserLocale();
    EXPECT_EQ(fs.DecimalSeparator, ',');
    EXPECT_EQ(fs.ThousandSeparator, '.');
    EXPECT_EQ(fs.DateSeparator, '/');
    EXPECT_EQ(fs.ShortDateFormat, "dd/mm/yyyy");
    EXPECT_EQ(fs.LongTimeFormat, "hh:nn:ss");
    // Month names count from zero, so index 2 is March.
    EXPECT_EQ(fs.LongMonthNames[2], "março");
    EXPECT_EQ(FormatFloat("#,###,##0.00", 1234567.891, fs), "1.234.567,89");
    EXPECT_EQ(DateTimeToStr(EncodeDateTime(2024, 3, 5, 14, 7, 9, 0), fs), "05/03/2024 14:07:09");
}

TEST_F(AppUserLocale, CategoriesFollowTheirOwnVariables) {
    UsePrivateLocales();
    ClearLocaleVariables();
    FEnv.Set("LANG", "C");
    FEnv.Set("LC_NUMERIC", "pt_BR.UTF-8");
    TFormatSettings fs = ReadUserLocale();
    EXPECT_EQ(fs.DecimalSeparator, ',');
    EXPECT_EQ(fs.ShortDateFormat, TFormatSettings::Default().ShortDateFormat);

    // LC_NUMERIC from the first half must go, or the decimal separator would still be a comma in
    // the check below.
    ClearLocaleVariables();
    FEnv.Set("LANG", "C");
    FEnv.Set("LC_TIME", "pt_BR.UTF-8");
    fs = ReadUserLocale();
    EXPECT_EQ(fs.DecimalSeparator, '.');
    EXPECT_EQ(fs.ShortDateFormat, "dd/mm/yyyy");

    // LC_ALL overrides every category.
    FEnv.Set("LC_ALL", "C");
    // LC_TIME still names pt_BR here, so the default date format can come only from LC_ALL taking
    // precedence.
    fs = ReadUserLocale();
    EXPECT_EQ(fs.ShortDateFormat, TFormatSettings::Default().ShortDateFormat);
}

} // namespace
} // namespace kalvo
