#pragma once
// The sample host database: the three tables the stock query reads (PRODUTOS, PEDIDOS_PRODUTOS,
// PEDIDOS_MESTRE) filled with realistic, reproducible data. QUANTIDADE exists only in
// PEDIDOS_PRODUTOS (the query names it unqualified) and is INTEGER, so its SUM is BIGINT.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kalvo {

struct TSampleOptions {
    int Products = 20000;
    int Lines = 1000000;
    std::uint64_t Seed = 1;
    std::string File;
    // Called as the order lines go in (lines written, lines in all); may be empty.
    std::function<void(int done, int total)> OnProgress;
};

struct TSampleStats {
    int Products = 0;
    int Orders = 0;
    int Lines = 0;
    double Seconds = 0;
};

// Parses "[--products N] [--lines M] [--seed S] FILE"; raises std::invalid_argument with a
// message for the user when the arguments are wrong.
TSampleOptions ParseSampleArgs(const std::vector<std::string>& args);
extern const char* const SampleUsage;

// The product codes a sample of `count` products gets: every band, the band edges (-1, 0, 29999,
// 30000, 39999, 40000, 49999, 50000) when there is room, and some codes from 50000 up. Unique.
std::vector<int> SampleProductCodes(int count, std::uint64_t seed);

// Creates the database file (it must not exist yet) and fills it. Orders are dated over the two
// years before today, and every product at a band edge has a sale in the last 90 days.
TSampleStats CreateSampleDatabase(const TSampleOptions& options);

} // namespace kalvo
