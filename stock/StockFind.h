#pragma once
// Finding a product in the current view of the screen table: the rows whose code, name, type or
// maker hold the typed text, letters compared as the linguistic collation's primary level (accents
// and case aside). The view (filter, order) is only read, never changed.
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/ClientDataSet.h"

namespace kalvo {

class TViewFinder {
public:
    // `fields`: the fields searched (integer or text fields of `table`). The finder follows the
    // table's changes and must not outlive it.
    TViewFinder(TClientDataSet& table, std::vector<int> fields);
    ~TViewFinder();
    TViewFinder(const TViewFinder&) = delete;
    TViewFinder& operator=(const TViewFinder&) = delete;

    // The first view row (0-based) from `start` on, going forward or backward and wrapping round
    // the view once, that matches `text`; -1 when none does or `text` is empty. A `start` outside
    // the view begins at the first (forward) or last (backward) row.
    int Find(std::string_view text, int start, bool forward) const;
    bool Matches(int viewRow, std::string_view text) const;
    // Builds what the searches need for the rows there are now (a find bar does it when it opens,
    // so the first keystroke costs no more than the next ones).
    void Prepare() const { UpdateKeys(); }

private:
    bool MatchesRow(std::size_t row, std::string_view text, const std::u16string& weights) const;
    void UpdateKeys() const;

    TClientDataSet& FTable;
    std::vector<int> FFields;
    int FToken = 0;
    // Per row of the table (not of the view, so sorting and filtering keep them): the primary
    // weights of the text fields, one 0xFFFF between two fields. Built once per fill of the table;
    // each keystroke then only scans them.
    mutable std::vector<std::u16string> FKeys;
};

// The stock screen's searched fields: Codigo, Nome, Tipo and Fabricante.
std::vector<int> StockFindFields(const TClientDataSet& table);

} // namespace kalvo
