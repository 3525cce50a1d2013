/*
 * Compiles a filter text such as "Price > 10 and not (Name = 'x')" into a tree of nodes and runs
 * that tree over blocks of table rows. The parser descends from "or" through "and" and "not" to a
 * single predicate, and picks a node suited to the storage kind of the column compared. Evaluation
 * passes a range of rows down the tree, and the nodes write one byte per row, 1 for a match and 0
 * otherwise. Type mismatches are found while parsing, and the nodes rely on that. Columns are
 * addressed by their index in the field list, so the table must have the same order.
 */
#include "platform/db/FilterExpression.h"

#include <charconv>
#include <cmath>
#include <deque>
#include <vector>

#include "platform/app/Exceptions.h"
#include "platform/app/ScopeExit.h"
#include "platform/db/DbText.h"
#include "platform/db/Decimal.h"

namespace kalvo {

// Node of the compiled filter. Eval covers count rows starting at `first` and fills out[0] to
// out[count - 1] with exactly 0 or 1; TNot and TBinary combine these bytes with bit operations and
// depend on that.
class TFilterNode {
public:
    virtual ~TFilterNode() = default;
    virtual void Eval(const TDataTable& t, std::size_t first, std::size_t count, std::uint8_t* out) const = 0;
};

namespace {

using TNodePtr = std::unique_ptr<TFilterNode>;

enum class TCmp { Eq, Ne, Lt, Gt, Le, Ge };

// Gives the operator that keeps the meaning when the two sides change places: 5 < n becomes n > 5.
// Equality and inequality are symmetric and stay as they are.
TCmp Flip(TCmp op) {
    switch (op) {
    case TCmp::Lt: return TCmp::Gt;
    case TCmp::Gt: return TCmp::Lt;
    case TCmp::Le: return TCmp::Ge;
    case TCmp::Ge: return TCmp::Le;
    default: return op;
    }
}

// Chooses the operator at run time, on each call. It serves literal comparisons and TColumnColumn;
// the loops against a constant use the Op types below, which fix the operator at compile time.
template <class A, class B>
inline bool Apply(TCmp op, const A& a, const B& b) {
    switch (op) {
    case TCmp::Eq: return a == b;
    case TCmp::Ne: return a != b;
    case TCmp::Lt: return a < b;
    case TCmp::Gt: return a > b;
    case TCmp::Le: return a <= b;
    case TCmp::Ge: return a >= b;
    }
    return false;
}

// The Op types carry an operator as a template argument, so the loop in TColumnConst has no switch
// per row. The operands may differ in type, as with an int32 cell and a double key.
struct OpEq {
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
        return a == b;
    }
};
struct OpNe {
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
        return a != b;
    }
};
struct OpLt {
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
        return a < b;
    }
};
struct OpGt {
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
        return a > b;
    }
};
struct OpLe {
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
        return a <= b;
    }
};
struct OpGe {
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
        return a >= b;
    }
};

// The cells of a column from row `first` on, indexed from 0: a pointer into a number column, a
// reader of a string column's texts.
template <class TCol>
struct TColumnCells {
    const TCol* Data;
    TCol operator[](std::size_t i) const { return Data[i]; }
};
template <>
struct TColumnCells<std::string_view> {
    const TTextColumn* Texts;
    // The text column is indexed as a whole, so the offset is kept and added at each access
    // instead of advancing a pointer.
    std::size_t First;
    std::string_view operator[](std::size_t i) const { return (*Texts)[First + i]; }
};

// Declared without a body, so a new cell type needs its own specialization. TCol cannot be deduced
// from the arguments and must be named by the caller. Compare has Decimal columns read as int64
// units and date columns as double.
template <class TCol>
TColumnCells<TCol> ColumnData(const TDataTable& t, std::size_t col, std::size_t first);
template <>
TColumnCells<std::int32_t> ColumnData(const TDataTable& t, std::size_t col, std::size_t first) {
    return {t.Int32Data(col) + first};
}
template <>
TColumnCells<std::int64_t> ColumnData(const TDataTable& t, std::size_t col, std::size_t first) {
    return {t.Int64Data(col) + first};
}
template <>
TColumnCells<double> ColumnData(const TDataTable& t, std::size_t col, std::size_t first) {
    return {t.DoubleData(col) + first};
}
template <>
TColumnCells<std::uint8_t> ColumnData(const TDataTable& t, std::size_t col, std::size_t first) {
    return {t.BoolData(col) + first};
}
template <>
TColumnCells<std::string_view> ColumnData(const TDataTable& t, std::size_t col, std::size_t first) {
    return {&t.TextData(col), first};
}

