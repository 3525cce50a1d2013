#pragma once
// The sample host database: the three tables the stock query reads (PRODUTOS, PEDIDOS_PRODUTOS,
// PEDIDOS_MESTRE) filled with realistic, reproducible data. QUANTIDADE exists only in
// PEDIDOS_PRODUTOS (the query names it unqualified) and is INTEGER by default, so its SUM is BIGINT.
// The column types, the share of codes from 50000 up and the index on the order date can be set,
// to make the shapes host databases have in the field.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kalvo {

// The declared types of the money columns (PRECO_FABRICA, VALOR_UNITARIO, CUSTO), of
// PEDIDOS_PRODUTOS.QUANTIDADE and of PRODUTOS.ESTOQUE_ATUAL.
enum class TMoneyType { Double, Numeric15_2 };
enum class TQuantityType { Integer, Numeric15_3, BigInt };
enum class TStockType { Integer, SmallInt };

struct TSampleOptions {
    int Products = 20000;
    int Lines = 1000000;
    std::uint64_t Seed = 1;
    TMoneyType Money = TMoneyType::Double;
    TQuantityType Quantity = TQuantityType::Integer;
    TStockType Stock = TStockType::Integer;
    // Percentage of the products whose codes are 50000 or above (the lines follow the products);
    // below 0, the bands' usual proportions (a tenth from 50000 up, more once the lower bands fill).
    int HighCodesPercent = -1;
    bool DateIndex = true; // an index on PEDIDOS_MESTRE.DATA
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

// Parses "[--products N] [--lines M] [--seed S] [--money ...] [--quantity ...] [--stock ...]
// [--high-codes P] [--no-date-index] FILE"; raises std::invalid_argument with a
// message for the user when the arguments are wrong.
TSampleOptions ParseSampleArgs(const std::vector<std::string>& args);
extern const char* const SampleUsage;

// The product codes a sample of `count` products gets: every band, the band edges (-1, 0, 29999,
// 30000, 39999, 40000, 49999, 50000) when there is room, and some codes from 50000 up. Unique.
// With highPercent from 0 to 100, that share of the codes (edges aside) is drawn from 50000 up.
std::vector<int> SampleProductCodes(int count, std::uint64_t seed, int highPercent = -1);

// Creates the database file (it must not exist yet) and fills it. Orders are dated over the two
// years before today, and every product at a band edge has a sale in the last 90 days.
TSampleStats CreateSampleDatabase(const TSampleOptions& options);

} // namespace kalvo
