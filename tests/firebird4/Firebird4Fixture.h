#pragma once
// Shared pieces of the Firebird 4 tests: one stock Firebird 4 server per test program, stock
// databases of several schema shapes made on it and on embedded Firebird 3 alike, krv-appserver in
// front of either, and kalvo-stock's printed figures. The program runs twice: with the machine's
// Firebird 3 client, and under the root's own loader with Firebird 4's client
// (KALVO_FIREBIRD4_CLIENT set, see run_with_firebird4_client.sh).
#include <gtest/gtest.h>

#include <string>
#include <sys/types.h>
#include <vector>

#include "tests/support/Firebird4Server.h"

namespace kalvo::fb4test {

testsupport::TFirebird4Server& Firebird4();
constexpr const char* Password = "chave4";
// True when this process runs with Firebird 4's client library.
bool UsingFirebird4Client();
// A folder of this process for embedded Firebird 3 databases and files.
std::string LocalPath(const std::string& name);

// The stock tables in the types a host declares: money (prices, costs) and quantities. The
// standard shape is the sample's (DOUBLE PRECISION, INTEGER), made by krv-sampledb's generator.
struct TStockShape {
    const char* Name;
    const char* Money; // nullptr: the standard sample
    const char* Quantity;
};
const std::vector<TStockShape>& StockShapes();
// Makes the shape's database at `databaseName` (a file, or a name on the Firebird 4 server).
void CreateShapeDatabase(const TStockShape& shape, const std::string& databaseName);

// krv-appserver on 127.0.0.1 serving `databaseName` as alias KRV, with the client this process
// runs (Firebird 4's through the root's loader); stopped by its pid.
class TAppServer {
public:
    explicit TAppServer(const std::string& databaseName);
    ~TAppServer();
    TAppServer(const TAppServer&) = delete;
    TAppServer& operator=(const TAppServer&) = delete;
    int Port() const { return FPort; }

private:
    int FPort = 0;
    pid_t FPid = -1;
};

// What kalvo-stock prints as CSV for `database` ("Últ. 90 Dias" unless `allTime`), sorted by code
// (rows of equal TOTAL may come in either order from the engines); in multi-tier
// mode when `appServerPort` is not 0; a direct run with Firebird 4's client when `firebird4Client`.
// The exit status and standard error go into the text when it fails, so a comparison shows them.
std::string KalvoStockCsv(const std::string& database, bool allTime, int appServerPort, bool firebird4Client);
// Today's date as kalvo-stock takes it, fixed once for the process.
const std::string& Today();

} // namespace kalvo::fb4test
