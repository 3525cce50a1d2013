/*
 * Runs an in-memory dataset: a table holds the rows, and a view over it supplies the filtered and
 * sorted order through which the cursor moves. Data is replaced as a whole by SetData, where
 * CreateDataSet and the packet loaders all end; it closes, swaps the table and opens again. Append
 * puts a new row straight into the table, and the view learns of it at Post, while Cancel takes it
 * out again. Filter and index changes go through ApplyView, which rebuilds the view and tries to
 * keep the current row. Subscribers hear of changes through Notify.
 */
#include "platform/db/ClientDataSet.h"

#include <algorithm>
#include <new>

#include "platform/app/Exceptions.h"
#include "platform/db/ClientDataSetImpl.h"
#include "platform/db/DataPacket.h"
#include "platform/db/DbText.h"

namespace kalvo {

// ---- index definitions

int TIndexDefs::IndexOf(std::string_view name) const {
    // Add accepts repeated names, so the first definition with a matching name wins.
    for (std::size_t i = 0; i < FItems.size(); ++i)
        if (dbtext::SameText(FItems[i].Name, name)) return static_cast<int>(i);
    return -1;
}

void TIndexDefs::Add(std::string name, std::string fields, TIndexOptions options) {
    FItems.push_back(TIndexDef{std::move(name), std::move(fields), options});
}

// ---- helpers

namespace {

// Drops spaces and control characters at both ends. The casts matter where char is signed: the
// bytes of an accented UTF-8 letter would be negative there and be trimmed as blanks. The result
// points into the argument's storage and must not outlive it.
std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
    return s;
}

// The types ResolveKeys refuses as sort keys; ftBytes and ftVarBytes are among them.
bool IsBlobType(TFieldType type) {
    switch (type) {
    case TFieldType::ftBlob:
    case TFieldType::ftMemo:
    case TFieldType::ftGraphic:
    case TFieldType::ftFmtMemo:
    case TFieldType::ftTypedBinary:
    case TFieldType::ftBytes:
    case TFieldType::ftVarBytes:
    case TFieldType::ftParadoxOle:
    case TFieldType::ftDBaseOle:
    case TFieldType::ftOraBlob:
    case TFieldType::ftOraClob: return true;
    default: return false;
    }
}

bool IsBlank(std::string_view s) { return TrimBlanks(s).empty(); }

} // namespace

// Messages carry the component name as the platform's do: "<name>: text", no prefix without a name.
static std::string Prefixed(const std::string& name, const std::string& text) {
    return name.empty() ? text : name + ": " + text;
}

TClientDataSet::TClientDataSet(std::string name) : Name(std::move(name)), FImpl(std::make_unique<TImpl>()) {}
// Placed here because destroying the unique_ptr needs TImpl's full definition, which comes from
// ClientDataSetImpl.h.
TClientDataSet::~TClientDataSet() = default;

// ---- structure

TFieldDefs& TClientDataSet::FieldDefs() { return FImpl->FieldDefs; }

// Without field definitions of its own it reuses the fields of the current table, so calling it on
// a loaded dataset gives an empty one of the same structure.
void TClientDataSet::CreateDataSet() {
    const TFieldDefs& defs = FImpl->FieldDefs.empty() ? FImpl->Table.Fields() : FImpl->FieldDefs;
    if (defs.empty()) throw EDatabaseError(Prefixed(Name, "Nenhuma definição de campo disponível"));
    // The definitions are copied before SetData runs, since defs may refer to the very table that
    // SetData replaces.
    TDataTable table{TFieldDefs(defs)};
    SetData(std::move(table));
}

int TClientDataSet::FieldCount() const { return static_cast<int>(FImpl->Table.FieldCount()); }

TField TClientDataSet::Fields(int index) {
    if (index < 0 || index >= FieldCount())
        throw EDatabaseError(Prefixed(Name, "Índice de campo fora dos limites (" + std::to_string(index) + ")"));
    return TField(*this, index);
}

TField TClientDataSet::FieldByName(std::string_view name) {
    int i = FindFieldIndex(name);
    if (i < 0) throw EDatabaseError(Prefixed(Name, "Campo '" + std::string(name) + "' não encontrado"));
    return TField(*this, i);
}

int TClientDataSet::FindFieldIndex(std::string_view name) const { return FImpl->Table.FieldIndex(name); }

// ---- state