// "field op constant": one pass over the typed column; the compiler turns it into a vector loop.
template <class TCol, class TKey, class TOp>
class TColumnConst final : public TFilterNode {
public:
    // The key is held by value, and for text it is a std::string, since the node is used after the
    // parser and perhaps its source text are gone.
    TColumnConst(std::size_t col, TKey key) : FCol(col), FKey(std::move(key)) {}
    void Eval(const TDataTable& t, std::size_t first, std::size_t count, std::uint8_t* out) const override {
        const TColumnCells<TCol> data = ColumnData<TCol>(t, FCol, first);
        const std::uint8_t* nulls = t.NullData(FCol) + first;
        TOp op;
        // The null byte is 1 for a null cell, so the xor gives a mask that forces nulls to 0
        // whatever the operator, n <> 5 included. The single & avoids a branch; the cell under a
        // null is read but does not count.
        for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<std::uint8_t>(op(data[i], FKey) & (nulls[i] ^ 1));
    }

private:
    std::size_t FCol;
    TKey FKey;
};

// Turns the run-time operator into a node type, once per comparison while parsing. TCol is the
// cell type and TKey the constant's type. An int32 column can take an int64 key, so a constant
// beyond 32 bits keeps its value: n < 3000000000 holds for every non-null row.
template <class TCol, class TKey>
TNodePtr MakeColumnConst(std::size_t col, TCmp op, TKey key) {
    switch (op) {
    case TCmp::Eq: return std::make_unique<TColumnConst<TCol, TKey, OpEq>>(col, std::move(key));
    case TCmp::Ne: return std::make_unique<TColumnConst<TCol, TKey, OpNe>>(col, std::move(key));
    case TCmp::Lt: return std::make_unique<TColumnConst<TCol, TKey, OpLt>>(col, std::move(key));
    case TCmp::Gt: return std::make_unique<TColumnConst<TCol, TKey, OpGt>>(col, std::move(key));
    case TCmp::Le: return std::make_unique<TColumnConst<TCol, TKey, OpLe>>(col, std::move(key));
    case TCmp::Ge: return std::make_unique<TColumnConst<TCol, TKey, OpGe>>(col, std::move(key));
    }
    return nullptr;
}

// "field op field": rare in practice, so one loop reading both cells through their kinds.
class TColumnColumn final : public TFilterNode {
public:
    TColumnColumn(std::size_t a, std::size_t b, TCmp op) : FA(a), FB(b), FOp(op) {}
    void Eval(const TDataTable& t, std::size_t first, std::size_t count, std::uint8_t* out) const override {
        // Checking one side is enough because Compare lets a string column meet just another
        // string column. Integer kinds are compared as int64 so that large values stay exact;
        // other numeric mixes go through double.
        const bool strings = t.StorageKind(FA) == TStorageKind::String;
        const bool ints = IsIntKind(t.StorageKind(FA)) && IsIntKind(t.StorageKind(FB));
        for (std::size_t i = 0; i < count; ++i) {
            std::size_t row = first + i;
            // A null on either side gives no match, so two nulls are not equal either.
            if (t.IsNull(row, FA) || t.IsNull(row, FB)) {
                out[i] = 0;
            } else if (strings) {
                out[i] = Apply(FOp, t.GetString(row, FA), t.GetString(row, FB));
            } else if (ints) {
                out[i] = Apply(FOp, AsInt(t, row, FA), AsInt(t, row, FB));
            } else {
                out[i] = Apply(FOp, AsDouble(t, row, FA), AsDouble(t, row, FB));
            }
        }
    }

private:
    static bool IsIntKind(TStorageKind k) {
        return k == TStorageKind::Int32 || k == TStorageKind::Int64 || k == TStorageKind::Bool;
    }
    // The default branch reads a Bool cell, so callers must pass a column of a kind that IsIntKind
    // accepts.
    static std::int64_t AsInt(const TDataTable& t, std::size_t row, std::size_t col) {
        switch (t.StorageKind(col)) {
        case TStorageKind::Int32: return t.GetInt32(row, col);
        case TStorageKind::Int64: return t.GetInt64(row, col);
        default: return t.GetBool(row, col) ? 1 : 0;
        }
    }
    // Decimal cells hold units, so applying each column's scale makes BCD columns with different
    // numbers of decimals comparable.
    static double AsDouble(const TDataTable& t, std::size_t row, std::size_t col) {
        switch (t.StorageKind(col)) {
        case TStorageKind::Double: return t.GetDouble(row, col);
        case TStorageKind::DateTime: return t.GetDateTime(row, col).Value;
        case TStorageKind::Decimal: return decimal::ToDouble(t.GetDecimal(row, col), t.DecimalScale(col));
        default: return static_cast<double>(AsInt(t, row, col));
        }
    }
    std::size_t FA, FB;
    TCmp FOp;
};

