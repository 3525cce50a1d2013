#pragma once
// State of a TClientDataSet, shared by the dataset's and its fields' implementation files.
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/db/ClientDataSet.h"
#include "platform/db/DataView.h"
#include "platform/db/FilterExpression.h"

namespace kalvo {

struct TClientDataSet::TImpl {
    TFieldDefs FieldDefs; // what CreateDataSet builds from
    TDataTable Table;     // every row; kept across Close as the saved packet
    bool HasData = false; // created or loaded at least once
    bool Active = false;
    TDataSetState State = TDataSetState::dsInactive;

    TIndexDefs IndexDefs;
    std::string IndexName;
    std::string IndexFieldNames;

    std::string Filter;
    bool Filtered = false;
    std::unique_ptr<TFilterExpression> Expression; // compiled when the filter applies

    TDataView View;
    // The cursor's position in the view; -1 when the view is empty. A post into an indexed view
    // knows its row but not yet its place (the view places posted rows when next read), so the
    // position of that row is looked up on first use.
    int Cursor() const {
        if (CursorRow >= 0) {
            CursorPosition = View.PositionOf(CursorRow);
            CursorRow = -1;
        }
        return CursorPosition;
    }
    void SetCursor(int position) {
        CursorPosition = position;
        CursorRow = -1;
    }
    void SetCursorRow(int row) { CursorRow = row; }
    bool CursorKnown() const { return CursorRow < 0; }
    mutable int CursorPosition = -1;
    mutable int CursorRow = -1; // a visible row whose position is still to be found; -1 when none
    bool Eof = true;
    bool Bof = true;
    std::size_t InsertRow = 0; // the appended row while in insert state

    // Display settings made through fields outlive a change of data, as persistent fields do.
    struct TFieldLook {
        std::string DisplayFormat;
        std::string DisplayLabel;
        bool HasFormat = false;
        bool HasLabel = false;
    };
    std::map<std::string, TFieldLook> Looks; // by lower-cased field name

    std::vector<std::pair<int, TObserver>> Observers;
    int NextToken = 1;

    // The row the fields read: the pending row in insert state, else the cursor's row; npos when none.
    std::size_t CurrentRow() const {
        if (State == TDataSetState::dsInsert) return InsertRow;
        if (!Active) return static_cast<std::size_t>(-1);
        if (!CursorKnown()) return static_cast<std::size_t>(CursorRow);
        if (CursorPosition < 0) return static_cast<std::size_t>(-1);
        return static_cast<std::size_t>(View.RowAt(CursorPosition));
    }
};

// The grid's text of one cell: display format for numbers, regional formats for dates, "" for null.
std::string CellDisplayText(const TDataTable& table, std::size_t row, std::size_t col);
// The platform's AsString text of one cell (no display format; regional separators).
std::string CellText(const TDataTable& table, std::size_t row, std::size_t col);

} // namespace kalvo