void TClientDataSet::Open() {
    TImpl& d = *FImpl;
    if (d.Active) return;
    // SetData sets HasData and Close leaves it alone, so a closed dataset can be opened again on
    // the same rows.
    if (!d.HasData) throw EDatabaseError(Prefixed(Name, "Provedor de dados ou base de dados perdidos"));
    // Keys and filter are resolved before any member changes, because both steps can throw; an
    // unknown field or a bad expression leaves the dataset closed as it was.
    std::vector<TSortKey> keys = ResolveKeys(d.IndexName, d.IndexFieldNames);
    std::unique_ptr<TFilterExpression> expression = CompileFilter(d.Filter, d.Filtered);
    d.Expression = std::move(expression);
    d.View.SetKeys(std::move(keys));
    // The view gets a plain pointer while d.Expression keeps ownership, so the expression has to
    // be stored first.
    d.View.SetFilter(d.Expression.get());
    d.View.Rebuild(d.Table);
    d.Active = true;
    d.State = TDataSetState::dsBrowse;
    // Position -1 stands for no current row.
    d.SetCursor(d.View.Count() > 0 ? 0 : -1);
    // A freshly opened dataset is at its beginning, and also at its end when the view is empty, so
    // a loop that tests Eof first does not run at all.
    d.Bof = true;
    d.Eof = d.View.Count() == 0;
    Notify(TDataSetChange::Structure);
    // Comes last, after the observers, so the handler finds the dataset fully open and nothing
    // here relies on the state it leaves.
    if (AfterOpen) AfterOpen(*this);
}

// Ends access to the rows but keeps the table and the filter and index settings, so a later Open
// shows the same data.
void TClientDataSet::Close() {
    TImpl& d = *FImpl;
    if (!d.Active) return;
    // A pending row is discarded, not posted. Cancel has to run while the state is still dsInsert,
    // or it would return without removing the row from the table.
    if (d.State == TDataSetState::dsInsert) Cancel();
    d.Active = false;
    d.State = TDataSetState::dsInactive;
    d.View.Clear();
    d.SetCursor(-1);
    d.Bof = d.Eof = true;
    Notify(TDataSetChange::Structure);
}

bool TClientDataSet::Active() const { return FImpl->Active; }
void TClientDataSet::SetActive(bool value) { value ? Open() : Close(); }
TDataSetState TClientDataSet::State() const { return FImpl->State; }

void TClientDataSet::CheckActive() const {
    if (!FImpl->Active)
        throw EDatabaseError(Prefixed(Name, "Não é possível executar esta operação em um conjunto de dados fechado"));
}

void TClientDataSet::CheckWritable() const {
    CheckActive();
    if (ReadOnly) throw EDatabaseError(Prefixed(Name, "Não é possível modificar um conjunto de dados somente leitura"));
}

// Navigation first stores a pending row, as the platform's browse-mode check does.
void TClientDataSet::EnsureBrowse() {
    CheckActive();
    // Post throws when a required field is still null; the move is then not made and the row stays
    // pending.
    if (FImpl->State == TDataSetState::dsInsert) Post();
}

// ---- navigation

void TClientDataSet::First() {
    EnsureBrowse();
    TImpl& d = *FImpl;
    d.SetCursor(d.View.Count() > 0 ? 0 : -1);
    d.Bof = true;
    d.Eof = d.View.Count() == 0;
    Notify(TDataSetChange::Cursor);
}

void TClientDataSet::Last() {
    EnsureBrowse();
    TImpl& d = *FImpl;
    // In an empty view this gives -1, the value for no current row, so no special case is needed.
    d.SetCursor(d.View.Count() - 1);
    d.Eof = true;
    d.Bof = d.View.Count() == 0;
    Notify(TDataSetChange::Cursor);
}

void TClientDataSet::Next() {
    EnsureBrowse();
    TImpl& d = *FImpl;
    // On the last row the cursor stays put, only Eof is set and observers are not told. With three
    // rows, the first two calls after First move to positions 1 and 2, and the third raises Eof.
    if (d.Cursor() + 1 < d.View.Count()) {
        d.SetCursor(d.Cursor() + 1);
        d.Bof = d.Eof = false;
        Notify(TDataSetChange::Cursor);
    } else {
        d.Eof = true;
    }
}

void TClientDataSet::Prior() {
    EnsureBrowse();
    TImpl& d = *FImpl;
    // Mirrors Next: on the first row, or with no row, only Bof is set.
    if (d.Cursor() > 0) {
        d.SetCursor(d.Cursor() - 1);
        d.Bof = d.Eof = false;
        Notify(TDataSetChange::Cursor);
    } else {
        d.Bof = true;
    }
}

