// SortDataSet on a client dataset: one column through an IDX_ index with its options, a column
// list through IndexFieldNames, and every failure turned into one information box.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/DataSetHelpers.h"
#include "tests/data/test_query_fixtures.h"

namespace kalvo {
namespace {

constexpr const char* SortFailure = "Não é possível ordenar por essa coluna: ";

class SortDataSetTest : public querytest::TAppFixture {
protected:
    void SetUp() override {
        TAppFixture::SetUp();
        FillDataSet(DataSet);
    }

    static void FillDataSet(TClientDataSet& dataSet) {
        dataSet.FieldDefs() = {{"Codigo", TFieldType::ftInteger},
                               {"Nome", TFieldType::ftString, 20},
                               {"Cor", TFieldType::ftString, 3},
                               {"Total", TFieldType::ftFloat}};
        dataSet.CreateDataSet();
        struct TRow {
            int Codigo;
            const char* Nome;
            const char* Cor;
            double Total;
        };
        for (const TRow& row : {TRow{1, "Camisa", "VD", 50}, TRow{2, "Bermuda", "AZ", 700.5},
                                TRow{3, "Camisa", "AZ", -3}, TRow{4, "Agasalho", "PT", 120}}) {
            dataSet.Append();
            dataSet.FieldByName("Codigo").SetAsInteger(row.Codigo);
            dataSet.FieldByName("Nome").SetAsString(row.Nome);
            dataSet.FieldByName("Cor").SetAsString(row.Cor);
            dataSet.FieldByName("Total").SetAsFloat(row.Total);
            dataSet.Post();
        }
    }

    std::vector<int> Order() {
        std::vector<int> codes;
        const int recNo = DataSet.RecNo();
        for (DataSet.First(); !DataSet.Eof(); DataSet.Next())
            codes.push_back(DataSet.FieldByName("Codigo").AsInteger());
        DataSet.SetRecNo(recNo);
        return codes;
    }

    TClientDataSet DataSet{"cd_Dados"};
};

TEST_F(SortDataSetTest, OneColumnUsesAnIndexWithTheGivenOptions) {
    DataSet.Last();
    SortDataSet(DataSet, "Total", ixDescending);
    EXPECT_EQ(DataSet.IndexName(), "IDX_Total");
    EXPECT_EQ(DataSet.RecNo(), 1) << "the cursor moves to the first row";
    EXPECT_EQ(Order(), (std::vector<int>{2, 4, 1, 3}));
    ASSERT_EQ(DataSet.IndexDefs().Count(), 1);
    EXPECT_EQ(DataSet.IndexDefs()[0].Fields, "Total");
    EXPECT_EQ(DataSet.IndexDefs()[0].Options, ixDescending);

    // The same call again gives the same order: the routine never reverses by itself.
    SortDataSet(DataSet, "Total", ixDescending);
    EXPECT_EQ(Order(), (std::vector<int>{2, 4, 1, 3}));

    SortDataSet(DataSet, "Total", 0);
    EXPECT_EQ(Order(), (std::vector<int>{3, 1, 4, 2}));
    EXPECT_TRUE(Dialogs->Shown.empty());
}

TEST_F(SortDataSetTest, ColumnListSortsAscendingWhateverTheOptions) {
    struct TCase {
        const char* FieldNames;
        const char* IndexFieldNames;
    };
    // Only the two ends of the joined list are trimmed; the inner blanks stay.
    for (const TCase& c : {TCase{"Nome;Cor", "Nome;Cor"}, TCase{" Nome ; Cor\t", "Nome ; Cor"}}) {
        SortDataSet(DataSet, c.FieldNames, ixDescending);
        EXPECT_EQ(DataSet.IndexName(), "");
        EXPECT_EQ(DataSet.IndexFieldNames(), c.IndexFieldNames);
        EXPECT_EQ(Order(), (std::vector<int>{4, 2, 3, 1}));
        EXPECT_EQ(DataSet.RecNo(), 1);
    }
    EXPECT_TRUE(Dialogs->Shown.empty());
}

TEST_F(SortDataSetTest, SortingByAListClearsAnEarlierIndex) {
    SortDataSet(DataSet, "Total", ixDescending);
    SortDataSet(DataSet, "Cor;Codigo", 0);
    EXPECT_EQ(DataSet.IndexName(), "");
    EXPECT_EQ(Order(), (std::vector<int>{2, 3, 4, 1}));
    // Each piece got a definition of its own, and the earlier IDX_Total is gone.
    ASSERT_EQ(DataSet.IndexDefs().Count(), 2);
    EXPECT_EQ(DataSet.IndexDefs()[0].Name, "Cor");
    EXPECT_EQ(DataSet.IndexDefs()[1].Name, "Codigo");
}

TEST_F(SortDataSetTest, FailuresShowOneInformationBoxAndLeaveTheDefaultOrder) {
    // The dataset's own error text, as an identical dataset raises it.
    auto errorOf = [](const std::string& fieldNames) {
        TClientDataSet probe("cd_Dados");
        FillDataSet(probe);
        try {
            if (fieldNames.find(';') == std::string::npos) {
                probe.IndexDefs().Add("IDX_" + fieldNames, fieldNames, 0);
                probe.SetIndexName("IDX_" + fieldNames);
            } else {
                probe.SetIndexFieldNames(fieldNames);
            }
        } catch (const std::exception& error) {
            return std::string(error.what());
        }
        return std::string("(no error)");
    };
    for (const std::string fieldNames : {"Inexistente", "Nome;Inexistente"}) {
        SCOPED_TRACE(fieldNames);
        SortDataSet(DataSet, "Total", ixDescending);
        DataSet.Last();
        Dialogs->Shown.clear();
        EXPECT_NO_THROW(SortDataSet(DataSet, fieldNames, ixDescending));
        ASSERT_EQ(Dialogs->Shown.size(), 1u);
        EXPECT_EQ(Dialogs->Shown[0].Text, SortFailure + errorOf(fieldNames));
        EXPECT_EQ(Dialogs->Shown[0].Type, TMsgDlgType::mtInformation);
        EXPECT_EQ(DataSet.IndexName(), "");
        EXPECT_EQ(DataSet.IndexFieldNames(), "");
        // The cursor stays on the row it was on (the last of the Total order), not on the first.
        EXPECT_EQ(DataSet.FieldByName("Codigo").AsInteger(), 3);
        EXPECT_NE(DataSet.RecNo(), 1);
        EXPECT_EQ(Order(), (std::vector<int>{1, 2, 3, 4}));
    }

    // A closed dataset fails at First, after the index is set.
    DataSet.Close();
    Dialogs->Shown.clear();
    EXPECT_NO_THROW(SortDataSet(DataSet, "Nome", 0));
    ASSERT_EQ(Dialogs->Shown.size(), 1u);
    EXPECT_EQ(Dialogs->Shown[0].Text.rfind(SortFailure, 0), 0u);
    EXPECT_GT(Dialogs->Shown[0].Text.size(), std::string(SortFailure).size());
}

} // namespace
} // namespace kalvo
