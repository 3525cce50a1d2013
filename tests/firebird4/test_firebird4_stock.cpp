// The stock figures on a stock Firebird 4 server equal Firebird 3's, for every schema shape, both
// views and both paths (direct and through krv-appserver): the attachment's type binds turn the
// sums Firebird 4 makes INT128 (over BIGINT, over NUMERIC money) back into the types the module
// reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>

#include "tests/firebird4/Firebird4Fixture.h"
#include "tests/support/FirebirdEnv.h"

namespace kalvo::fb4test {
namespace {

class TEmbeddedFirebird3 : public ::testing::Environment {
public:
    // Embedded Firebird 3 databases open from this process, kalvo-stock and krv-appserver alike.
    void SetUp() override {
        if (!UsingFirebird4Client()) testsupport::UseSuperClassicFirebird();
    }
};
[[maybe_unused]] ::testing::Environment* const Embedded = ::testing::AddGlobalTestEnvironment(new TEmbeddedFirebird3);

int CsvLines(const std::string& csv) { return static_cast<int>(std::count(csv.begin(), csv.end(), '\n')); }

// "" when the two outputs are equal, else their first differing lines (whole outputs are long).
std::string Difference(const std::string& actual, const std::string& expected) {
    std::istringstream a(actual), e(expected);
    std::string lineA, lineE;
    for (int n = 1;; ++n) {
        const bool moreA = static_cast<bool>(std::getline(a, lineA)), moreE = static_cast<bool>(std::getline(e, lineE));
        if (!moreA && !moreE) return "";
        if (!moreA || !moreE || lineA != lineE)
            return "line " + std::to_string(n) + ": got \"" + (moreA ? lineA : "<end>") + "\", expected \"" +
                   (moreE ? lineE : "<end>") + "\"";
    }
}

TEST(Firebird4Stock, FiguresEqualFirebird3sForEveryShapeViewAndPath) {
    for (const TStockShape& shape : StockShapes()) {
        SCOPED_TRACE(shape.Name);
        const std::string onFirebird4 = Firebird4().RemoteName(std::string(shape.Name) + ".fdb");
        CreateShapeDatabase(shape, onFirebird4);
        // Firebird 3's figures: an embedded database of the same rows, or, when this process runs
        // Firebird 4's client, the same Firebird 4 database read through the Firebird 3 client.
        std::string onFirebird3 = onFirebird4;
        if (!UsingFirebird4Client()) {
            onFirebird3 = LocalPath(std::string(shape.Name) + ".fdb");
            CreateShapeDatabase(shape, onFirebird3);
        }
        TAppServer server4(onFirebird4);
        std::unique_ptr<TAppServer> server3;
        if (!UsingFirebird4Client()) server3 = std::make_unique<TAppServer>(onFirebird3);
        for (const bool allTime : {false, true}) {
            SCOPED_TRACE(allTime ? "all time" : "90 days");
            const std::string expected = KalvoStockCsv(onFirebird3, allTime, 0, false);
            // The sample has rows in both views, and the totals line is there.
            ASSERT_GT(CsvLines(expected), 20) << expected;
            EXPECT_EQ(Difference(KalvoStockCsv(onFirebird4, allTime, 0, UsingFirebird4Client()), expected), "")
                << "direct";
            EXPECT_EQ(Difference(KalvoStockCsv("KRV", allTime, server4.Port(), false), expected), "")
                << "through krv-appserver";
            if (server3) {
                EXPECT_EQ(Difference(KalvoStockCsv("KRV", allTime, server3->Port(), false), expected), "")
                    << "Firebird 3 multi-tier";
            }
        }
    }
}

} // namespace
} // namespace kalvo::fb4test
