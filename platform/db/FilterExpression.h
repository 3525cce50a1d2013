#pragma once
// The dataset's filter language, parsed once and evaluated over many rows at a time.
//
//   expr    := and { "or" and }
//   and     := not { "and" not }
//   not     := "not" not | "(" expr ")" | operand [ cmp operand | "is" ["not"] "null" ]
//   operand := field | [field name] | integer | float | 'text' ('' for a quote) | true | false
//   cmp     := = | <> | != | < | > | <= | >=
//
// Keywords and field names ignore case. A comparison with a null cell is false; "is null" tests it.
// A bare operand must be a Boolean field. Evaluation runs column by column over a block of rows,
// which keeps the common "field op constant" terms as tight loops over the typed column.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/db/DataTable.h"

namespace kalvo {

class TFilterNode;

class TFilterExpression {
public:
    // Parses `text` against the fields of `table`; EFilterError with the 1-based position of the
    // fault for a syntax error, an unknown field or a comparison of incompatible types.
    TFilterExpression(std::string_view text, const TFieldDefs& fields);
    ~TFilterExpression();
    TFilterExpression(TFilterExpression&&) noexcept;
    TFilterExpression& operator=(TFilterExpression&&) noexcept;

    const std::string& Text() const { return FText; }
    // out[i] = 1 when row first+i passes, 0 otherwise. The table must have the fields parsed against.
    void Evaluate(const TDataTable& table, std::size_t first, std::size_t count, std::uint8_t* out) const;
    bool Matches(const TDataTable& table, std::size_t row) const;

private:
    std::string FText;
    std::unique_ptr<TFilterNode> FRoot;
};

} // namespace kalvo