// A closed dataset reports both ends, so loops over it stop at once instead of raising an error.
bool TClientDataSet::Eof() const { return !FImpl->Active || FImpl->Eof; }
bool TClientDataSet::Bof() const { return !FImpl->Active || FImpl->Bof; }

// Counts from 1 within the view, not the table. It is 0 while closed, while a row is being
// inserted, and when there is no current row.
int TClientDataSet::RecNo() const {
    if (!FImpl->Active || FImpl->State == TDataSetState::dsInsert) return 0;
    return FImpl->Cursor() + 1;
}

void TClientDataSet::SetRecNo(int recNo) {
    EnsureBrowse();
    TImpl& d = *FImpl;
    // An empty view must return before the clamp, which is undefined when its upper bound lies
    // below the lower one.
    if (d.View.Count() == 0) return;
    // Out-of-range numbers go to the nearest end: with 10 rows, 0 leads to position 0 and 99 to
    // position 9.
    d.SetCursor(std::clamp(recNo, 1, d.View.Count()) - 1);
    d.Bof = d.Eof = false;
    Notify(TDataSetChange::Cursor);
}

// Counts the rows the view shows, so rows hidden by the filter are left out.
int TClientDataSet::RecordCount() const { return FImpl->Active ? FImpl->View.Count() : 0; }

// ---- editing

void TClientDataSet::Append() {
    CheckWritable();
    TImpl& d = *FImpl;
    // A row still pending is stored first; if that Post fails, it stays pending and no new row is
    // added.
    if (d.State == TDataSetState::dsInsert) Post();
    // The row goes to the end of the table, but neither the view nor the cursor is touched. That
    // lets Cancel return to the former row without restoring a position.
    d.InsertRow = d.Table.AddRow();
    d.State = TDataSetState::dsInsert;
}

void TClientDataSet::Post() {
    CheckActive();
    TImpl& d = *FImpl;
    if (d.State != TDataSetState::dsInsert)
        throw EDatabaseError(Prefixed(Name, "Conjunto de dados não está em modo de edição ou inserção"));
    const TFieldDefs& fields = d.Table.Fields();
    // Checked while the state is still dsInsert, so after a failure the caller can fill in the
    // missing value and post again, or cancel.
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (fields[i].Required && d.Table.IsNull(d.InsertRow, i))
            throw EDatabaseError(Prefixed(Name, "Campo '" + fields[i].Name + "' deve ter um valor"));
    d.State = TDataSetState::dsBrowse;
    // The result tells whether the view shows the new row; an active filter can leave it out.
    if (d.View.RowAdded(d.Table, d.InsertRow)) {
        // Unindexed, the row is the view's last; indexed, its place is known once the view settles.
        if (d.View.Keys().empty())
            d.SetCursor(d.View.Count() - 1);
        else
            d.SetCursorRow(static_cast<int>(d.InsertRow));
    } else if (d.CursorKnown() && d.Cursor() >= d.View.Count()) {
        // The new row is hidden, so the cursor normally stays where it was and is pulled back only
        // when it lies past the last visible row.
        d.SetCursor(d.View.Count() - 1);
    }
    d.Bof = d.Eof = false;
    Notify(TDataSetChange::RowsAdded);
}

