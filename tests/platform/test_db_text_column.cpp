// A string column's text storage: every row keeps its own text through sets, shared cells, row
// removals and compactions; waste stays bounded; the 32-bit offsets refuse a column that would
// outgrow them instead of wrapping.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/app/Exceptions.h"
#include "platform/db/DataTable.h"
#include "platform/db/TextColumn.h"

namespace kalvo {
namespace {

void ExpectRows(const TTextColumn& column, const std::vector<std::string>& model, const std::string& where) {
    ASSERT_EQ(column.Size(), model.size()) << where;
    std::uint64_t live = 0;
    for (std::size_t r = 0; r < model.size(); ++r) {
        ASSERT_EQ(column[r], model[r]) << where << ", row " << r;
        live += model[r].size();
    }
    EXPECT_EQ(column.LiveBytes(), live) << where;
}

// Random operations against a plain vector of strings: whatever the order of sets, shares,
// removals and compactions, every row reads back its own text.
TEST(DbTextColumn, EveryRowKeepsItsTextThroughRandomChanges) {
    std::mt19937 random(20261225);
    TTextColumn column;
    std::vector<std::string> model;
    auto text = [&] {
        // Lengths around the short-copy sizes (0..17) and now and then a long one.
        const std::size_t n = random() % 8 == 0 ? 30 + random() % 300 : random() % 18;
        std::string s(n, ' ');
        for (char& c : s) c = static_cast<char>('a' + random() % 26);
        return s;
    };
    for (int step = 0; step < 40000; ++step) {
        const unsigned op = random() % 100;
        const std::string where = "step " + std::to_string(step) + " op " + std::to_string(op);
        if (op < 30 || model.empty()) {
            column.Resize(model.size() + 1);
            model.emplace_back();
            const std::string t = text();
            column.Set(model.size() - 1, t);
            model.back() = t;
        } else if (op < 70) {
            const std::size_t r = random() % model.size();
            const std::string t = text();
            column.Set(r, t);
            model[r] = t;
        } else if (op < 78) {
            // A row set from a view of another row (or itself), while the buffer may move.
            const std::size_t from = random() % model.size(), to = random() % model.size();
            column.Set(to, column[from]);
            model[to] = model[from];
        } else if (op < 86) {
            const std::size_t from = random() % model.size(), to = random() % model.size();
            column.Share(from, to);
            model[to] = model[from];
        } else if (op < 94) {
            column.PopBack();
            model.pop_back();
        } else if (op < 97) {
            std::vector<std::size_t> rows;
            for (std::size_t r = 0; r < model.size(); ++r)
                if (random() % 3 != 0) rows.push_back(r);
            std::shuffle(rows.begin(), rows.end(), random);
            std::vector<std::string> kept;
            for (const std::size_t r : rows) kept.push_back(model[r]);
            column.Keep(rows);
            model = kept;
        } else if (op < 99) {
            const std::size_t rows = random() % (model.size() + 1);
            column.Resize(rows);
            model.resize(rows);
        } else {
            column.Compact();
            EXPECT_EQ(column.UsedBytes(), column.LiveBytes()) << where;
        }
        if (step % 97 == 0) ExpectRows(column, model, where);
    }
    ExpectRows(column, model, "end");
    const TTextColumn copy = column;
    ExpectRows(copy, model, "copy");
    TTextColumn moved = std::move(column);
    ExpectRows(moved, model, "moved");
    EXPECT_EQ(column.Size(), 0u); // NOLINT: a moved-from column is empty and usable
    column.Resize(1);
    column.Set(0, "again");
    EXPECT_EQ(column[0], "again");
}

TEST(DbTextColumn, RemovingACopiedLastRowKeepsTheTextItShared) {
    TTextColumn column;
    column.Resize(2);
    column.Set(0, "first");
    column.Set(1, "the last text appended");
    column.Resize(3);
    column.Share(1, 2);
    column.PopBack();
    column.Resize(3);
    column.Set(2, "XXXXXXXXXXXXXXXXXXXXXXXX"); // would land on row 1's bytes had they been given back
    EXPECT_EQ(column[1], "the last text appended");
    EXPECT_EQ(column[0], "first");
}

TEST(DbTextColumn, RewritingRowsDoesNotGrowTheBufferWithoutBound) {
    TTextColumn column;
    column.Resize(100);
    const std::string text(100, 'x');
    for (int round = 0; round < 2000; ++round)
        for (std::size_t r = 0; r < 100; ++r) column.Set(r, text);
    // 20 MB were written; the live texts are 10 kB and the waste is compacted away as it grows.
    EXPECT_EQ(column.LiveBytes(), 10000u);
    EXPECT_LT(column.UsedBytes(), 200u * 1024u);
    for (std::size_t r = 0; r < 100; ++r) EXPECT_EQ(column[r], text);
}

TEST(DbTextColumn, AColumnThatWouldPassItsLimitIsRefusedAndLeftAsItWas) {
    TTextColumn column(100); // stands for the 4 GiB of the 32-bit offsets
    column.Resize(3);
    column.Set(0, std::string(60, 'a'));
    column.Set(1, std::string(40, 'b'));
    EXPECT_THROW(column.Set(2, "c"), EDatabaseError);
    EXPECT_EQ(column[0], std::string(60, 'a'));
    EXPECT_EQ(column[1], std::string(40, 'b'));
    EXPECT_EQ(column[2], "");
    // Replacing a text frees its bytes: the column compacts to make room instead of refusing.
    column.Set(0, std::string(50, 'd'));
    column.Set(2, std::string(10, 'e'));
    EXPECT_EQ(column[0], std::string(50, 'd'));
    EXPECT_EQ(column[1], std::string(40, 'b'));
    EXPECT_EQ(column[2], std::string(10, 'e'));
    EXPECT_THROW(column.Set(1, std::string(41, 'f')), EDatabaseError);
    EXPECT_EQ(column[1], std::string(40, 'b'));
    EXPECT_LE(column.UsedBytes(), 100u);
}

// Through the table: what the cells mean (null or empty, cut to size) is the table's, the bytes
// are the column's.
TEST(DbTextColumn, TableCellsKeepNullEmptyAndCutTextsThroughRowChanges) {
    TDataTable t({{"S", TFieldType::ftString, 4}, {"I", TFieldType::ftInteger, 0}});
    t.AddRows(4);
    t.SetString(0, 0, "");            // empty, not null
    t.SetString(1, 0, "Ação grande"); // cut to four characters, seven bytes
    t.SetString(2, 0, "xy");
    t.SetString(2, 0, t.GetString(1, 0)); // a cell from another cell of the column
    EXPECT_FALSE(t.IsNull(0, 0));
    EXPECT_TRUE(t.IsNull(3, 0));
    EXPECT_EQ(t.GetString(1, 0), "Ação");
    EXPECT_EQ(t.GetString(2, 0), "Ação");
    t.CopyCell(1, 3, 0);
    t.SetString(1, 0, "zz");
    EXPECT_EQ(t.GetString(3, 0), "Ação");
    t.CopyCell(0, 1, 0);
    EXPECT_FALSE(t.IsNull(1, 0));
    EXPECT_EQ(t.GetString(1, 0), "");
    t.KeepRows({3, 1, 0});
    ASSERT_EQ(t.RowCount(), 3u);
    EXPECT_EQ(t.GetString(0, 0), "Ação");
    EXPECT_EQ(t.GetString(1, 0), "");
    EXPECT_FALSE(t.IsNull(2, 0));
    t.RemoveLastRow();
    t.AddRow();
    EXPECT_TRUE(t.IsNull(2, 0));
    EXPECT_EQ(t.GetString(2, 0), "");
    // Equal cells are equal content, however the bytes lie in the buffers.
    TDataTable u({{"S", TFieldType::ftString, 4}, {"I", TFieldType::ftInteger, 0}});
    u.AddRows(3);
    u.SetString(1, 0, "");
    u.SetString(0, 0, "Ação");
    EXPECT_TRUE(t.SameContent(u));
    u.SetString(1, 0, "a");
    EXPECT_FALSE(t.SameContent(u));
    t.Truncate(1);
    t.Clear();
    t.AddRow();
    EXPECT_TRUE(t.IsNull(0, 0));
    EXPECT_EQ(t.GetString(0, 0), "");
}

} // namespace
} // namespace kalvo
