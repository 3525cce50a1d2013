#pragma once
// The databases the server benchmarks and the load program run on.
#include <string>
#include <string_view>

namespace kalvo::benchserver {

// Points FIREBIRD_LOCK at a private folder (the system one is not ours to write); before any attach.
void UsePrivateLock(const std::string& folder);

// The sample stock database (krv-sampledb's tables, `products` products) plus STOCK_ANSWER, a table
// of `answerRows` rows shaped like the stock query's result, ONE_ROW with a single row, and LOAD_LOG
// for the load program's inserts.
void CreateBenchDatabase(const std::string& path, int products, int answerRows);

// The module's form encoding of UTF-8 text: code page 1252, '+' for blanks, %XX for the rest.
std::string FormField(std::string_view name, std::string_view utf8Value);

} // namespace kalvo::benchserver
