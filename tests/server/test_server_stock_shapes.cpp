// "Calcular" through the real application server on shapes of host database: the form chosen from
// the system tables, read through "/sql", is the direct path's own, and so are the rows, which are
// those of the first form. A SMALLINT stock column is among them: bound as a parameter, the 90-day
// view's -99999999 would take the column's type and not fit it, while the server gets a literal.
#include <cstdlib>
#include <fstream>

#include "data/OvexIBDatabase.h"
#include "platform/app/Application.h"
#include "platform/app/DateTime.h"
#include "platform/app/Dialogs.h"
#include "stock/StockQuery.h"
#include "stock/StockSession.h"
#include "tests/server/server_fixture.h"
#include "tests/support/StockResult.h"
#include "tools/krv-sampledb/SampleDatabase.h"

namespace kalvo::servertest {
namespace {

struct TShape {
    const char* Alias;
    TSampleOptions Options;
};

std::vector<TShape>& Shapes() {
    static std::vector<TShape> shapes;
    return shapes;
}

class TStockShapesThroughServer : public TServerTest {
protected:
    static void SetUpTestSuite() {
        TServerTest::SetUpTestSuite();
        if (!Shapes().empty()) return;
        auto shape = [](const char* alias, auto&& set) {
            TShape made{alias, {}};
            made.Options.Products = 400;
            made.Options.Lines = 6000;
            made.Options.Seed = 5;
            set(made.Options);
            made.Options.File = Folder().File(std::string(alias) + ".fdb");
            CreateSampleDatabase(made.Options);
            Shapes().push_back(made);
        };
        shape("PADRAO", [](TSampleOptions&) {});
        shape("SMALLINT", [](TSampleOptions& o) { o.Stock = TStockType::SmallInt; });
        shape("NUMERICO", [](TSampleOptions& o) {
            o.Money = TMoneyType::Numeric15_2;
            o.Quantity = TQuantityType::Numeric15_3;
            o.DateIndex = false;
        });
    }

    void SetUp() override {
        auto dialogs = std::make_unique<TRecordingDialogs>();
        Dialogs = dialogs.get();
        Application().SetDialogs(std::move(dialogs));
        TServerConfig config = BaseConfig();
        for (const TShape& shape : Shapes()) config.SetDatabase(shape.Alias, shape.Options.File);
        StartServer(config);
        const char* saved = std::getenv("KRV_HKCU_FILE");
        if (saved) SavedRegistry = saved;
        Registry = Folder().File("HKCU-shapes.reg");
        setenv("KRV_HKCU_FILE", Registry.c_str(), 1);
    }
    void TearDown() override {
        if (SavedRegistry.empty())
            unsetenv("KRV_HKCU_FILE");
        else
            setenv("KRV_HKCU_FILE", SavedRegistry.c_str(), 1);
        TServerTest::TearDown();
    }

    // Direct mode, or multi-tier through the test's server; the first form when `original`.
    void WriteRegistry(bool web, bool original) {
        std::ofstream file(Registry, std::ios::binary | std::ios::trunc);
        file << "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\KRV\\Config\\General]\r\n";
        file << "\"WebServerActive\"=\"" << (web ? "1" : "0") << "\"\r\n";
        if (web) file << "\"URLBase\"=\"http://127.0.0.1:" << Server->Port() << "\"\r\n";
        file << "\"ConsultaOriginal\"=\"" << (original ? "1" : "0") << "\"\r\n\r\n";
    }

    struct TRun {
        std::vector<std::string> Lines;
        TDataTable Rows;
        testsupport::TStockResult Result;
    };
    TRun Calculate(const std::string& database, bool last90Days) {
        TStockSession session;
        session.Last90DaysChecked = last90Days;
        session.Connect(database, ServerUser, ServerPassword);
        EXPECT_TRUE(session.Calculate());
        TRun run{session.Query.SQL().Lines(), session.Query.Data(), testsupport::StockResultOf(session.Query)};
        return run;
    }

    TRecordingDialogs* Dialogs = nullptr;
    std::string Registry, SavedRegistry;
};

TEST_F(TStockShapesThroughServer, SameFormAndRowsDirectAndThroughTheServer) {
    for (const TShape& shape : Shapes()) {
        for (bool last90Days : {true, false}) {
            SCOPED_TRACE(std::string(shape.Alias) + (last90Days ? ", 90 days" : ", all time"));
            WriteRegistry(false, false);
            const TRun direct = Calculate(shape.Options.File, last90Days);
            WriteRegistry(true, false);
            const TRun web = Calculate(shape.Alias, last90Days);
            EXPECT_EQ(web.Lines, direct.Lines);
            EXPECT_NE(direct.Lines, GroupedStockQueryLines()); // hints were chosen from what the server told
            ASSERT_GT(direct.Rows.RowCount(), 10u);
            EXPECT_TRUE(web.Rows.SameContent(direct.Rows));
            // The first form's rows, through the server (direct, SMALLINT stock refuses its parameter).
            WriteRegistry(true, true);
            const TRun described = Calculate(shape.Alias, last90Days);
            EXPECT_EQ(described.Lines, StockQueryLines());
            testsupport::ExpectSameStockResult(described.Result, direct.Result);
            EXPECT_TRUE(Dialogs->Shown.empty()) << Dialogs->Shown.front().Text;
        }
    }
}

} // namespace
} // namespace kalvo::servertest