// Tests the null bytes without looking at the cell, so the storage kind does not matter. With
// FNegate 1 the xor inverts the byte, which gives "is not null".
class TIsNull final : public TFilterNode {
public:
    TIsNull(std::size_t col, bool negate) : FCol(col), FNegate(negate ? 1 : 0) {}
    void Eval(const TDataTable& t, std::size_t first, std::size_t count, std::uint8_t* out) const override {
        const std::uint8_t* nulls = t.NullData(FCol) + first;
        for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<std::uint8_t>(nulls[i] ^ FNegate);
    }

private:
    std::size_t FCol;
    std::uint8_t FNegate;
};

// Holds a comparison between literals, or a bare true or false, already worked out while parsing.
// It still fills the whole block because parent nodes combine blocks.
class TConstant final : public TFilterNode {
public:
    explicit TConstant(bool value) : FValue(value ? 1 : 0) {}
    void Eval(const TDataTable&, std::size_t, std::size_t count, std::uint8_t* out) const override {
        for (std::size_t i = 0; i < count; ++i) out[i] = FValue;
    }

private:
    std::uint8_t FValue;
};

// Inverts the child's bytes in place; there is no third state for unknown. A comparison with a
// null cell gives 0, so "not (n = 5)" matches rows where n is null, while "n <> 5" does not.
class TNot final : public TFilterNode {
public:
    explicit TNot(TNodePtr child) : FChild(std::move(child)) {}
    void Eval(const TDataTable& t, std::size_t first, std::size_t count, std::uint8_t* out) const override {
        FChild->Eval(t, first, count, out);
        for (std::size_t i = 0; i < count; ++i) out[i] ^= 1;
    }

private:
    TNodePtr FChild;
};

// Both sides are evaluated over the block and combined bytewise: for blocks of rows this beats
// skipping rows one at a time, and it keeps every loop free of branches.
class TBinary final : public TFilterNode {
public:
    TBinary(TNodePtr left, TNodePtr right, bool isAnd)
        : FLeft(std::move(left)), FRight(std::move(right)), FAnd(isAnd) {}
    void Eval(const TDataTable& t, std::size_t first, std::size_t count, std::uint8_t* out) const override {
        // The left side writes straight into out and finishes before the scratch buffer is taken,
        // so it may use the same slot. A chain such as a and b and c nests to the left and
        // therefore needs one buffer, however long it is.
        FLeft->Eval(t, first, count, out);
        // One scratch buffer per nesting depth, reused across calls; a deque keeps the buffers of
        // outer levels in place while inner levels add theirs.
        thread_local std::deque<std::vector<std::uint8_t>> scratchStack;
        // Counts the right-hand evaluations in progress on this thread. The counter and the
        // buffers are shared by the TBinary nodes evaluated on the thread, whichever expression
        // they belong to.
        thread_local std::size_t depth = 0;
        if (scratchStack.size() <= depth) scratchStack.resize(depth + 1);
        std::vector<std::uint8_t>& tmp = scratchStack[depth];
        if (tmp.size() < count) tmp.resize(count);
        {
            ++depth;
            // Restores the depth even if the right side throws, for example when a buffer cannot
            // be allocated; otherwise later evaluations on this thread would start at a deeper
            // slot.
            TScopeExit leave([] { --depth; });
            FRight->Eval(t, first, count, tmp.data());
        }
        const std::uint8_t* r = tmp.data();
        if (FAnd) {
            for (std::size_t i = 0; i < count; ++i) out[i] &= r[i];
        } else {
            for (std::size_t i = 0; i < count; ++i) out[i] |= r[i];
        }
    }

private:
    TNodePtr FLeft, FRight;
    bool FAnd;
};

