// The client dataset's life cycle, cursor, editing and packets as the screen and the query use them.
#include <gtest/gtest.h>

#include "platform/app/Exceptions.h"
#include "platform/db/ClientDataSet.h"
#include "test_db_fixtures.h"

namespace kalvo {
namespace {

using dbtest::CodesInView;
using dbtest::FillStock;

// A dataset that has not held data has nothing to show, so opening it raises. An unnamed dataset
// drops the colon along with the name.
TEST(DbDataSetLifecycle, NeverHeldDataRaisesMissingProviderWithNamePrefix) {
    struct TCase {
        std::string Name;
        std::string Expected;
    } cases[] = {
        {"qry_Dados", "qry_Dados: Provedor de dados ou base de dados perdidos"},
        {"", "Provedor de dados ou base de dados perdidos"},
    };
    for (const auto& c : cases) {
        TClientDataSet ds(c.Name);
        try {
            ds.Open();
            // FAIL records the failure and returns without throwing, so the handler below sees
            // just what Open raised.
            FAIL() << "Open of an empty dataset did not raise";
        } catch (const EDatabaseError& e) {
            EXPECT_EQ(e.what(), c.Expected);
            EXPECT_STREQ(e.ClassName(), "EDatabaseError");
        }
        EXPECT_FALSE(ds.Active());
        EXPECT_THROW(ds.SetActive(true), EDatabaseError);
    }
}

TEST(DbDataSetLifecycle, CloseKeepsRowsAndReopenShowsThem) {
    TClientDataSet ds("cd_Dados");
    FillStock(ds, {{10, "A", 1}, {20, "B", 2}});
    ds.Close();
    EXPECT_FALSE(ds.Active());
    // RecordCount speaks of the open view and drops to 0 on closing, while Data still holds both
    // stored rows.
    EXPECT_EQ(ds.RecordCount(), 0);
    EXPECT_EQ(ds.Data().RowCount(), 2u);
    ds.Open();
    EXPECT_EQ(CodesInView(ds), (std::vector<int>{10, 20}));
}

TEST(DbDataSetLifecycle, CreateDataSetOpensEmptyAndCountsAsHoldingData) {
    TClientDataSet ds("cd_Dados");
    // The field definitions must be in place before CreateDataSet, which builds the empty table
    // from them.
    ds.FieldDefs() = dbtest::StockFields();
    int opens = 0;
    ds.AfterOpen = [&](TClientDataSet&) { ++opens; };
    ds.CreateDataSet();
    EXPECT_TRUE(ds.Active());
    EXPECT_EQ(ds.RecordCount(), 0);
    // Without rows there is no current record: the number is 0, and both ends are reached at once.
    EXPECT_EQ(ds.RecNo(), 0);
    EXPECT_TRUE(ds.Eof());
    EXPECT_TRUE(ds.Bof());
    EXPECT_EQ(ds.FieldCount(), 11);
    EXPECT_EQ(opens, 1);
    ds.Close();
    // Created but empty still counts as holding data, so reopening works here where a dataset
    // without CreateDataSet raises.
    EXPECT_NO_THROW(ds.Open());
    EXPECT_EQ(opens, 2);
    ds.Open(); // already open: no second event
    EXPECT_EQ(opens, 2);
}

TEST(DbDataSetLifecycle, SetDataReplacesRowsAndFiresAfterOpenOnce) {
    TClientDataSet source("src");
    FillStock(source, {{1, "x", 0}, {2, "y", 0}, {3, "z", 0}});
    TClientDataSet target("qry");
    FillStock(target, {{99, "old", 0}});
    int opens = 0;
    int rowsAtOpen = -1;
    // The handler is attached after FillStock, so the opening done there is not counted. Reading
    // the row count inside the event shows that the new rows are already in place when it fires.
    target.AfterOpen = [&](TClientDataSet& d) {
        ++opens;
        rowsAtOpen = d.RecordCount();
    };
    target.SetData(source.Data());
    EXPECT_EQ(opens, 1);
    EXPECT_EQ(rowsAtOpen, 3);
    EXPECT_EQ(CodesInView(target), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(source.RecordCount(), 3); // a copy, not a move
}

TEST(DbDataSetLifecycle, ClosedDatasetRefusesNavigationAndEditing) {
    TClientDataSet ds("cd_Dados");
    FillStock(ds, {{1, "a", 0}});
    ds.Close();
    EXPECT_THROW(ds.First(), EDatabaseError);
    EXPECT_THROW(ds.Next(), EDatabaseError);
    EXPECT_THROW(ds.Append(), EDatabaseError);
    EXPECT_THROW(ds.EmptyDataSet(), EDatabaseError);
    // Reading a field of a closed dataset gives null instead of raising, unlike moving or editing.
    EXPECT_TRUE(ds.FieldByName("Codigo").IsNull()); // no current row
    try {
        ds.Last();
    } catch (const EDatabaseError& e) {
        // Finding the prefix at position 0 means the message starts with the dataset's name.
        EXPECT_EQ(std::string(e.what()).rfind("cd_Dados: ", 0), 0u) << e.what();
    }
}

TEST(DbDataSetCursor, WalksTheViewWithEofAndBof) {
    TClientDataSet ds;
    FillStock(ds, {{1, "a", 0}, {2, "b", 0}, {3, "c", 0}});
    ds.First();
    EXPECT_TRUE(ds.Bof());
    EXPECT_FALSE(ds.Eof());
    EXPECT_EQ(ds.RecNo(), 1);
    ds.Prior(); // already first: stays, Bof
    EXPECT_EQ(ds.RecNo(), 1);
    EXPECT_TRUE(ds.Bof());
    ds.Next();
    EXPECT_FALSE(ds.Bof());
    EXPECT_EQ(ds.RecNo(), 2);
    // Last sets Eof although the cursor stands on a real row, the last one.
    ds.Last();
    EXPECT_TRUE(ds.Eof());
    EXPECT_EQ(ds.FieldByName("codigo").AsInteger(), 3);
    ds.Next(); // past the end: stays on the last row
    EXPECT_TRUE(ds.Eof());
    EXPECT_EQ(ds.RecNo(), 3);
    // Jumping to a row by number clears both end flags; field names are found whatever their case.
    ds.SetRecNo(2);
    EXPECT_EQ(ds.FieldByName("CODIGO").AsInteger(), 2);
    EXPECT_FALSE(ds.Eof());
    EXPECT_FALSE(ds.Bof());
}

TEST(DbDataSetCursor, WalkingBackwardsVisitsEveryRowOnce) {
    TClientDataSet ds;
    FillStock(ds, {{1, "a", 0}, {2, "b", 0}, {3, "c", 0}});
    std::vector<int> seen;
    // The loop depends on Bof turning true only when Prior cannot move. Stepping from row 2 to row
    // 1 leaves it false, so row 1 is still visited; the next Prior stays there, sets Bof and ends
    // the loop. Setting it on arrival would lose the first row.
    for (ds.Last(); !ds.Bof(); ds.Prior()) seen.push_back(ds.FieldByName("Codigo").AsInteger());
    EXPECT_EQ(seen, (std::vector<int>{3, 2, 1}));
}

TEST(DbDataSetEditing, AppendPostCancelAndEmpty) {
    TClientDataSet ds("cd_Dados");
    FillStock(ds, {{1, "a", 0}});
    ds.Append();
    EXPECT_EQ(ds.State(), TDataSetState::dsInsert);
    EXPECT_TRUE(ds.FieldByName("Codigo").IsNull());
    ds.FieldByName("Codigo").SetAsInteger(7);
    // Cancel takes the pending row out of the stored data as well as out of the view.
    ds.Cancel();
    EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(ds.RecordCount(), 1);
    EXPECT_EQ(ds.Data().RowCount(), 1u);

    ds.Append();
    ds.FieldByName("Codigo").SetAsInteger(8);
    ds.Post();
    EXPECT_EQ(ds.RecordCount(), 2);
    EXPECT_EQ(ds.RecNo(), 2); // the cursor is on the posted row
    EXPECT_EQ(ds.FieldByName("Codigo").AsInteger(), 8);

    ds.Append();
    ds.FieldByName("Codigo").SetAsInteger(9);
    // Leaving the row stores it as Post would, giving three rows: the original, 8 and 9.
    ds.First(); // navigation stores the pending row
    EXPECT_EQ(ds.RecordCount(), 3);

    // Removing the rows keeps the dataset open and its eleven fields defined.
    ds.EmptyDataSet();
    EXPECT_TRUE(ds.Active());
    EXPECT_EQ(ds.RecordCount(), 0);
    EXPECT_EQ(ds.FieldCount(), 11);
    EXPECT_TRUE(ds.Eof());
}

TEST(DbDataSetEditing, WritesOutsideInsertOrOnReadOnlyRaise) {
    TClientDataSet ds("qry_Dados");
    FillStock(ds, {{1, "a", 0}});
    // Assigning a field does not start an edit by itself; the dataset must already be in insert
    // state.
    EXPECT_THROW(ds.FieldByName("Codigo").SetAsInteger(5), EDatabaseError); // browse state
    EXPECT_THROW(ds.Post(), EDatabaseError);
    ds.ReadOnly = true;
    EXPECT_THROW(ds.Append(), EDatabaseError);
    EXPECT_THROW(ds.EmptyDataSet(), EDatabaseError);
    EXPECT_EQ(ds.RecordCount(), 1);
    // Loading data is not an edit: a read-only query still takes its result.
    TClientDataSet other;
    FillStock(other, {{2, "b", 0}, {3, "c", 0}});
    ds.SetData(other.Data());
    EXPECT_EQ(ds.RecordCount(), 2);
}

TEST(DbDataSetEditing, RequiredFieldMustHaveAValueAtPost) {
    TClientDataSet ds("t");
    // The fourth value marks Id as required; Nome leaves it out and may stay null.
    ds.FieldDefs() = {{"Id", TFieldType::ftInteger, 0, true}, {"Nome", TFieldType::ftString, 10}};
    ds.CreateDataSet();
    ds.Append();
    ds.FieldByName("Nome").SetAsString("x");
    try {
        ds.Post();
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(std::string(e.what()), "t: Campo 'Id' deve ter um valor");
    }
    // A refused Post keeps the pending row and its state, so filling in the missing value and
    // posting again succeeds without retyping the rest.
    EXPECT_EQ(ds.State(), TDataSetState::dsInsert);
    ds.FieldByName("Id").SetAsInteger(1);
    ds.Post();
    EXPECT_EQ(ds.RecordCount(), 1);
}

// Rows appended in one go end as the same rows posted one by one: the same view (filter and index
// kept), the same current row, the same state; one RowsAdded for observers; a failing fill or a
// missing required value removes the rows again and leaves the rows before.
TEST(DbDataSetEditing, AppendRowsEndsAsPostingEachRow) {
    struct TView {
        const char* Name;
        const char* Filter;     // empty: unfiltered
        const char* IndexField; // empty: insertion order
    };
    // The views differ in where the last added row, code 30, ends up: visible at the end, visible
    // inside the sort order, or filtered out. With "Codigo >= 30000" sorted by Total, the view is
    // 45000, 35000, 40000 and that last row is hidden, so the cursor has to settle elsewhere.
    const TView views[] = {{"plain", "", ""},
                           {"filtered", "Codigo < 30000", ""},
                           {"sorted", "", "Total"},
                           {"filtered and sorted", "Codigo >= 30000", "Total"},
                           {"nothing visible", "Codigo < 0", ""}};
    const std::vector<dbtest::TStockRow> before = {{40000, "b", 5.0}, {10, "a", 7.0}};
    // Codes 35000 and 30 share the total 6.0, so the order of equal keys must agree between the
    // two ways of adding.
    const std::vector<dbtest::TStockRow> added = {{35000, "c", 6.0}, {20, "d", 1.0}, {45000, "e", 9.0}, {30, "f", 6.0}};
    // Both datasets start with the same rows, index, filter and current row, so a later difference
    // comes from how the rows were added.
    auto setUp = [&](TClientDataSet& ds, const TView& v) {
        dbtest::FillStock(ds, before);
        if (*v.IndexField) {
            ds.IndexDefs().Add("IDX", v.IndexField, ixDescending);
            ds.SetIndexName("IDX");
        }
        if (*v.Filter) {
            ds.SetFilter(v.Filter);
            ds.SetFiltered(true);
        }
        ds.First();
    };
    for (const TView& v : views) {
        SCOPED_TRACE(v.Name);
        TClientDataSet posted("p"), bulk("b");
        setUp(posted, v);
        setUp(bulk, v);
        // Posting row by row gives the reference result that the bulk call must match.
        for (const dbtest::TStockRow& r : added) {
            posted.Append();
            posted.FieldByName("Codigo").SetAsInteger(r.Codigo);
            posted.FieldByName("Nome").SetAsString(r.Nome);
            posted.FieldByName("Total").SetAsFloat(r.Total);
            posted.Post();
        }
        int notices = 0;
        // The comparison adds 1 for RowsAdded and 0 for other changes, so further kinds of notice
        // do not disturb the count.
        bulk.Subscribe([&](TDataSetChange change) { notices += change == TDataSetChange::RowsAdded; });
        // The callback receives the table and the index of the first new row, and must write from
        // there on; writing from 0 would overwrite the earlier rows. Columns go by position: 0 is
        // Codigo, 1 is Nome and 7 is Total.
        bulk.AppendRows(added.size(), [&](TDataTable& table, std::size_t first) {
            for (std::size_t i = 0; i < added.size(); ++i) {
                table.SetInt32(first + i, 0, added[i].Codigo);
                table.SetString(first + i, 1, added[i].Nome);
                table.SetDouble(first + i, 7, added[i].Total);
            }
        });
        EXPECT_EQ(notices, 1);
        EXPECT_EQ(bulk.State(), posted.State());
        EXPECT_EQ(bulk.RecNo(), posted.RecNo());
        EXPECT_EQ(bulk.Eof(), posted.Eof());
        EXPECT_TRUE(bulk.Data().SameContent(posted.Data()));
        EXPECT_EQ(dbtest::CodesInView(bulk), dbtest::CodesInView(posted));
    }

    TClientDataSet ds("t");
    ds.FieldDefs() = {{"Id", TFieldType::ftInteger, 0, true}, {"Nome", TFieldType::ftString, 10}};
    ds.CreateDataSet();
    ds.AppendRows(1, [](TDataTable& table, std::size_t first) { table.SetInt32(first, 0, 1); });
    try {
        // Two rows are requested but just the first gets an Id. The second fails the required
        // check, and both are removed, not merely the bad one.
        ds.AppendRows(2, [](TDataTable& table, std::size_t first) { table.SetInt32(first, 0, 2); });
        FAIL() << "no error";
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(std::string(e.what()), "t: Campo 'Id' deve ter um valor");
    }
    // An exception from the callback keeps its own type on the way out, and its three rows are
    // taken back.
    EXPECT_THROW(ds.AppendRows(3, [](TDataTable&, std::size_t) { throw EConvertError("x"); }), EConvertError);
    // The one row left is the one added before the two failures.
    EXPECT_EQ(ds.Data().RowCount(), 1u);
    EXPECT_EQ(ds.RecordCount(), 1);
    ds.ReadOnly = true;
    EXPECT_THROW(ds.AppendRows(1, [](TDataTable&, std::size_t) {}), EDatabaseError);
}

// The screen copies the factory price through its text, and a null price gives an empty text that
// must leave the field null, not zero; the same holds for every field that is not text.
TEST(DbDataSetEditing, EmptyTextLeavesNonTextFieldsNull) {
    TClientDataSet ds("t");
    ds.FieldDefs() = {{"I", TFieldType::ftInteger, 0}, {"L", TFieldType::ftLargeint, 0},
                      {"F", TFieldType::ftFloat, 0},   {"D", TFieldType::ftDateTime, 0},
                      {"B", TFieldType::ftBoolean, 0}, {"S", TFieldType::ftString, 10}};
    ds.CreateDataSet();
    ds.Append();
    const char* values[] = {"1", "2", "1.5", "2025-01-31", "true", "x"};
    for (int i = 0; i < ds.FieldCount(); ++i) {
        // A real value goes in first, so the empty text has to clear it; on a fresh field the null
        // could simply mean that nothing was written. The values stand in the order of the field
        // definitions.
        ds.Fields(i).SetAsString(values[i]);
        ds.Fields(i).SetAsString("");
    }
    ds.Post();
    for (const char* name : {"I", "L", "F", "D", "B"}) EXPECT_TRUE(ds.FieldByName(name).IsNull()) << name;
    EXPECT_FALSE(ds.FieldByName("S").IsNull()); // a text field holds the empty text
    EXPECT_EQ(ds.FieldByName("S").AsString(), "");
}

TEST(DbDataSetFields, LookupIsCaseInsensitiveAndUnknownNamesRaise) {
    TClientDataSet ds("cd_Dados");
    ds.FieldDefs() = {{"Descrição", TFieldType::ftString, 10}, {"Preço", TFieldType::ftFloat, 0}};
    ds.CreateDataSet();
    // Case folding covers accented letters, so Ç matches ç, but the accent itself counts: Preco
    // does not find Preço. This lookup answers -1 for an unknown name, where FieldByName raises.
    EXPECT_EQ(ds.FindFieldIndex("DESCRIÇÃO"), 0);
    EXPECT_EQ(ds.FindFieldIndex("preço"), 1);
    EXPECT_EQ(ds.FindFieldIndex("Preco"), -1);
    try {
        ds.FieldByName("Xis");
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(std::string(e.what()), "cd_Dados: Campo 'Xis' não encontrado");
    }
}

TEST(DbDataSetFields, DisplaySettingsSurviveNewData) {
    TClientDataSet ds("qry");
    FillStock(ds, {{1, "a", 1234.5}});
    ds.FieldByName("Codigo").SetDisplayLabel("Código");
    ds.FieldByName("Total").SetDisplayFormat("0.0");
    TField stale = ds.FieldByName("Faturado"); // the new data has no eleventh field
    TClientDataSet src;
    // The new structure has two fields with names in other case. Display settings follow a field
    // by name regardless of case, while FieldName returns the spelling of the new data.
    src.FieldDefs() = {{"CODIGO", TFieldType::ftInteger, 0}, {"TOTAL", TFieldType::ftFloat, 0}};
    src.CreateDataSet();
    ds.SetData(src.Data());
    EXPECT_EQ(ds.FieldByName("Codigo").DisplayLabel(), "Código");
    EXPECT_EQ(ds.FieldByName("Total").DisplayFormat(), "0.0");
    EXPECT_EQ(ds.FieldByName("Total").FieldName(), "TOTAL");
    // A field object kept from the old structure is checked when used and raises once its field is
    // gone.
    EXPECT_THROW(stale.FieldName(), EDatabaseError);
    EXPECT_THROW(stale.SetDisplayFormat("0"), EDatabaseError);
}

TEST(DbDataSetObservers, ToldOfEveryKindOfChange) {
    TClientDataSet ds;
    std::vector<TDataSetChange> seen;
    int token = ds.Subscribe([&](TDataSetChange c) { seen.push_back(c); });
    FillStock(ds, {{1, "a", 0}});
    ds.Next(); // no move at the end: nothing
    ds.First();
    ds.SetIndexFieldNames("Nome");
    ds.EmptyDataSet();
    ds.Close();
    using enum TDataSetChange;
    // FillStock accounts for Structure and RowsAdded, First for Cursor, the index change for View,
    // emptying for RowsRemoved and closing for the last Structure.
    EXPECT_EQ(seen, (std::vector<TDataSetChange>{Structure, RowsAdded, Cursor, View, RowsRemoved, Structure}));
    ds.Unsubscribe(token);
    ds.Open();
    EXPECT_EQ(seen.size(), 6u);
}

TEST(DbDataSetObservers, AnObserverMayUnsubscribeItselfWhileBeingTold) {
    TClientDataSet ds;
    int calls = 0;
    // Declared before the subscription because the observer captures it by reference and reads it
    // when called, after Subscribe has stored the number.
    int token = 0;
    token = ds.Subscribe([&](TDataSetChange) {
        ++calls;
        ds.Unsubscribe(token);
    });
    FillStock(ds, {{1, "a", 0}});
    // Filling reports more than one change, so a single call shows that the removal takes effect
    // at once and does not upset the notification under way.
    EXPECT_EQ(calls, 1);
}

TEST(DbDataSetPackets, BadXmlLeavesTheDatasetClosedWithItsPreviousRows) {
    TClientDataSet ds("qry_Dados");
    FillStock(ds, {{1, "a", 0}, {2, "b", 0}});
    const std::string good = ds.XMLData();
    // A cut-off tag, text that is no XML, and the first half of a good packet, which begins
    // correctly and fails later.
    for (std::string bad : {std::string("<DATAPACKET"), std::string("garbage"), good.substr(0, good.size() / 2)}) {
        EXPECT_THROW(ds.SetXMLData(bad), EDatabaseError) << bad;
        EXPECT_FALSE(ds.Active());
        EXPECT_EQ(ds.Data().RowCount(), 2u);
        // Reopening proves that the old rows are usable and gives the next bad text an open
        // dataset to close.
        ds.Open();
    }
    EXPECT_THROW(ds.LoadFromStream(TBytes{1, 2, 3, 4, 5}), EDatabaseError);
    EXPECT_FALSE(ds.Active());
}

TEST(DbDataSetPackets, XmlAndBinaryRoundTripThroughTheDataset) {
    TClientDataSet ds("a");
    // Accents, quotes and angle brackets need correct encoding and escaping in XML, and the row of
    // nulls must not come back as zeros or empty texts.
    FillStock(ds, {{1, "Ação", 10.25}, {2, "x'y\"<z>", -3}});
    ds.Append();
    ds.Post(); // a row of nulls
    TClientDataSet back("b");
    int opens = 0;
    back.AfterOpen = [&](TClientDataSet&) { ++opens; };
    back.SetXMLData(ds.XMLData());
    EXPECT_TRUE(back.Data().SameContent(ds.Data()));
    back.LoadFromStream(ds.SaveToBinary());
    EXPECT_TRUE(back.Data().SameContent(ds.Data()));
    const std::string xml = ds.XMLData();
    // The same loading call takes XML text as well as the binary form, told apart by content since
    // no format is passed.
    back.LoadFromStream(TBytes(xml.begin(), xml.end()));
    EXPECT_TRUE(back.Data().SameContent(ds.Data()));
    // Loading into an already open dataset fires the event again, once for each of the three
    // loads.
    EXPECT_EQ(opens, 3);
}

} // namespace
} // namespace kalvo
