// TParams and the SQL parameter parser that rebuilds a query's parameters from its text.
#include <gtest/gtest.h>

#include <functional>

#include "platform/app/Exceptions.h"
#include "platform/db/Params.h"

namespace kalvo {
namespace {

// Keeps list order and repeated names, so a single vector comparison checks the count, the order
// and the spelling of the parameters.
std::vector<std::string> Names(const TParams& p) {
    std::vector<std::string> out;
    for (const TParam& x : p) out.push_back(x.Name);
    return out;
}

TEST(DbParseSQL, MarkersBecomeQuestionMarksInOrder) {
    struct TCase {
        std::string Sql, Text;
        std::vector<std::string> Names;
    } cases[] = {
        {"select * from p where d >= :xDATA and e > :ESTOQUE",
         "select * from p where d >= ? and e > ?",
         {"xDATA", "ESTOQUE"}},
        {"a = :p or b = :p", "a = ? or b = ?", {"p", "p"}}, // duplicates kept
        {"(:a,:b_2);:c9", "(?,?);?", {"a", "b_2", "c9"}},
        {"x = 'a:b' and y = :q", "x = 'a:b' and y = ?", {"q"}}, // inside a literal
        {"x = 'it''s :no' and y = :yes", "x = 'it''s :no' and y = ?", {"yes"}},
        {"select \"c:d\" from t where e = :e", "select \"c:d\" from t where e = ?", {"e"}},
        {"cast(x as int)::text = :v", "cast(x as int):text = ?", {"v"}}, // '::' is one literal colon
        {"a = :\"nome com espaço\"", "a = ?", {"nome com espaço"}},
        {"a = :ação", "a = ?", {"ação"}},
        {"a : b", "a : b", {}}, // a lone colon is text
        {"x = 'unterminated :p", "x = 'unterminated :p", {}},
        {"t = :p\r\n  and u = :q", "t = ?\r\n  and u = ?", {"p", "q"}},
        {"", "", {}},
        {":", ":", {}},
        {"a = :\"open", "a = :\"open", {}},
        // The Firebird client binds by index in its own marker order: comments hold no markers.
        {"a = :x -- :y\r\n and b = :z", "a = ? -- :y\r\n and b = ?", {"x", "z"}},
        {"a = /* :y */ :x", "a = /* :y */ ?", {"x"}},
        {"a = :RDB$X", "a = ?", {"RDB$X"}},
    };
    // Each case parses into a fresh list, so its names can only come from its own text.
    for (const auto& c : cases) {
        TParams params;
        EXPECT_EQ(params.ParseSQL(c.Sql, true), c.Text) << c.Sql;
        EXPECT_EQ(Names(params), c.Names) << c.Sql;
        // The text supplies only names. Type, direction and value stay unset until the caller
        // fills them in.
        for (const TParam& p : params) {
            EXPECT_EQ(p.DataType, TFieldType::ftUnknown);
            EXPECT_EQ(p.ParamType, TParamType::ptUnknown);
            EXPECT_TRUE(p.IsNull());
        }
    }
}

// The rewritten text is the same either way; the second argument only decides whether the list is
// rebuilt.
TEST(DbParseSQL, CreationClearsTheListAndWithoutItTheListStays) {
    TParams params;
    // The value 5 shows that a parse with false leaves both the entry and its content alone.
    params.CreateParam(TFieldType::ftInteger, "old", TParamType::ptInput).SetAsInteger(5);
    EXPECT_EQ(params.ParseSQL("a = :x", false), "a = ?");
    EXPECT_EQ(Names(params), (std::vector<std::string>{"old"}));
    EXPECT_EQ(params[0].AsInteger(), 5);
    // The list is replaced, not extended: "old" is gone and x takes index 0.
    params.ParseSQL("a = :x and b = :y", true);
    EXPECT_EQ(Names(params), (std::vector<std::string>{"x", "y"}));
}

// Data and data differ only in case but stay two entries, at 0 and 1. A name lookup reaches the
// first of them, so the second has to be addressed by index.
TEST(DbParams, LookupByIndexAndName) {
    TParams params;
    params.ParseSQL("a = :Data and b = :data and c = :Outro", true);
    // Distinct values tell which of the two entries a later name lookup returned.
    params[0].SetAsInteger(1);
    params[1].SetAsInteger(2);
    EXPECT_EQ(params.ParamByName("DATA").AsInteger(), 1); // first of the name, any case
    // Comparing addresses proves that FindParam points into the list itself, so a change made
    // through the pointer reaches the stored parameter.
    EXPECT_EQ(params.FindParam("outro"), &params[2]);
    EXPECT_EQ(params.FindParam("nenhum"), nullptr);
    try {
        // ParamByName raises where FindParam returns nullptr. FAIL() is reached only if nothing
        // was thrown.
        params.ParamByName("nenhum");
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(std::string(e.what()), "Parâmetro 'nenhum' não encontrado");
    }
    // Three entries make 3 the first index past the end; the operator and Items both check the
    // range.
    EXPECT_THROW(params[3], EDatabaseError);
    EXPECT_THROW(params.Items(-1), EDatabaseError);
    const TParams& constParams = params;
    EXPECT_EQ(constParams[2].Name, "Outro");
}

// One TParam passes through all the setters in turn, so each must replace the type and the value
// its predecessor left.
TEST(DbParams, TypedSettersSetTheDataType) {
    TParam p;
    // The large integer is 2 to the 40th, which a setter narrowing to 32 bits could not keep.
    struct TCase {
        std::function<void(TParam&)> Set;
        TFieldType Type;
        TValue Value;
    } cases[] = {
        {[](TParam& x) { x.SetAsInteger(-3); }, TFieldType::ftInteger, std::int32_t{-3}},
        {[](TParam& x) { x.SetAsLargeInt(1LL << 40); }, TFieldType::ftLargeint, std::int64_t{1} << 40},
        {[](TParam& x) { x.SetAsFloat(0.5); }, TFieldType::ftFloat, 0.5},
        {[](TParam& x) { x.SetAsCurrency(2.25); }, TFieldType::ftCurrency, 2.25},
        {[](TParam& x) { x.SetAsString("abc"); }, TFieldType::ftString, std::string("abc")},
        {[](TParam& x) { x.SetAsBoolean(true); }, TFieldType::ftBoolean, true},
        {[](TParam& x) { x.SetAsDate(EncodeDate(2024, 5, 1)); }, TFieldType::ftDate, EncodeDate(2024, 5, 1)},
        {[](TParam& x) { x.SetAsTime(EncodeTime(1, 2, 3, 0)); }, TFieldType::ftTime, EncodeTime(1, 2, 3, 0)},
        {[](TParam& x) { x.SetAsDateTime(TDateTime{45000.5}); }, TFieldType::ftDateTime, TDateTime{45000.5}},
    };
    for (const auto& c : cases) {
        c.Set(p);
        EXPECT_EQ(p.DataType, c.Type) << FieldTypeName(c.Type);
        EXPECT_EQ(p.Value, c.Value) << FieldTypeName(c.Type);
        EXPECT_FALSE(p.IsNull());
    }
    // A cleared parameter reads as 0 or as empty text instead of raising.
    p.Clear();
    EXPECT_TRUE(p.IsNull());
    EXPECT_EQ(p.AsInteger(), 0);
    EXPECT_EQ(p.AsString(), "");
    // Reading converts on demand: the text "12" gives 12, while "doze" is stored without complaint
    // and raises only when read as a number.
    p.SetAsString("12");
    EXPECT_EQ(p.AsInteger(), 12);
    p.SetAsString("doze");
    EXPECT_THROW(p.AsInteger(), EConvertError);
}

} // namespace
} // namespace kalvo