// ---- parsing

enum class TTok { End, Name, Int, Float, String, LParen, RParen, Cmp, And, Or, Not, Is, Null, True, False };

// Pos is the token's start, used in error messages. The value members are filled just for the
// kinds that use them; Advance resets the whole token, so nothing carries over from the one
// before.
struct TToken {
    TTok Kind = TTok::End;
    std::size_t Pos = 0; // byte offset
    std::string Text;    // name or string literal
    std::int64_t Int = 0;
    double Float = 0;
    TCmp Op = TCmp::Eq;
};

// One side of a comparison. Kind tells which value member is meaningful; Col indexes the field
// list and stays -1 for literals.
struct TOperand {
    enum { Field, Int, Float, String, Bool } Kind = Int;
    std::size_t Pos = 0;
    int Col = -1;
    std::int64_t I = 0;
    double D = 0;
    std::string S;
    bool B = false;
};

// Recursive descent with one token of lookahead: FTok holds the next token not yet consumed. From
// loosest to tightest the levels are or, and, not, comparison, so "a = 1 or b = 2 and not c = 3"
// groups as a = 1 or (b = 2 and (not c = 3)). The parser refers to the text and fields it is given
// without copying them, so both must stay alive while it runs.
class TParser {
public:
    TParser(std::string_view text, const TFieldDefs& fields) : FText(text), FFields(fields) { Advance(); }

    TNodePtr ParseAll() {
        TNodePtr root = ParseOr();
        // Without this check "n = 1 2" would be accepted with its tail ignored. An empty text
        // fails earlier, in ParseOperand.
        if (FTok.Kind != TTok::End) Fail(FTok.Pos, "fim da expressão esperado");
        return root;
    }

private:
    [[noreturn]] void Fail(std::size_t bytePos, const std::string& what) const {
        // Offsets inside the parser are in bytes; the message counts characters from 1, so an
        // accented letter before the error counts once.
        std::size_t charPos = dbtext::CharCount(FText.substr(0, std::min(bytePos, FText.size()))) + 1;
        throw EFilterError("Expressão de filtro inválida na posição " + std::to_string(charPos) + ": " + what);
    }

    static bool IsNameStart(char c) {
        // Bytes from 0x80 up belong to multi-byte UTF-8 characters, so accented field names work
        // without brackets.
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || static_cast<unsigned char>(c) >= 0x80;
    }
    static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