// Adds count rows in one step. fill receives the table and the index of the first new row, and
// must set the values without adding or removing rows itself. Either all the rows are kept or
// none.
void TClientDataSet::AppendRows(std::size_t count,
                                const std::function<void(TDataTable& table, std::size_t first)>& fill) {
    CheckWritable();
    TImpl& d = *FImpl;
    if (d.State == TDataSetState::dsInsert) Post();
    if (count == 0) return;
    // Like Append, this leaves the view uninformed; it hears of the rows only after every one has
    // passed the checks.
    const std::size_t first = d.Table.AddRows(count);
    try {
        fill(d.Table, first);
        const TFieldDefs& fields = d.Table.Fields();
        // Goes column by column, so optional fields are skipped without visiting their rows.
        for (std::size_t f = 0; f < fields.size(); ++f) {
            if (!fields[f].Required) continue;
            for (std::size_t row = first; row < first + count; ++row)
                if (d.Table.IsNull(row, f))
                    throw EDatabaseError(Prefixed(Name, "Campo '" + fields[f].Name + "' deve ter um valor"));
        }
    } catch (...) {
        // Covers exceptions from fill as well as the missing-value error. The new rows are the
        // table's last, so removing count rows from the end restores the former contents.
        for (std::size_t i = 0; i < count; ++i) d.Table.RemoveLastRow();
        throw;
    }
    // As a Post of each row in turn: the cursor ends on the last row the view shows.
    bool anyVisible = false;
    std::size_t lastVisible = 0;
    for (std::size_t row = first; row < first + count; ++row) {
        // Rows are offered in table order, so lastVisible ends as the last added row that the
        // filter lets through.
        if (d.View.RowAdded(d.Table, row)) {
            anyVisible = true;
            lastVisible = row;
        }
    }
    if (anyVisible) {
        if (d.View.Keys().empty())
            d.SetCursor(d.View.Count() - 1);
        else
            d.SetCursorRow(static_cast<int>(lastVisible));
    } else if (d.CursorKnown() && d.Cursor() >= d.View.Count()) {
        d.SetCursor(d.View.Count() - 1);
    }
    d.Bof = d.Eof = false;
    // One notice for the whole batch, where separate posts would send one per row.
    Notify(TDataSetChange::RowsAdded);
}

void TClientDataSet::Cancel() {
    TImpl& d = *FImpl;
    if (d.State != TDataSetState::dsInsert) return;
    // The pending row is certain to be the last, because Append and AppendRows both post it before
    // they add others.
    d.Table.RemoveLastRow();
    d.State = TDataSetState::dsBrowse;
    Notify(TDataSetChange::Cursor);
}

void TClientDataSet::EmptyDataSet() {
    CheckWritable();
    TImpl& d = *FImpl;
    // Cancelled rather than posted, since the row is about to go anyway and Post could fail on a
    // missing value.
    if (d.State == TDataSetState::dsInsert) Cancel();
    d.Table.Clear();
    // The view's positions refer to rows that no longer exist, so it is rebuilt before the cursor
    // is reset.
    d.View.Rebuild(d.Table);
    d.SetCursor(-1);
    d.Bof = d.Eof = true;
    Notify(TDataSetChange::RowsRemoved);
}

// ---- filter and index

std::unique_ptr<TFilterExpression> TClientDataSet::CompileFilter(const std::string& text, bool filtered) const {
    if (!filtered || IsBlank(text)) return nullptr;
    try {
        return std::make_unique<TFilterExpression>(text, FImpl->Table.Fields());
    } catch (const EFilterError& e) {
        // Raised anew with the same type, to put the component name before the message.
        throw EFilterError(Prefixed(Name, e.what()));
    }
}

// Turns an index name or a field list into sort keys; the index name wins when both are given.
// With neither, the result is empty and the rows are not sorted.
std::vector<TSortKey> TClientDataSet::ResolveKeys(const std::string& indexName,
                                                  const std::string& indexFieldNames) const {
    std::string fieldList;
    TIndexOptions options = 0;
    if (!indexName.empty()) {
        int i = FImpl->IndexDefs.IndexOf(indexName);
        if (i < 0) throw EDatabaseError(Prefixed(Name, "Índice '" + indexName + "' não encontrado"));
        fieldList = FImpl->IndexDefs[i].Fields;
        options = FImpl->IndexDefs[i].Options;
    } else {
        fieldList = indexFieldNames;
    }
    std::vector<TSortKey> keys;
    std::string_view rest = fieldList;
    // Blank pieces are skipped, so "NOME; ;CIDADE;" gives two keys. When no semicolon is left,
    // substr takes the remainder and the loop ends after it.
    for (;;) {
        std::size_t semi = rest.find(';');
        std::string_view piece = TrimBlanks(rest.substr(0, semi));
        if (!piece.empty()) {
            int col = FImpl->Table.FieldIndex(piece);
            if (col < 0) throw EDatabaseError(Prefixed(Name, "Campo '" + std::string(piece) + "' não encontrado"));
            const TFieldDef& def = FImpl->Table.Fields()[static_cast<std::size_t>(col)];
            if (IsBlobType(def.DataType))
                throw EDatabaseError(Prefixed(Name, "Não é possível indexar o campo '" + def.Name + "'"));
            // The options belong to the index as a whole, so all its keys share one direction and
            // one case rule. A plain field list has no options: ascending and case-sensitive.
            keys.push_back(TSortKey{static_cast<std::size_t>(col), (options & ixDescending) != 0,
                                    (options & ixCaseInsensitive) != 0});
        }
        if (semi == std::string_view::npos) break;
        rest.remove_prefix(semi + 1);
    }
    return keys;
}

