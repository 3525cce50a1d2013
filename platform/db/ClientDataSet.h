#pragma once
// TClientDataSet: an in-memory dataset with a cursor, a view of row ids for the filter and the
// index, the platform's saved-packet behaviour across Close, and data packets in and out.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/DataTable.h"
#include "platform/db/FieldTypes.h"
#include "platform/db/Params.h"

namespace kalvo {

class TClientDataSet;
class TFilterExpression;
struct TSortKey;

// Index options, one bit each in the platform's order; held in one byte.
enum TIndexOption : std::uint8_t {
    ixPrimary = 1,
    ixUnique = 2,
    ixDescending = 4,
    ixCaseInsensitive = 8,
    ixExpression = 16,
    ixNonMaintained = 32,
};
using TIndexOptions = std::uint8_t;

struct TIndexDef {
    std::string Name;
    std::string Fields; // one name or several separated by ";"
    TIndexOptions Options = 0;
};

class TIndexDefs {
public:
    int Count() const { return static_cast<int>(FItems.size()); }
    const TIndexDef& operator[](int i) const { return FItems.at(static_cast<std::size_t>(i)); }
    int IndexOf(std::string_view name) const; // case-insensitive; -1 when missing
    void Add(std::string name, std::string fields, TIndexOptions options);
    void Clear() { FItems.clear(); }

private:
    std::vector<TIndexDef> FItems;
};

// A field of an open dataset, read and written at the dataset's current row.
class TField {
public:
    TField(TClientDataSet& owner, int index) : FOwner(&owner), FIndex(index) {}

    int Index() const { return FIndex; }
    const std::string& FieldName() const;
    TFieldType DataType() const;
    int Size() const;
    const std::string& DisplayLabel() const; // the field name when no label is set
    const std::string& DisplayFormat() const;
    void SetDisplayLabel(std::string label);
    void SetDisplayFormat(std::string format);

    bool IsNull() const;
    TValue Value() const;
    std::int32_t AsInteger() const;
    std::int64_t AsLargeInt() const;
    double AsFloat() const;
    bool AsBoolean() const;
    std::string AsString() const; // the platform's text of the value
    TDateTime AsDateTime() const;
    // The value as the grid shows it: display format for numbers, regional date formats, "" for null.
    std::string DisplayText() const;

    // Writes need the dataset in insert (Append) state; EDatabaseError otherwise or when read-only.
    void SetValue(const TValue& v);
    // The typed writers store directly when the value fits the field's storage, else convert.
    void SetAsInteger(std::int32_t v);
    void SetAsLargeInt(std::int64_t v);
    void SetAsFloat(double v);
    void SetAsBoolean(bool v) { SetValue(v); }
    void SetAsString(std::string_view v);
    void SetAsDateTime(TDateTime v) { SetValue(v); }
    void Clear() { SetValue(std::monostate{}); }

private:
    std::size_t WritableRow() const; // the pending row; raises when not in insert state or read-only
    TClientDataSet* FOwner;
    int FIndex;
};

enum class TDataSetState { dsInactive, dsBrowse, dsInsert };

// What a change notification tells its observers (the grid model, mainly).
enum class TDataSetChange {
    Structure,   // opened, closed, new data, fields changed
    View,        // filter or index changed: the order or the visible rows differ
    RowsAdded,   // rows were posted; the view grew
    RowsRemoved, // EmptyDataSet
    Cursor,      // the current row moved
};

class TClientDataSet {
public:
    explicit TClientDataSet(std::string name = {});
    virtual ~TClientDataSet();
    TClientDataSet(const TClientDataSet&) = delete;
    TClientDataSet& operator=(const TClientDataSet&) = delete;

    std::string Name; // prefixes the platform's error texts ("<name>: ...")

    // ---- structure
    TFieldDefs& FieldDefs(); // definitions used by CreateDataSet
    void CreateDataSet();    // opens empty with FieldDefs; counts as holding data
    int FieldCount() const;
    TField Fields(int index);
    TField FieldByName(std::string_view name);       // EDatabaseError "<name>: Campo 'X' não encontrado"
    int FindFieldIndex(std::string_view name) const; // -1 when missing