    void Advance() {
        std::size_t n = FText.size();
        while (FPos < n && (FText[FPos] == ' ' || FText[FPos] == '\t' || FText[FPos] == '\r' || FText[FPos] == '\n'))
            ++FPos;
        FTok = TToken{};
        FTok.Pos = FPos;
        if (FPos >= n) return;
        char c = FText[FPos];
        if (c == '(') {
            FTok.Kind = TTok::LParen;
            ++FPos;
            return;
        }
        if (c == ')') {
            FTok.Kind = TTok::RParen;
            ++FPos;
            return;
        }
        if (c == '=' || c == '<' || c == '>' || c == '!') {
            FTok.Kind = TTok::Cmp;
            // One more character separates < from <= and <>. "=" stands alone, so "==" gives two
            // tokens and fails when the second is read as an operand.
            char d = FPos + 1 < n ? FText[FPos + 1] : '\0';
            if (c == '=') {
                FTok.Op = TCmp::Eq;
                FPos += 1;
            } else if (c == '!' && d == '=') {
                FTok.Op = TCmp::Ne;
                FPos += 2;
            } else if (c == '!')
                Fail(FPos, "caractere inesperado '!'");
            else if (c == '<' && d == '>') {
                FTok.Op = TCmp::Ne;
                FPos += 2;
            } else if (c == '<' && d == '=') {
                FTok.Op = TCmp::Le;
                FPos += 2;
            } else if (c == '>' && d == '=') {
                FTok.Op = TCmp::Ge;
                FPos += 2;
            } else if (c == '<') {
                FTok.Op = TCmp::Lt;
                FPos += 1;
            } else {
                FTok.Op = TCmp::Gt;
                FPos += 1;
            }
            return;
        }
        if (c == '\'') {
            std::size_t j = FPos + 1;
            for (;;) {
                if (j >= n) Fail(FPos, "texto sem aspa de fechamento");
                if (FText[j] == '\'') {
                    // A doubled quote stands for one quote inside the literal: 'a''b' gives a'b.
                    // An unclosed literal is reported at its opening quote.
                    if (j + 1 < n && FText[j + 1] == '\'') {
                        FTok.Text.push_back('\'');
                        j += 2;
                        continue;
                    }
                    break;
                }
                FTok.Text.push_back(FText[j++]);
            }
            FTok.Kind = TTok::String;
            FPos = j + 1;
            return;
        }
        if (c == '[') {
            // Brackets allow names with spaces or names equal to a keyword, such as [not], because
            // the content skips the keyword test. It is taken as written, without trimming, and
            // cannot contain ']'.
            std::size_t close = FText.find(']', FPos + 1);
            if (close == std::string_view::npos) Fail(FPos, "nome de campo sem ']' de fechamento");
            FTok.Kind = TTok::Name;
            FTok.Text.assign(FText.substr(FPos + 1, close - FPos - 1));
            FPos = close + 1;
            return;
        }
        // The sign belongs to the number, since the grammar has no arithmetic. A sign without a
        // digit or point after it ends as an unexpected character.
        if (IsDigit(c) || c == '.' ||
            ((c == '-' || c == '+') && FPos + 1 < n && (IsDigit(FText[FPos + 1]) || FText[FPos + 1] == '.'))) {
            LexNumber();
            return;
        }
        if (IsNameStart(c)) {
            std::size_t j = FPos;
            while (j < n && (IsNameStart(FText[j]) || IsDigit(FText[j]))) ++j;
            std::string_view word = FText.substr(FPos, j - FPos);
            FPos = j;
            if (dbtext::SameText(word, "and"))
                FTok.Kind = TTok::And;
            else if (dbtext::SameText(word, "or"))
                FTok.Kind = TTok::Or;
            else if (dbtext::SameText(word, "not"))
                FTok.Kind = TTok::Not;
            else if (dbtext::SameText(word, "is"))
                FTok.Kind = TTok::Is;
            else if (dbtext::SameText(word, "null"))
                FTok.Kind = TTok::Null;
            else if (dbtext::SameText(word, "true"))
                FTok.Kind = TTok::True;
            else if (dbtext::SameText(word, "false"))
                FTok.Kind = TTok::False;
            else {
                FTok.Kind = TTok::Name;
                FTok.Text.assign(word);
            }
            return;
        }
        Fail(FPos, std::string("caractere inesperado '") + c + "'");
    }

    void LexNumber() {
        std::size_t n = FText.size();
        std::size_t start = FPos, j = FPos;
        if (FText[j] == '-' || FText[j] == '+') ++j;
        bool isFloat = false;
        std::size_t digits = 0;
        while (j < n && IsDigit(FText[j])) {
            ++j;
            ++digits;
        }
        if (j < n && FText[j] == '.') {
            isFloat = true;
            ++j;
            while (j < n && IsDigit(FText[j])) {
                ++j;
                ++digits;
            }
        }
        // Digits on either side of the point are enough: "5." and ".5" pass, "." does not.
        if (digits == 0) Fail(start, "número inválido");
        if (j < n && (FText[j] == 'e' || FText[j] == 'E')) {
            // An exponent is taken when a digit follows; otherwise the e stays in place and the
            // next test rejects it, as in "1e".
            std::size_t k = j + 1;
            if (k < n && (FText[k] == '-' || FText[k] == '+')) ++k;
            if (k < n && IsDigit(FText[k])) {
                isFloat = true;
                j = k;
                while (j < n && IsDigit(FText[j])) ++j;
            }
        }
        // Keeps a number from running into a word or a second point: "12abc" and "1.2.3" are
        // errors, not two tokens.
        if (j < n && (IsNameStart(FText[j]) || FText[j] == '.')) Fail(j, "número inválido");
        std::string_view lit = FText.substr(start, j - start);
        // from_chars does not accept a leading plus sign.
        if (!lit.empty() && lit.front() == '+') lit.remove_prefix(1);
        FPos = j;
        if (!isFloat) {
            auto [end, ec] = std::from_chars(lit.data(), lit.data() + lit.size(), FTok.Int);
            // An integer too large for 64 bits does not return here and falls through to strtod:
            // 9223372036854775808 becomes a Float.
            if (ec == std::errc() && end == lit.data() + lit.size()) {
                FTok.Kind = TTok::Int;
                return;
            }
        }
        std::string copy(lit);
        char* end = nullptr;
        FTok.Float = std::strtod(copy.c_str(), &end);
        if (end != copy.c_str() + copy.size() || !std::isfinite(FTok.Float)) Fail(start, "número inválido");
        FTok.Kind = TTok::Float;
    }