// Applies a new filter or index: everything is resolved first, so a failure changes nothing.
// The cursor stays on its row when that row is still visible, else goes to the first row.
void TClientDataSet::ApplyView(std::unique_ptr<TFilterExpression> expression, std::vector<TSortKey> keys) {
    TImpl& d = *FImpl;
    // Stored first so that the pending row takes part in the rebuild and can become the current
    // one.
    if (d.State == TDataSetState::dsInsert) Post();
    // Taken before the rebuild as a table row, because view positions change with the new order. A
    // row at position 2 may land at 0 after sorting, or have no position once filtered out.
    std::size_t current = d.CurrentRow();
    d.Expression = std::move(expression);
    d.View.SetFilter(d.Expression.get());
    d.View.SetKeys(std::move(keys));
    d.View.Rebuild(d.Table);
    int position = current == static_cast<std::size_t>(-1) ? -1 : d.View.PositionOf(static_cast<int>(current));
    d.SetCursor(position >= 0 ? position : (d.View.Count() > 0 ? 0 : -1));
    // Also true for -1, so an empty view reports both ends.
    d.Bof = d.Cursor() <= 0;
    d.Eof = d.View.Count() == 0;
    Notify(TDataSetChange::View);
}

const std::string& TClientDataSet::Filter() const { return FImpl->Filter; }

void TClientDataSet::SetFilter(std::string expression) {
    TImpl& d = *FImpl;
    if (d.Active && d.Filtered) {
        // Compiled before the text is stored, so an invalid expression throws while the old filter
        // is still in force.
        auto compiled = CompileFilter(expression, true);
        d.Filter = std::move(expression);
        ApplyView(std::move(compiled), d.View.Keys());
    } else {
        // Stored unchecked while it has no effect; a mistake in it shows when filtering is
        // switched on in an open dataset, or at Open.
        d.Filter = std::move(expression);
    }
}

bool TClientDataSet::Filtered() const { return FImpl->Filtered; }

void TClientDataSet::SetFiltered(bool value) {
    TImpl& d = *FImpl;
    if (d.Filtered == value) return;
    if (d.Active) {
        // For false this yields null, which removes the filter. For true, an invalid stored text
        // throws before the flag changes.
        auto compiled = CompileFilter(d.Filter, value);
        d.Filtered = value;
        ApplyView(std::move(compiled), d.View.Keys());
    } else {
        d.Filtered = value;
    }
}

TIndexDefs& TClientDataSet::IndexDefs() { return FImpl->IndexDefs; }
const std::string& TClientDataSet::IndexName() const { return FImpl->IndexName; }
const std::string& TClientDataSet::IndexFieldNames() const { return FImpl->IndexFieldNames; }

void TClientDataSet::SetIndexName(std::string name) {
    TImpl& d = *FImpl;
    // Checked now whenever the fields are known; a dataset without fields checks at Open.
    std::vector<TSortKey> keys;
    if (d.Table.FieldCount() > 0) keys = ResolveKeys(name, {});
    d.IndexName = std::move(name);
    // An index name and a field list exclude each other, so setting either clears the other. An
    // empty name resolves to no keys and thus takes the index away.
    d.IndexFieldNames.clear();
    if (d.Active) ApplyView(std::move(d.Expression), std::move(keys));
}

void TClientDataSet::SetIndexFieldNames(std::string names) {
    TImpl& d = *FImpl;
    std::vector<TSortKey> keys;
    // An unknown or unsortable field throws here, before the former list is replaced.
    if (d.Table.FieldCount() > 0) keys = ResolveKeys({}, names);
    d.IndexFieldNames = std::move(names);
    d.IndexName.clear();
    if (d.Active) ApplyView(std::move(d.Expression), std::move(keys));
}

// ---- data packets

const TDataTable& TClientDataSet::Data() const { return FImpl->Table; }

// Copies before anything is closed or replaced, so the argument may be this dataset's own Data().
void TClientDataSet::SetData(const TDataTable& data) { SetData(TDataTable(data)); }

