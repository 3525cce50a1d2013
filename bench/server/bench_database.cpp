/*
 * Builds the database the server benchmarks query and encodes the form fields of their requests.
 * The sample database is created first and then reopened to add the extra tables, which one
 * server-side block fills, so the row data never crosses the client connection. The lock folder
 * has to be set before any of this, because creating the database already attaches to it.
 */
#include "bench/server/bench_database.h"

#include <cstdlib>
#include <filesystem>

#include "platform/app/CodePage1252.h"
#include "platform/ib/IBDatabase.h"
#include "tools/krv-sampledb/SampleDatabase.h"

namespace kalvo::benchserver {

void UsePrivateLock(const std::string& folder) {
    std::filesystem::create_directories(folder);
    setenv("FIREBIRD_LOCK", folder.c_str(), 1);
}

void CreateBenchDatabase(const std::string& path, int products, int answerRows) {
    // A missing file is not an error here, so a first run and a rerun take the same path.
    std::filesystem::remove(path);
    TSampleOptions options;
    options.File = path;
    options.Products = products;
    // Ten order lines per product: 20000 products give 200000 lines.
    options.Lines = products * 10;
    CreateSampleDatabase(options);
    TIBDatabase database;
    database.DatabaseName = path;
    database.Params.Add("user_name=SYSDBA");
    database.Open();
    database.ExecuteImmediate(
        "CREATE TABLE STOCK_ANSWER (CODIGO INTEGER, NOME VARCHAR(30), TIPO VARCHAR(30), FABRICANTE VARCHAR(30), "
        "COR VARCHAR(3), PRECO_FABRICA DOUBLE PRECISION, ESTOQUE_ATUAL INTEGER, TOTAL DOUBLE PRECISION, "
        "LUCRATIVIDADE DOUBLE PRECISION, QUANTIDADE BIGINT, FATURADO DOUBLE PRECISION)");
    database.ExecuteImmediate("CREATE TABLE ONE_ROW (ID INTEGER NOT NULL PRIMARY KEY, NOME VARCHAR(30))");
    database.ExecuteImmediate("INSERT INTO ONE_ROW VALUES (1, 'Dobradiça inox')");
    database.ExecuteImmediate("CREATE TABLE LOAD_LOG (CLIENT INTEGER, N INTEGER, NOTE VARCHAR(40))");
    database.ExecuteImmediate(
        "EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < " + std::to_string(answerRows) +
        ") DO BEGIN INSERT INTO STOCK_ANSWER VALUES (:I, 'Dobradiça inox nº ' || :I, 'Ferragens', "
        "'Metalúrgica São José', 'AZ', 12.5 + MOD(:I, 97), MOD(:I, 300) - 20, (12.5 + MOD(:I, 97)) * (MOD(:I, 300) - "
        "20), "
        "MOD(:I, 1000) * 1.75, MOD(:I, 5000), MOD(:I, 3000) * 21.4); I = I + 1; END END");
    // Created after the inserts, so the index is built once instead of being updated row by row.
    database.ExecuteImmediate("CREATE INDEX IX_STOCK_ANSWER_CODIGO ON STOCK_ANSWER (CODIGO)");
    database.Close();
}

std::string FormField(std::string_view name, std::string_view utf8Value) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out(name);
    out += '=';
    // Converting first makes an accented letter a single byte: ç becomes E7 and goes out as %E7.
    // The unsigned type keeps c >> 4 within 0 to 15 for such bytes.
    for (unsigned char c : Utf8ToCp1252(utf8Value)) {
        if (c == ' ')
            out += '+';
        else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            out += static_cast<char>(c);
        else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    // The trailing separator lets callers join fields by plain concatenation.
    out += '&';
    return out;
}

} // namespace kalvo::benchserver