    TNodePtr ParseOr() {
        TNodePtr left = ParseAnd();
        // The loop nests to the left, ((a or b) or c), without deepening the parser's own
        // recursion.
        while (FTok.Kind == TTok::Or) {
            Advance();
            left = std::make_unique<TBinary>(std::move(left), ParseAnd(), false);
        }
        return left;
    }

    TNodePtr ParseAnd() {
        TNodePtr left = ParseNot();
        while (FTok.Kind == TTok::And) {
            Advance();
            left = std::make_unique<TBinary>(std::move(left), ParseNot(), true);
        }
        return left;
    }

    TNodePtr ParseNot() {
        // Parentheses and repeated "not" both recurse through here, so one counter bounds the
        // nesting. The predicate takes a level too: 199 parentheses around it are accepted, 200
        // are not. An error leaves the count raised, but parsing ends there.
        if (++FDepth > 200) Fail(FTok.Pos, "expressão aninhada demais");
        TNodePtr result;
        if (FTok.Kind == TTok::Not) {
            Advance();
            // The operand is another ParseNot, so "not" covers one comparison or group: "not a = 1
            // and b = 2" means (not a = 1) and b = 2.
            result = std::make_unique<TNot>(ParseNot());
        } else if (FTok.Kind == TTok::LParen) {
            Advance();
            result = ParseOr();
            if (FTok.Kind != TTok::RParen) Fail(FTok.Pos, "')' esperado");
            Advance();
        } else {
            result = ParsePredicate();
        }
        --FDepth;
        return result;
    }

    TOperand ParseOperand() {
        TOperand o;
        o.Pos = FTok.Pos;
        switch (FTok.Kind) {
        case TTok::Name: {
            o.Kind = TOperand::Field;
            int col = -1;
            // The first field with a matching name wins if names repeat.
            for (std::size_t i = 0; i < FFields.size(); ++i)
                if (dbtext::SameText(FFields[i].Name, FTok.Text)) {
                    col = static_cast<int>(i);
                    break;
                }
            if (col < 0) Fail(FTok.Pos, "campo '" + FTok.Text + "' não encontrado");
            o.Col = col;
            break;
        }
        case TTok::Int:
            o.Kind = TOperand::Int;
            o.I = FTok.Int;
            break;
        case TTok::Float:
            o.Kind = TOperand::Float;
            o.D = FTok.Float;
            break;
        case TTok::String:
            o.Kind = TOperand::String;
            o.S = FTok.Text;
            break;
        case TTok::True:
            o.Kind = TOperand::Bool;
            o.B = true;
            break;
        case TTok::False:
            o.Kind = TOperand::Bool;
            o.B = false;
            break;
        case TTok::End: Fail(FTok.Pos, "operando esperado no fim da expressão");
        default: Fail(FTok.Pos, "operando esperado");
        }
        Advance();
        return o;
    }

    TNodePtr ParsePredicate() {
        // Evaluation recurses once per term; a bound keeps hostile texts from exhausting the stack.
        if (++FTerms > 4096) Fail(FTok.Pos, "expressão longa demais");
        TOperand left = ParseOperand();
        if (FTok.Kind == TTok::Is) {
            if (left.Kind != TOperand::Field) Fail(FTok.Pos, "'is null' precisa de um campo");
            Advance();
            bool negate = false;
            if (FTok.Kind == TTok::Not) {
                negate = true;
                Advance();
            }
            if (FTok.Kind != TTok::Null) Fail(FTok.Pos, "'null' esperado");
            Advance();
            return std::make_unique<TIsNull>(static_cast<std::size_t>(left.Col), negate);
        }
        // With no operator the term must be true or false by itself: a boolean field, compared
        // with <> 0 so that null gives no match, or the literal true or false.
        if (FTok.Kind != TTok::Cmp) {
            if (left.Kind == TOperand::Field && FFields[left.Col].DataType == TFieldType::ftBoolean)
                return MakeColumnConst<std::uint8_t, std::uint8_t>(static_cast<std::size_t>(left.Col), TCmp::Ne, 0);
            if (left.Kind == TOperand::Bool) return std::make_unique<TConstant>(left.B);
            Fail(FTok.Pos, "operador de comparação esperado");
        }
        TCmp op = FTok.Op;
        std::size_t opPos = FTok.Pos;
        Advance();
        TOperand right = ParseOperand();
        return Compare(left, op, right, opPos);
    }