void TClientDataSet::SetData(TDataTable&& data) {
    // Has to precede the swap: it drops a pending insert and clears a view whose positions refer
    // to the old table.
    Close();
    TImpl& d = *FImpl;
    d.Table = std::move(data);
    TFieldDefs& defs = d.Table.MutableFieldDefs();
    for (TFieldDef& def : defs) {
        // Display settings kept in Looks, under the lower-case field name, are put on the new
        // definitions, so they outlast a change of data. The two flags tell a setting that was
        // made empty from one that was never made.
        auto it = d.Looks.find(dbtext::LowerCase(def.Name));
        if (it == d.Looks.end()) continue;
        if (it->second.HasFormat) def.DisplayFormat = it->second.DisplayFormat;
        if (it->second.HasLabel) def.DisplayLabel = it->second.DisplayLabel;
    }
    d.HasData = true;
    // An index or filter that does not fit the new fields makes this throw; the new table is
    // already in place then and the dataset stays closed.
    Open();
}

// The packet is read completely before the dataset takes it, so a bad packet leaves the dataset
// closed with its previous packet untouched: no partial rows, and a reopen shows the old rows.
template <class TReader>
static TDataTable ReadGuarded(const std::string& name, TReader reader) {
    try {
        return reader();
    } catch (const EDatabaseError&) {
        throw;
    } catch (const std::bad_alloc&) {
        // Passed on unchanged so that running out of memory is not reported as a bad packet. This
        // handler must stand before the general one, which would also catch it.
        throw;
    } catch (const std::exception& e) {
        throw EDatabaseError(Prefixed(name, e.what()));
    }
}

void TClientDataSet::LoadFromStream(const TBytes& packet) {
    // The Close inside SetData then finds nothing to do.
    Close();
    SetData(ReadGuarded(Name, [&] { return ReadPacket(packet); }));
}

void TClientDataSet::SetXMLData(std::string_view xml) {
    Close();
    SetData(ReadXMLData(xml));
}

// Parses without touching the dataset's rows or state, so the result can be examined before it is
// loaded.
TDataTable TClientDataSet::ReadXMLData(std::string_view xml) const {
    return ReadGuarded(Name, [&] { return ReadXmlPacket(xml); });
}

// Saving takes the whole table, here and in SaveToBinary: rows hidden by the filter are included
// and the index order plays no part.
std::string TClientDataSet::XMLData() const { return WriteXmlPacket(FImpl->Table, TXmlEncoding::Default); }
TBytes TClientDataSet::SaveToBinary() const { return WriteBinaryPacket(FImpl->Table); }

// ---- random access to the view

int TClientDataSet::ViewRowId(int viewIndex) const {
    if (!FImpl->Active || viewIndex < 0 || viewIndex >= FImpl->View.Count())
        throw EDatabaseError(Prefixed(Name, "Índice de registro fora dos limites (" + std::to_string(viewIndex) + ")"));
    return FImpl->View.RowAt(viewIndex);
}

TValue TClientDataSet::ViewValue(int viewIndex, int field) const {
    return FImpl->Table.Get(static_cast<std::size_t>(ViewRowId(viewIndex)), static_cast<std::size_t>(field));
}

std::string TClientDataSet::ViewDisplayText(int viewIndex, int field) const {
    if (field < 0 || field >= FieldCount())
        throw EDatabaseError(Prefixed(Name, "Índice de campo fora dos limites (" + std::to_string(field) + ")"));
    return CellDisplayText(FImpl->Table, static_cast<std::size_t>(ViewRowId(viewIndex)),
                           static_cast<std::size_t>(field));
}

// ---- observers

int TClientDataSet::Subscribe(TObserver observer) {
    // Tokens count upwards and are not handed out again after Unsubscribe, so an old token cannot
    // remove a newer observer.
    int token = FImpl->NextToken++;
    FImpl->Observers.emplace_back(token, std::move(observer));
    return token;
}

void TClientDataSet::Unsubscribe(int token) {
    // A token that is not in the list removes nothing and raises no error.
    auto& list = FImpl->Observers;
    list.erase(std::remove_if(list.begin(), list.end(), [token](const auto& p) { return p.first == token; }),
               list.end());
}

void TClientDataSet::Notify(TDataSetChange change) {
    if (FImpl->Observers.empty()) return;
    // A copy: an observer may subscribe or unsubscribe while being told.
    auto observers = FImpl->Observers;
    // Because of the copy, an observer removed during this round is still called once more, and
    // one added during it first hears the next change. Empty functions are skipped, as calling one
    // would throw.
    for (auto& entry : observers)
        if (entry.second) entry.second(change);
}

} // namespace kalvo
