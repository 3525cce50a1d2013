// Parameter values written into the "/sql" statement, the select test and the server's error
// message. These decide what SQL reaches the server, so the quoting rules are tried hardest.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <limits>
#include <ostream>
#include <vector>

#include "data/WebSQLText.h"
#include "platform/app/Exceptions.h"
#include "tests/data/test_query_fixtures.h"

namespace kalvo {
namespace {

using querytest::TAppFixture;

// Feeds statements and typed parameter values to the text routines and compares their output
// character by character, added blanks included. The substitution tests fill a TParams, pass it
// with a statement to SubstituteParams and check the one-line text it returns, while ParamLiteral
// is tested separately for the literal of a single value. Tests that change
// Application().FormatSettings run on the application fixture and set it before the call, because
// a literal must come out the same under each setting. The select check and the extraction of the
// server's message work on plain text and need no fixture.
class SubstituteParamsTest : public TAppFixture {};

// The parameter starts as ftUnknown and the setter called on the returned reference decides how it
// is written: SetAsInteger(7) gives a bare 7, SetAsString("x") gives 'x'. Assigning Value directly
// leaves the type alone, so tests that do so set DataType themselves.
TParam& Add(TParams& params, const std::string& name) {
    return params.CreateParam(TFieldType::ftUnknown, name, TParamType::ptInput);
}

TEST_F(SubstituteParamsTest, DateMarkerConsumesItsBlankAndLineBreaksBecomeBlanks) {
    TParams params;
    // The time of 14:30 must not reach the literal, which holds the date only, month first.
    Add(params, "xDATA").SetAsDateTime(EncodeDateTime(2026, 3, 15, 14, 30, 0, 0));
    Add(params, "ESTOQUE").SetAsInteger(0);
    // The date literal always joins with "/": a "." machine must send what a "/" machine sends.
    for (char separator : {'/', '.', '-'}) {
        SCOPED_TRACE(separator);
        Application().FormatSettings.DateSeparator = separator;
        // The text gets one blank at its end, and CR and LF become one blank each, so three blanks
        // follow :ESTOQUE. Its marker takes one of them, which leaves the two after the 0. In the
        // same way :xDATA takes the blank before AND, and the quote touches the word.
        EXPECT_EQ(SubstituteParams("SELECT * FROM T WHERE D >= :xDATA AND E > :ESTOQUE\r\n", params),
                  "SELECT * FROM T WHERE D >= '03/15/2026'AND E > 0  ");
    }
}

TEST_F(SubstituteParamsTest, StockQueryDateMarkerBeforeClosingParenthesis) {
    TParams params;
    Add(params, "xDATA").SetAsDateTime(EncodeDate(1900, 1, 1));
    Add(params, "ESTOQUE").SetAsInteger(-99999999);
    // A closing parenthesis gets a blank on each side, and that gives :xDATA the blank it needs to
    // be matched. The marker consumes the blank before the parenthesis; the one after it and the
    // two of the line break make the three blanks before AND. At the end the blank added to the
    // whole text makes four.
    const std::string sent =
        SubstituteParams("AND (PEDIDOS_MESTRE.DATA >= :xDATA)\r\nAND (PRODUTOS.ESTOQUE_ATUAL > :ESTOQUE)\r\n", params);
    EXPECT_EQ(sent, "AND (PEDIDOS_MESTRE.DATA >= '01/01/1900') "
                    "  AND (PRODUTOS.ESTOQUE_ATUAL > -99999999)    ");
}

// gtest names from the cases' descriptions.
template <typename TCase>
std::string CaseName(const ::testing::TestParamInfo<TCase>& info) {
    std::string name;
    // GoogleTest accepts only letters, digits and underscores in a test name. Descriptions that
    // differ only in punctuation would give the same name, and names must be unique within a
    // suite. The cast is needed because isalnum is undefined for a negative char.
    for (const char* p = info.param.Name; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

struct TSpacingCase {
    const char* Name;
    const char* Sql;
    const char* Expected;
};

// GoogleTest finds this overload by argument-dependent lookup and shows the description when a
// case fails, instead of the bytes of the struct.
void PrintTo(const TSpacingCase& c, std::ostream* out) { *out << c.Name; }

// The parameter interface is mixed in separately because the fixture already derives from the
// application fixture and so cannot also derive from TestWithParam.
class SubstituteSpacingTest : public SubstituteParamsTest, public ::testing::WithParamInterface<TSpacingCase> {};

// One parameter ID = 7 (integer) and one IDX = 'x' (string) for every case.
TEST_P(SubstituteSpacingTest, Writes) {
    // Both names are present in each case because ID is a prefix of IDX: a match that ignored the
    // end of the name would turn :IDX into 7X.
    TParams params;
    Add(params, "ID").SetAsInteger(7);
    Add(params, "IDX").SetAsString("x");
    EXPECT_EQ(SubstituteParams(GetParam().Sql, params), GetParam().Expected);
}

// A marker is matched together with the blank after it. Commas and closing parentheses are spaced
// first, so "IN (:ID,:IDX)" becomes "IN (:ID , :IDX )  " and then "IN (7, 'x')  ". A semicolon, an
// equals sign or a quote gets no such blank, so a marker right before one stays in the text.
// Literals, quoted identifiers and block comments are stepped over whole, and an apostrophe inside
// a comment must not open a literal.
const TSpacingCase SpacingCases[] = {
    {"commas and parentheses spaced", "f(a,b)", "f(a , b )  "},
    {"marker at the very end found", "A = :ID", "A = 7"},
    {"marker matched without regard to case", "A = :id AND B = :Idx", "A = 7AND B = 'x'"},
    {"marker before comma", "IN (:ID,:IDX)", "IN (7, 'x')  "},
    {"marker before semicolon stays", "A = :ID;", "A = :ID; "},
    {"marker before equals stays", "A = :ID=", "A = :ID= "},
    {"marker before quote stays", "A = :ID'", "A = :ID' "},
    {"longer name is not the shorter marker", "A = :IDX ", "A = 'x' "},
    {"unknown marker stays", "A = :OTHER", "A = :OTHER "},
    // Quoted text of the statement itself is copied untouched.
    {"comma in literal kept", "WHERE N = 'A,B'", "WHERE N = 'A,B' "},
    {"marker in literal kept", "WHERE N = ':ID ' OR M = :ID", "WHERE N = ':ID ' OR M = 7"},
    {"doubled quote stays inside literal", "N = 'it''s :ID ,)' AND :ID", "N = 'it''s :ID ,)' AND 7"},
    {"line break in literal kept", "N = 'a\r\nb'\r\n", "N = 'a\r\nb'   "},
    {"quoted identifier skipped", "SELECT \"A,:ID )\" FROM T", "SELECT \"A,:ID )\" FROM T "},
    {"doubled quote in identifier", "\"a\"\":ID \" , :ID", "\"a\"\":ID \"  ,  7"},
    {"unclosed literal runs to the end", "N = 'a,:ID ", "N = 'a,:ID  "},
    {"quote inside a comment starts nothing", "/* don't, :ID */ A = :ID", "/* don't, :ID */ A = 7"},
    {"unclosed comment runs to the end", "A = :ID /* :ID", "A = 7/* :ID "},
    {"double quote inside literal is plain text", "N = 'a\"b' AND :ID", "N = 'a\"b' AND 7"},
};

INSTANTIATE_TEST_SUITE_P(Cases, SubstituteSpacingTest, ::testing::ValuesIn(SpacingCases), CaseName<TSpacingCase>);

// Lines are joined into one, so a "--" comment would swallow the rest of the statement and an
// unset value's NULL would run into the next word; ID = 7, N an integer never set.
TEST_F(SubstituteParamsTest, CommentsAndNullSurviveTheJoiningOfLines) {
    TParams params;
    Add(params, "ID").SetAsInteger(7);
    // N has a type but no value, so it is written as NULL without quotes. NULL keeps the blank
    // that a value would consume: ":N AND" gives "NULL AND", while ":ID AND" gives "7AND".
    params.CreateParam(TFieldType::ftInteger, "N", TParamType::ptInput);
    // A "--" comment is dropped up to its line end, and the line end still becomes blanks. In the
    // first case the blank before the comment plus CR and LF make the three blanks before WHERE.
    // Dashes inside a literal, or two dashes parted by a blank, start no comment.
    struct TCase {
        const char* Sql;
        const char* Expected;
    } cases[] = {
        {"SELECT * FROM T -- filtro\r\nWHERE A = :ID", "SELECT * FROM T   WHERE A = 7"},
        {"SELECT * FROM T -- d'agua, :ID )\r\nWHERE A = :ID", "SELECT * FROM T   WHERE A = 7"},
        {"SELECT * FROM T\n-- fim", "SELECT * FROM T  "},
        {"A = '--' AND B = :ID -- x\nOR C = 1", "A = '--' AND B = 7 OR C = 1 "},
        {"A = :N AND B = 1", "A = NULL AND B = 1 "},
        {"A IN (:N,:ID)", "A IN (NULL , 7)  "},
        {"A = :N", "A = NULL "},
        {"A = 5 - -1", "A = 5 - -1 "},
    };
    for (const auto& c : cases) EXPECT_EQ(SubstituteParams(c.Sql, params), c.Expected) << c.Sql;
}

TEST_F(SubstituteParamsTest, DuplicateNamesTakeTheFirstValueAtEveryPlace) {
    TParams params;
    Add(params, "ID").SetAsInteger(1);
    Add(params, "ID").SetAsInteger(2);
    // The value 2 is never written. This differs from the direct path, where each marker takes the
    // value at its own index.
    EXPECT_EQ(SubstituteParams("A = :ID OR B = :ID", params), "A = 1OR B = 1");
}

TEST_F(SubstituteParamsTest, ValuesAreWrittenOnceAndNeverScannedAgain) {
    TParams params;
    // A value that holds the next parameter's marker: scanning it again would write P2 into the
    // quoted value and break its quoting.
    Add(params, "P1").SetAsString("x :P2 ' OR 1=1 --");
    // P2 must exist for this check to mean anything: a second scan would find ":P2 " inside P1's
    // value and put a 5 there. The value's own quote is doubled, which keeps the text after it
    // inside the literal.
    Add(params, "P2").SetAsInteger(5);
    EXPECT_EQ(SubstituteParams("A = :P1 AND B = :P2", params), "A = 'x :P2 '' OR 1=1 --'AND B = 5");

    // Commas and parentheses of values are sent as they are.
    TParams list;
    Add(list, "N").SetAsString("a,b)");
    EXPECT_EQ(SubstituteParams("N = :N", list), "N = 'a,b)'");
}

TEST_F(SubstituteParamsTest, UnconvertibleValueRaises) {
    TParams params;
    // Value is assigned directly so that the text is stored as it is; the integer type set on the
    // next line then forces a conversion that has to fail.
    Add(params, "ID").Value = std::string("1 OR 1=1");
    params[0].DataType = TFieldType::ftInteger;
    EXPECT_THROW(SubstituteParams("A = :ID", params), EConvertError);
}

TEST_F(SubstituteParamsTest, EveryParameterIsConvertedEvenWhenItsMarkerIsNotWrittenIn) {
    // Each parameter's literal is built whether or not its marker is replaced, so a bad value
    // never slips through because its marker happens to be unmatched.
    struct TCase {
        const char* Name;
        const char* Sql;
        const char* BadName; // the parameter holding the unconvertible value
    };
    // In the last case both parameters are named OK. The first one supplies the text at both
    // places, yet the second must still be converted and raise.
    const TCase cases[] = {
        {"marker followed by a semicolon", "A = :OK AND B = :BAD;", "BAD"},
        {"marker absent from the text", "A = :OK", "BAD"},
        {"second of a duplicate name", "A = :OK AND B = :OK", "OK"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TParams params;
        Add(params, "OK").SetAsInteger(1);
        Add(params, c.BadName);
        // The bad parameter is reached by its index, since it is added second in each case and a
        // name would be ambiguous for the duplicate.
        params[1].DataType = TFieldType::ftInteger;
        params[1].Value = std::string("x");
        EXPECT_THROW(SubstituteParams(c.Sql, params), EConvertError);
    }
}

struct TLiteralCase {
    const char* Name;
    TFieldType Type;
    // Holds std::monostate for a parameter that was never set.
    TValue Value;
    const char* Expected;
};

void PrintTo(const TLiteralCase& c, std::ostream* out) { *out << c.Name; }

class ParamLiteralTest : public TAppFixture, public ::testing::WithParamInterface<TLiteralCase> {};

TEST_P(ParamLiteralTest, UnderBothRegionalSettings) {
    TParam param("P", GetParam().Type, TParamType::ptInput);
    param.Value = GetParam().Value;
    // The decimal separator differs between the two settings, but 12.5 has to give 12.50 under
    // both, as a comma would split the number into two SQL items.
    for (const TFormatSettings& fs : {TFormatSettings::Default(), TFormatSettings::PtBR()}) {
        Application().FormatSettings = fs;
        SCOPED_TRACE(fs.DecimalSeparator);
        EXPECT_EQ(ParamLiteral(param), GetParam().Expected);
    }
}

// Built when the suite is registered, not at static initialisation: the date routines have
// namespace-scope state of their own.
std::vector<TLiteralCase> LiteralCases() {
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so the largeint case passes only
    // if the value stays an integer all the way. An unset value gives NULL for numbers and dates
    // but an empty literal for a string. Line breaks inside a value are kept, unlike those of the
    // statement.
    return {
        {"integer", TFieldType::ftInteger, std::int32_t{-42}, "-42"},
        {"smallint from text", TFieldType::ftSmallint, std::string(" 12 "), "12"},
        {"largeint", TFieldType::ftLargeint, std::int64_t{9007199254740993}, "9007199254740993"},
        {"largeint from hex text", TFieldType::ftLargeint, std::string("0x10"), "16"},
        {"word", TFieldType::ftWord, std::int32_t{65535}, "65535"},
        {"bytes holding a number", TFieldType::ftBytes, std::int32_t{3}, "3"},
        {"float two decimals", TFieldType::ftFloat, 12.5, "12.50"},
        {"currency rounds", TFieldType::ftCurrency, -3.456, "-3.46"},
        {"float from int", TFieldType::ftFloat, std::int32_t{1000000}, "1000000.00"},
        {"date", TFieldType::ftDate, EncodeDate(2026, 12, 1), "'12/01/2026'"},
        {"datetime drops the time", TFieldType::ftDateTime, EncodeDateTime(2024, 2, 29, 23, 59, 59, 0), "'02/29/2024'"},
        {"timestamp", TFieldType::ftTimeStamp, EncodeDate(1900, 1, 1), "'01/01/1900'"},
        {"time in long time format", TFieldType::ftTime, EncodeTime(8, 5, 9, 0), "'08:05:09'"},
        {"string with quote", TFieldType::ftString, std::string("copo d'agua"), "'copo d''agua'"},
        {"string never set", TFieldType::ftString, std::monostate{}, "''"},
        {"unknown type as text", TFieldType::ftUnknown, std::string("a'b'"), "'a''b'''"},
        {"memo", TFieldType::ftMemo, std::string("linha 1\r\nlinha 2"), "'linha 1\r\nlinha 2'"},
        {"boolean as text", TFieldType::ftBoolean, true, "'True'"},
        {"integer never set", TFieldType::ftInteger, std::monostate{}, "NULL"},
        {"float never set", TFieldType::ftFloat, std::monostate{}, "NULL"},
        {"date never set", TFieldType::ftDateTime, std::monostate{}, "NULL"},
    };
}

INSTANTIATE_TEST_SUITE_P(Types, ParamLiteralTest, ::testing::ValuesIn(LiteralCases()), CaseName<TLiteralCase>);

TEST_F(SubstituteParamsTest, NumericLiteralsNeverComeFromRawText) {
    struct TCase {
        TFieldType Type;
        TValue Value;
    };
    // Numbers are written without quotes, so text that does not convert would become part of the
    // statement, and the date text carries a quote that would end its literal. Infinity and NaN
    // have no SQL literal. A byte array raises here, although the bytes type is accepted when it
    // holds a number.
    const TCase cases[] = {
        {TFieldType::ftInteger, std::string("1; DROP TABLE PRODUTOS")},
        {TFieldType::ftFloat, std::string("1 OR 1=1")},
        {TFieldType::ftFloat, std::numeric_limits<double>::infinity()},
        {TFieldType::ftCurrency, std::nan("")},
        {TFieldType::ftDate, std::string("01/01/2000' OR ''='")},
        {TFieldType::ftVarBytes, TBytes{'1', ' ', 'O', 'R'}},
    };
    for (const TCase& c : cases) {
        TParam param("P", c.Type, TParamType::ptInput);
        param.Value = c.Value;
        SCOPED_TRACE(FieldTypeName(c.Type));
        EXPECT_THROW(ParamLiteral(param), EConvertError);
    }
}

TEST(IsSelectStatementTest, Table) {
    struct TCase {
        const char* Text;
        bool Select;
    };
    // Leading white space is skipped and letter case ignored, but the word must be followed by a
    // blank. That works for multi-line statements because SubstituteParams has already turned line
    // breaks into blanks; a tab is not converted by this check.
    const TCase cases[] = {
        {"select * from T", true},
        {"SELECT  * ", true}, // "SELECT\r\n*" after the spacing
        {" \t\r\n Select x", true},
        {"select*from T", false},
        {"select", false},
        {"selection x", false},
        {"select\t* from T", false}, // only a blank follows the word
        {"UPDATE T SET A = 1", false},
        {"", false},
    };
    for (const TCase& c : cases) EXPECT_EQ(IsSelectStatement(c.Text), c.Select) << '"' << c.Text << '"';
}

TEST(ExtractServerMessageTest, Table) {
    const std::string start(ServerMessageStart);
    const std::string end(ServerMessageEnd);
    struct TCase {
        const char* Name;
        std::string Page;
        std::string Expected;
    };
    // The end marker is searched for only after the start marker, so a stray one earlier in the
    // page does not matter. A start marker without an end gives an empty message. Only a page with
    // no start marker falls back to its text, with tags removed and runs of white space reduced to
    // one blank.
    const TCase cases[] = {
        {"message between markers",
         "<html><head><TITLE>KRV.Net</TITLE></head><body>" + start + "Tabela inexistente" + end + "</body></html>",
         "Tabela inexistente"},
        {"inner tags, blanks and entities kept", start + "  <b>a</b> &amp; b " + end, "  <b>a</b> &amp; b "},
        {"first start marker, first end marker after it", "x" + end + start + "um" + end + start + "dois" + end, "um"},
        {"start marker without end marker", "<TITLE>KRV.Net</TITLE>" + start + "sem fim</font>", ""},
        {"empty message", start + end, ""},
        {"no start marker: the page's text", "<html><TITLE>Erro</TITLE><body>\r\n  Falha   geral\r\n</body></html>",
         "Erro Falha geral"},
        {"empty page", "", ""},
    };
    for (const TCase& c : cases) EXPECT_EQ(ExtractServerMessage(c.Page), c.Expected) << c.Name;
}

TEST(ExtractServerMessageTest, LongPageWithoutMarkerIsShortened) {
    // The text must be longer than MaxPageTextLength for this test to mean anything. The three
    // dots come on top of the limit, so the message is three characters longer than it.
    const std::string page = "<p>" + std::string(5000, 'a') + "</p>";
    const std::string message = ExtractServerMessage(page);
    EXPECT_EQ(message, std::string(MaxPageTextLength, 'a') + "...");
}

} // namespace
} // namespace kalvo