    TStorageKind KindOf(const TOperand& o) const {
        return StorageKindOf(FFields[static_cast<std::size_t>(o.Col)].DataType);
    }

    // Picks the node for one comparison. The operands are copies because they may be swapped;
    // after that a literal facing a field is on the right, and its Pos still tells where it stood
    // in the text. Two literals are settled at once and become a TConstant.
    TNodePtr Compare(TOperand left, TCmp op, TOperand right, std::size_t opPos) {
        if (left.Kind != TOperand::Field && right.Kind == TOperand::Field) {
            std::swap(left, right);
            op = Flip(op);
        }
        if (left.Kind != TOperand::Field) return std::make_unique<TConstant>(CompareConstants(left, op, right, opPos));
        const auto col = static_cast<std::size_t>(left.Col);
        const TStorageKind kind = KindOf(left);
        if (right.Kind == TOperand::Field) {
            const TStorageKind other = KindOf(right);
            const bool bothStrings = kind == TStorageKind::String && other == TStorageKind::String;
            // Numeric here means neither text nor bytes, so booleans and dates may be compared
            // with number columns.
            const bool bothNumeric = kind != TStorageKind::String && kind != TStorageKind::Bytes &&
                                     other != TStorageKind::String && other != TStorageKind::Bytes;
            if (!bothStrings && !bothNumeric) Fail(opPos, "tipos incompatíveis na comparação");
            return std::make_unique<TColumnColumn>(col, static_cast<std::size_t>(right.Col), op);
        }
        switch (kind) {
        case TStorageKind::Int32:
        case TStorageKind::Int64: {
            // A fractional constant stays a double instead of being cut: n < 2.5 matches a row
            // holding 2, which n < 2 would lose. Quoted numbers are accepted, and true and false
            // count as 1 and 0.
            bool isFloat = right.Kind == TOperand::Float;
            std::int64_t i = right.I;
            double d = right.D;
            if (right.Kind == TOperand::String)
                NumberFromText(right, isFloat, i, d);
            else if (right.Kind == TOperand::Bool)
                i = right.B ? 1 : 0;
            if (kind == TStorageKind::Int32)
                return isFloat ? MakeColumnConst<std::int32_t, double>(col, op, d)
                               : MakeColumnConst<std::int32_t, std::int64_t>(col, op, i);
            return isFloat ? MakeColumnConst<std::int64_t, double>(col, op, d)
                           : MakeColumnConst<std::int64_t, std::int64_t>(col, op, i);
        }
        case TStorageKind::Double: {
            double d = NumberOf(right);
            return MakeColumnConst<double, double>(col, op, d);
        }
        case TStorageKind::Decimal: {
            // The column's units against the constant in the same units.
            const double d = NumberOf(right) * std::pow(10.0, decimal::ScaleOf(FFields[col].Size));
            return MakeColumnConst<std::int64_t, double>(col, op, d);
        }
        case TStorageKind::DateTime: {
            double d = 0;
            // Text must be in the ISO form that ValueToDateTime reads, and its error is turned
            // into a filter error with a position. A date without a time means midnight, so "="
            // does not match a cell later that day. Other literals are taken as the raw date
            // value.
            if (right.Kind == TOperand::String) {
                try {
                    d = ValueToDateTime(TValue{right.S}).Value;
                } catch (const EConvertError&) {
                    Fail(right.Pos, "data inválida '" + right.S + "'");
                }
            } else {
                d = NumberOf(right);
            }
            return MakeColumnConst<double, double>(col, op, d);
        }
        case TStorageKind::Bool: {
            std::uint8_t b = 0;
            // Integers other than 0 count as true, so a comparison with 5 is one with true. Floats
            // and other texts, '1' included, are refused.
            if (right.Kind == TOperand::Bool)
                b = right.B ? 1 : 0;
            else if (right.Kind == TOperand::Int)
                b = right.I != 0 ? 1 : 0;
            else if (right.Kind == TOperand::String &&
                     (dbtext::SameText(right.S, "true") || dbtext::SameText(right.S, "false")))
                b = dbtext::SameText(right.S, "true") ? 1 : 0;
            else
                Fail(right.Pos, "tipos incompatíveis na comparação");
            return MakeColumnConst<std::uint8_t, std::uint8_t>(col, op, b);
        }
        case TStorageKind::String:
            if (right.Kind != TOperand::String) Fail(right.Pos, "tipos incompatíveis na comparação");
            // Text is compared byte by byte: case matters, and 'Z' sorts before 'a'.
            return MakeColumnConst<std::string_view, std::string>(col, op, right.S);
        case TStorageKind::Bytes: break;
        }
        Fail(left.Pos, "campo '" + FFields[col].Name + "' não pode ser comparado");
    }