    // ---- state
    void Open();  // EDatabaseError "<name>: Provedor de dados ou base de dados perdidos" when it never held data
    void Close(); // keeps the rows as the saved packet
    bool Active() const;
    void SetActive(bool value);
    TDataSetState State() const;
    bool ReadOnly = false;

    // ---- navigation (in the current view)
    void First(); // raises on a closed dataset
    void Last();
    void Next();
    void Prior();
    bool Eof() const;
    bool Bof() const;
    int RecNo() const; // 1-based in the current view; 0 when empty
    void SetRecNo(int recNo);
    int RecordCount() const; // rows in the current view

    // ---- editing
    void Append(); // a new row of nulls in insert state
    void Post();   // stores it; the view keeps the filter and the index right
    void Cancel();
    void EmptyDataSet(); // removes every row; filter, index and fields stay
    // Appends `count` rows of nulls and lets `fill` write them straight into the table, column by
    // column (rows first .. first + count - 1), then posts them as Post posts each one: required
    // fields checked, the filter and the index kept right, the cursor on the last visible one.
    // Observers hear one RowsAdded. When `fill` or a check throws, the rows are removed again.
    void AppendRows(std::size_t count, const std::function<void(TDataTable& table, std::size_t first)>& fill);

    // ---- filter
    const std::string& Filter() const;
    void SetFilter(std::string expression); // parsed when the filter applies; EFilterError names the position
    bool Filtered() const;
    void SetFiltered(bool value);

    // ---- indexes
    TIndexDefs& IndexDefs();
    const std::string& IndexName() const;
    void SetIndexName(std::string name); // EDatabaseError for an unknown index or field
    const std::string& IndexFieldNames() const;
    void SetIndexFieldNames(std::string names); // ascending, ";"-separated

    // ---- data packets
    // Every row, in insertion order; while appending, the pending row is already its last row.
    const TDataTable& Data() const;
    void SetData(const TDataTable& data); // closes, takes a copy, opens (AfterOpen fires once)
    void SetData(TDataTable&& data);
    // Detects XML or binary by the first bytes; closes, loads, opens. On failure: EDatabaseError,
    // the dataset closed and holding no partial rows.
    void LoadFromStream(const TBytes& packet);
    void SetXMLData(std::string_view xml);
    // Only the reading step of SetXMLData: the packet's table, or the EDatabaseError SetXMLData
    // would raise; the dataset is not touched. Lets a caller tell a bad packet from a failing
    // after-open handler.
    TDataTable ReadXMLData(std::string_view xml) const;
    std::string XMLData() const; // the XML form (code page escapes, no declaration)
    TBytes SaveToBinary() const;

    TParams& Params() { return FParams; }
    const TParams& Params() const { return FParams; }

    // ---- fast read access for views (grid, report): row `viewIndex` (0-based) of the current view
    int ViewRowId(int viewIndex) const; // index into Data()
    TValue ViewValue(int viewIndex, int field) const;
    std::string ViewDisplayText(int viewIndex, int field) const;

    // ---- events
    std::function<void(TClientDataSet&)> AfterOpen;
    using TObserver = std::function<void(TDataSetChange)>;
    int Subscribe(TObserver observer); // returns a token
    void Unsubscribe(int token);

protected:
    // Hook for subclasses that fill themselves (the query component overrides nothing of this;
    // it has its own Open).
    void Notify(TDataSetChange change);

private:
    friend class TField;
    void CheckActive() const;
    void CheckWritable() const;
    void EnsureBrowse();
    std::unique_ptr<TFilterExpression> CompileFilter(const std::string& text, bool filtered) const;
    std::vector<TSortKey> ResolveKeys(const std::string& indexName, const std::string& indexFieldNames) const;
    void ApplyView(std::unique_ptr<TFilterExpression> expression, std::vector<TSortKey> keys);

    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
    TParams FParams;
};

} // namespace kalvo
