/*
 * Searches the current view of a table for typed text, matching code digits as a substring and
 * text fields through collation weights. Keys are cached by table row, so a search walks view rows
 * and translates each to its table row before testing it. The key scan discards most of the work
 * cheaply; a collated search of the fields then confirms a hit. UpdateKeys has to run before
 * MatchesRow, which indexes the cache unchecked.
 */
#include "stock/StockFind.h"

#include <charconv>

#include "platform/db/Collation.h"

namespace kalvo {

namespace {

constexpr char16_t FieldBreak = 0xFFFF; // no weight is this, so no run crosses two fields

bool IsTextField(TFieldType type) { return type == TFieldType::ftString || type == TFieldType::ftMemo; }

} // namespace

TViewFinder::TViewFinder(TClientDataSet& table, std::vector<int> fields) : FTable(table), FFields(std::move(fields)) {
    FToken = FTable.Subscribe([this](TDataSetChange change) {
        // New data, or rows gone: the keys no longer belong to the rows. Appended rows get theirs
        // at the next search; the view's order and filter do not touch them.
        if (change == TDataSetChange::Structure || change == TDataSetChange::RowsRemoved) FKeys.clear();
    });
}

TViewFinder::~TViewFinder() { FTable.Unsubscribe(FToken); }

void TViewFinder::UpdateKeys() const {
    const TDataTable& data = FTable.Data();
    const std::size_t rows = data.RowCount();
    // More keys than rows means the positions can't be matched up any more, so all are rebuilt;
    // otherwise only rows past the last key are added.
    if (FKeys.size() > rows) FKeys.clear();
    for (std::size_t row = FKeys.size(); row < rows; ++row) {
        std::u16string key;
        for (const int field : FFields) {
            const auto col = static_cast<std::size_t>(field);
            if (!IsTextField(data.Fields()[col].DataType) || data.IsNull(row, col)) continue;
            key += dbtext::PrimaryWeights(data.GetString(row, col));
            key += FieldBreak;
        }
        // Pushed even when empty, because a key's index must equal its row number.
        FKeys.push_back(std::move(key));
    }
}

bool TViewFinder::MatchesRow(std::size_t row, std::string_view text, const std::u16string& weights) const {
    const TDataTable& data = FTable.Data();
    for (const int field : FFields) {
        const auto col = static_cast<std::size_t>(field);
        const TFieldType type = data.Fields()[col].DataType;
        if (data.IsNull(row, col)) continue;
        if (type == TFieldType::ftInteger || type == TFieldType::ftSmallint) {
            // The code as the grid shows it: its digits.
            char digits[16];
            // The longest value, -2147483648, takes 11 characters, so 16 always suffice. Typing 23
            // finds code 1234.
            const auto end = std::to_chars(digits, digits + sizeof digits, data.GetInt32(row, col)).ptr;
            if (std::string_view(digits, static_cast<std::size_t>(end - digits)).find(text) != std::string_view::npos)
                return true;
        }
    }
    // Text that yields no weights can match only through the code digits above.
    if (weights.empty() || FKeys[row].find(weights) == std::u16string::npos) return false;
    for (const int field : FFields) {
        const auto col = static_cast<std::size_t>(field);
        if (!IsTextField(data.Fields()[col].DataType) || data.IsNull(row, col)) continue;
        if (dbtext::CollateFind(data.GetString(row, col), text, dbtext::TCollationLevel::Primary) !=
            std::string_view::npos)
            return true;
    }
    return false;
}

bool TViewFinder::Matches(int viewRow, std::string_view text) const {
    UpdateKeys();
    return MatchesRow(static_cast<std::size_t>(FTable.ViewRowId(viewRow)), text, dbtext::PrimaryWeights(text));
}

int TViewFinder::Find(std::string_view text, int start, bool forward) const {
    const int rows = FTable.Active() ? FTable.RecordCount() : 0;
    if (text.empty() || rows == 0) return -1;
    UpdateKeys();
    const std::u16string weights = dbtext::PrimaryWeights(text);
    if (start < 0 || start >= rows) start = forward ? 0 : rows - 1;
    for (int step = 0; step < rows; ++step) {
        // With 5 rows and start 3, forward visits 3, 4, 0, 1, 2 and backward 3, 2, 1, 0, 4. Adding
        // rows keeps the backward dividend from going negative, which % would carry into the
        // result.
        const int row = forward ? (start + step) % rows : (start - step + rows) % rows;
        if (MatchesRow(static_cast<std::size_t>(FTable.ViewRowId(row)), text, weights)) return row;
    }
    return -1;
}

std::vector<int> StockFindFields(const TClientDataSet& table) {
    std::vector<int> fields;
    // A field the table lacks is skipped, so the list may be shorter than four.
    for (const char* name : {"Codigo", "Nome", "Tipo", "Fabricante"})
        if (const int index = table.FindFieldIndex(name); index >= 0) fields.push_back(index);
    return fields;
}

} // namespace kalvo