    // Tries an exact integer first, because a double would turn '9007199254740993' into
    // 9007199254740992. Other texts, such as '2.5', go to NumberOf, which raises the error if they
    // are not numbers.
    void NumberFromText(const TOperand& o, bool& isFloat, std::int64_t& i, double& d) {
        long long n = 0;
        std::string_view s = o.S;
        auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
        if (ec == std::errc() && end == s.data() + s.size()) {
            isFloat = false;
            i = n;
            return;
        }
        isFloat = true;
        d = NumberOf(o);
    }

    double NumberOf(const TOperand& o) {
        switch (o.Kind) {
        case TOperand::Int: return static_cast<double>(o.I);
        case TOperand::Float: return o.D;
        case TOperand::Bool: return o.B ? 1 : 0;
        case TOperand::String: {
            std::string copy = o.S;
            char* end = nullptr;
            double d = std::strtod(copy.c_str(), &end);
            // strtod stops at the first character it cannot use, so the end test rejects '12abc'.
            // An empty text would pass that test with 0, hence the separate check.
            if (copy.empty() || end != copy.c_str() + copy.size() || !std::isfinite(d))
                Fail(o.Pos, "'" + o.S + "' não é um número");
            return d;
        }
        default: break;
        }
        Fail(o.Pos, "tipos incompatíveis na comparação");
    }

    // Text compares just with text. Two integers are compared exactly; other pairs of numbers and
    // booleans go through double, so true = 1 and 1 = 1.0 both hold.
    bool CompareConstants(const TOperand& a, TCmp op, const TOperand& b, std::size_t opPos) {
        if (a.Kind == TOperand::String && b.Kind == TOperand::String) return Apply(op, a.S, b.S);
        if ((a.Kind == TOperand::String) != (b.Kind == TOperand::String))
            Fail(opPos, "tipos incompatíveis na comparação");
        if (a.Kind == TOperand::Int && b.Kind == TOperand::Int) return Apply(op, a.I, b.I);
        return Apply(op, NumberOf(a), NumberOf(b));
    }

    std::string_view FText;
    const TFieldDefs& FFields;
    std::size_t FPos = 0;
    TToken FTok;
    int FDepth = 0;
    // Counts the predicates of the whole text. Chains of "and" and "or" are built by loops and do
    // not raise FDepth, yet they still deepen the tree.
    int FTerms = 0;
};

} // namespace

TFilterExpression::TFilterExpression(std::string_view text, const TFieldDefs& fields) : FText(text) {
    // The parser lives just for this call: the tree holds column indexes and copies of the
    // constants, not references to text or fields. If parsing throws, no object is created.
    TParser parser(text, fields);
    FRoot = parser.ParseAll();
}

// Defaulted here, where TFilterNode is a complete type, because destroying or replacing the tree
// needs its destructor.
TFilterExpression::~TFilterExpression() = default;
TFilterExpression::TFilterExpression(TFilterExpression&&) noexcept = default;
TFilterExpression& TFilterExpression::operator=(TFilterExpression&&) noexcept = default;

void TFilterExpression::Evaluate(const TDataTable& table, std::size_t first, std::size_t count,
                                 std::uint8_t* out) const {
    // With no rows, neither the table nor out is touched. Otherwise the range must lie within the
    // table, since the nodes index the column arrays without checking it.
    if (count == 0) return;
    FRoot->Eval(table, first, count, out);
}

bool TFilterExpression::Matches(const TDataTable& table, std::size_t row) const {
    std::uint8_t r = 0;
    // Runs a block of one row through the same tree, so the answer agrees with Evaluate.
    FRoot->Eval(table, row, 1, &r);
    return r != 0;
}

} // namespace kalvo
