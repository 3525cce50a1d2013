/*
 * Parses the options for a sample database and builds it as a Firebird file of products, orders
 * and order lines. ParseSampleArgs fills a TSampleOptions, and CreateSampleDatabase turns that
 * into tables, rows, indexes and a stored cache size, in that order. The product codes come from
 * SampleProductCodes, which has its own generator; the other random values come from a second one
 * seeded from the same number. Rows depend on the sequence of draws, so adding, removing or
 * reordering a draw changes the data a given seed produces. Products are kept in memory, because
 * the order lines take their codes and prices from them.
 */
#include "tools/krv-sampledb/SampleDatabase.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <random>
#include <set>
#include <stdexcept>

#include "platform/app/DateTime.h"
#include "platform/ib/IBDatabase.h"
#include "platform/ib/IBSQL.h"
#include "platform/ib/IBTransaction.h"

namespace kalvo {

// The defaults quoted here repeat the initial values in TSampleOptions, and the options repeat the
// branches of ParseSampleArgs; keep all three in step.
const char* const SampleUsage = "uso: krv-sampledb [--products N] [--lines M] [--seed S] [--money double|numeric]\n"
                                "                  [--quantity integer|numeric|bigint] [--stock integer|smallint]\n"
                                "                  [--high-codes P] [--no-date-index] ARQUIVO\n"
                                "\n"
                                "Cria um banco Firebird embutido de exemplo com as três tabelas da consulta de\n"
                                "estoque.\n"
                                "  --products N  produtos (padrão 20000)\n"
                                "  --lines M     itens de pedido (padrão 1000000; cerca de 10 s)\n"
                                "  --seed S      semente dos números aleatórios (padrão 1)\n"
                                "  --money T     tipo dos valores: double (DOUBLE PRECISION, padrão) ou numeric\n"
                                "                (NUMERIC(15,2))\n"
                                "  --quantity T  tipo da quantidade: integer (padrão), numeric (NUMERIC(15,3)) ou\n"
                                "                bigint\n"
                                "  --stock T     tipo do estoque: integer (padrão) ou smallint\n"
                                "  --high-codes P  porcentagem dos produtos com código 50000 ou acima (0 a 100)\n"
                                "  --no-date-index sem índice em PEDIDOS_MESTRE.DATA\n"
                                "  ARQUIVO       o banco a criar; não pode existir. Um nome que começa com \"-\"\n"
                                "                vem depois de \"--\"\n"
                                "Defina FIREBIRD_LOCK com uma pasta gravável quando /tmp/firebird não for sua.";

namespace {

const char* MoneyType(TMoneyType type) { return type == TMoneyType::Double ? "DOUBLE PRECISION" : "NUMERIC(15,2)"; }

const char* QuantityType(TQuantityType type) {
    switch (type) {
    case TQuantityType::Numeric15_3: return "NUMERIC(15,3)";
    case TQuantityType::BigInt: return "BIGINT";
    default: return "INTEGER";
    }
}

// The tables are created without keys, which Indexes adds later. CODIGO in PRODUTOS and PEDIDO
// must be NOT NULL already here, because Firebird accepts a primary key only on such columns.
std::vector<std::string> Schema(const TSampleOptions& options) {
    const std::string money = MoneyType(options.Money);
    const std::string stock = options.Stock == TStockType::SmallInt ? "SMALLINT" : "INTEGER";
    return {
        "CREATE TABLE PRODUTOS (CODIGO INTEGER NOT NULL, NOME VARCHAR(30), TIPO VARCHAR(30),"
        " FABRICANTE VARCHAR(30), COR VARCHAR(3), PRECO_FABRICA " +
            money + ", ESTOQUE_ATUAL " + stock + ")",
        "CREATE TABLE PEDIDOS_MESTRE (PEDIDO INTEGER NOT NULL, DATA DATE)",
        "CREATE TABLE PEDIDOS_PRODUTOS (CODIGO INTEGER NOT NULL, COD_PEDIDO INTEGER NOT NULL,"
        " VALOR_UNITARIO " +
            money + ", QUANTIDADE " + QuantityType(options.Quantity) + ", CUSTO " + money + ")",
    };
}

// Built after the load: maintaining them row by row is what makes bulk inserts slow.
std::vector<std::string> Indexes(const TSampleOptions& options) {
    std::vector<std::string> indexes = {
        "ALTER TABLE PRODUTOS ADD CONSTRAINT PK_PRODUTOS PRIMARY KEY (CODIGO)",
        "ALTER TABLE PEDIDOS_MESTRE ADD CONSTRAINT PK_PEDIDOS_MESTRE PRIMARY KEY (PEDIDO)",
        "CREATE INDEX IX_PEDIDOS_PRODUTOS_CODIGO ON PEDIDOS_PRODUTOS (CODIGO)",
        "CREATE INDEX IX_PEDIDOS_PRODUTOS_PEDIDO ON PEDIDOS_PRODUTOS (COD_PEDIDO)",
    };
    // Left out on request, so that queries by date can be tried on a database without this index.
    if (options.DateIndex) indexes.push_back("CREATE INDEX IX_PEDIDOS_MESTRE_DATA ON PEDIDOS_MESTRE (DATA)");
    return indexes;
}

// The word lists feed Pick, which draws over the array's length, so adding or removing an entry
// changes the names a seed gives.
const char* const Kinds[] = {
    "Parafuso",   "Porca",      "Arruela",         "Dobradiça",   "Fechadura", "Cadeado",
    "Martelo",    "Alicate",    "Chave de fenda",  "Trena",       "Serrote",   "Furadeira",
    "Lâmpada",    "Luminária",  "Tomada",          "Interruptor", "Disjuntor", "Cabo",
    "Torneira",   "Registro",   "Mangueira",       "Cadeira",     "Mesa",      "Estante",
    "Armário",    "Prateleira", "Caderno",         "Caneta",      "Lápis",     "Borracha",
    "Grampeador", "Tinta",      "Pincel",          "Rolo",        "Lixa",      "Panela",
    "Frigideira", "Chaleira",   "Garrafa térmica", "Balde",       "Vassoura",  "Escada",
};

const char* const Details[] = {
    "sextavado",    "inox",       "reforçado",    "galvanizado", "pequeno",     "médio",   "grande",
    "profissional", "econômico",  "de alumínio",  "de madeira",  "de plástico", "cromado", "com trava",
    "articulado",   "dupla face", "antiaderente", "bivolt",      "LED 9W",      "3/8\"",   "1/2\"",
    "10 mm",        "2 m",        "5 L",          "nº 2",
};

// Stored in TIPO, which holds 30 characters; unlike product names, these entries are not cut, so
// each must fit.
const char* const Types[] = {
    "Ferragens", "Ferramentas",           "Elétrica", "Iluminação", "Hidráulica", "Móveis", "Papelaria",
    "Tintas",    "Utilidades domésticas", "Limpeza",  "Construção",
};

// Some longer than 20 characters, as host databases hold them.
const char* const Makers[] = {
    "Metalúrgica São José",
    "Plásticos União",
    "Eletro Minas",
    "Irmãos Albuquerque & Cia",
    "Cia. Brasileira de Ferragens",
    "Tintas Aurora",
    "Móveis Esperança Ltda",
    "Indústria Paulista de Cabos",
    "Ferramentas Gaúchas",
    "Utilidades Nordeste S.A.",
    "Papelaria Central",
    "Fundição Três Rios",
    "Iluminação Boa Vista Comércio",
    "Hidráulica Paraná",
};

// COR is VARCHAR(3), so each entry must have at most three characters.
const char* const Colours[] = {"AZU", "VRM", "VRD", "PRT", "BRC", "AMR", "CNZ", "MAR", "ROS", "LAR", "BEG", "INC"};

// Codes on both sides of the band limits. SampleProductCodes takes them in this order, so a sample
// of three products gets 29999, 30000 and 39999. CreateSampleDatabase searches the same list to
// give these products a recent sale.
constexpr int EdgeCodes[] = {29999, 30000, 39999, 40000, 49999, 50000, 0, -1};

// N is deduced from the array, so the bounds follow the list when it changes.
template <std::size_t N>
const char* Pick(std::mt19937_64& random, const char* const (&items)[N]) {
    return items[std::uniform_int_distribution<std::size_t>(0, N - 1)(random)];
}

// Rounds to two decimals, so that a DOUBLE PRECISION column gets the same kind of amounts as a
// NUMERIC(15,2) one: 3.14159 becomes 314.159, then 314, then 3.14.
double Cents(double value) { return std::round(value * 100.0) / 100.0; }

std::string ProductName(std::mt19937_64& random) {
    std::string name = std::string(Pick(random, Kinds)) + " " + Pick(random, Details);
    // One name in three gets a second detail, which may repeat the first.
    if (std::uniform_int_distribution<int>(0, 2)(random) == 0) name += std::string(" ") + Pick(random, Details);
    // NOME holds 30 characters; cut at a character boundary.
    std::size_t chars = 0, cut = 0;
    // Counts UTF-8 characters by their first bytes; continuation bytes have the form 10xxxxxx and
    // are skipped, so a two-byte "ç" counts once. The loop stops at the first byte of the 31st
    // character, or at the end of a shorter name, and cut is then the length to keep. "Chave de
    // fenda antiaderente profissional" becomes "Chave de fenda antiaderente pr".
    for (; cut < name.size(); ++cut) {
        if ((static_cast<unsigned char>(name[cut]) & 0xC0) != 0x80 && chars++ == 30) break;
    }
    name.resize(cut);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return name;
}

// Used for counts and for the percentage, with low as the smallest value allowed. The upper limit
// keeps the result in an int, and also 2 * count plus 49999 in SampleProductCodes.
int ParseCount(const std::string& option, const std::string& text, long long low) {
    std::size_t used = 0;
    long long value = 0;
    try {
        value = std::stoll(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    // stoll stops at the first character it can't use, so used must equal the full length: "12x"
    // gives 12 with used at 2 against a length of 3 and is rejected.
    if (used != text.size() || value < low || value > 100000000)
        throw std::invalid_argument(option + ": número inválido '" + text + "'");
    return static_cast<int>(value);
}

// Names must match exactly, case included. Callers state T, since it can't be deduced from the
// nested braces.
template <typename T>
T ParseChoice(const std::string& option, const std::string& text,
              std::initializer_list<std::pair<const char*, T>> choices) {
    for (const auto& [name, choice] : choices)
        if (text == name) return choice;
    throw std::invalid_argument(option + ": valor inválido '" + text + "'");
}

// What an order line needs from its product, kept so that nothing has to be read back from the
// database. Price is the rounded factory price that was stored.
struct TProduct {
    int Code;
    double Price;
};

} // namespace

// Options may come in any order and before or after the file; a repeated option replaces the
// earlier value, while a second file is an error.
TSampleOptions ParseSampleArgs(const std::vector<std::string>& args) {
    TSampleOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Returns the argument after the option and moves i onto it, so the loop skips it. arg is
        // a reference to the option's own element and still names the option in error messages.
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size()) throw std::invalid_argument(arg + ": falta o valor");
            return args[++i];
        };
        if (arg == "--products") {
            options.Products = ParseCount(arg, value(), 1);
        } else if (arg == "--lines") {
            options.Lines = ParseCount(arg, value(), 0);
        } else if (arg == "--seed") {
            const std::string& text = value();
            std::size_t used = 0;
            try {
                options.Seed = std::stoull(text, &used);
            } catch (const std::exception&) {
                used = 0;
            }
            // stoull accepts a minus sign and wraps around, turning "-1" into
            // 18446744073709551615, hence the separate test for it.
            if (used != text.size() || text.empty() || text[0] == '-')
                throw std::invalid_argument("--seed: número inválido '" + text + "'");
        } else if (arg == "--money") {
            options.Money = ParseChoice<TMoneyType>(
                arg, value(), {{"double", TMoneyType::Double}, {"numeric", TMoneyType::Numeric15_2}});
        } else if (arg == "--quantity") {
            options.Quantity = ParseChoice<TQuantityType>(arg, value(),
                                                          {{"integer", TQuantityType::Integer},
                                                           {"numeric", TQuantityType::Numeric15_3},
                                                           {"bigint", TQuantityType::BigInt}});
        } else if (arg == "--stock") {
            options.Stock = ParseChoice<TStockType>(
                arg, value(), {{"integer", TStockType::Integer}, {"smallint", TStockType::SmallInt}});
        } else if (arg == "--high-codes") {
            options.HighCodesPercent = ParseCount(arg, value(), 0);
            // ParseCount allows far larger numbers, so the percentage gets its own limit. By now i
            // stands on the value, so args[i] is the text the user typed.
            if (options.HighCodesPercent > 100)
                throw std::invalid_argument(arg + ": número inválido '" + args[i] + "'");
        } else if (arg == "--no-date-index") {
            // Takes the next argument as the file whatever it starts with, so "-- -x.fdb" gives
            // "-x.fdb". A "--" with nothing after it falls through to the unknown option error.
            options.DateIndex = false;
        } else if (arg == "--" && i + 1 < args.size() && options.File.empty()) {
            options.File = args[++i]; // a file whose name starts with "-"
        } else if (arg.starts_with("-")) {
            // An option never becomes a file name ("-h" once made a 100 MB database named "-h").
            throw std::invalid_argument("opção desconhecida: " + arg);
        } else if (options.File.empty()) {
            options.File = arg;
        } else {
            throw std::invalid_argument("mais de um arquivo: " + arg);
        }
    }
    if (options.File.empty()) throw std::invalid_argument("falta o arquivo do banco de dados");
    return options;
}

// Collects codes in a set, which drops duplicates, then shuffles them. The same arguments give the
// same codes in the same order with the same standard library.
std::vector<int> SampleProductCodes(int count, std::uint64_t seed, int highPercent) {
    std::mt19937_64 random(seed);
    std::set<int> codes;
    for (int edge : EdgeCodes) {
        if (static_cast<int>(codes.size()) >= count) break;
        codes.insert(edge);
    }
    // Bands in proportion: most codes below 30000, a tenth from 50000 up. The bands below 50000
    // hold 50 000 codes between them; the range from 50000 up is made at least twice as wide as
    // the count, so any count fits and a draw finds a free code often enough once the lower bands
    // are full.
    std::discrete_distribution<int> band =
        highPercent < 0 ? std::discrete_distribution<int>({60, 15, 15, 10})
                        : std::discrete_distribution<int>({0.6 * (100 - highPercent), 0.2 * (100 - highPercent),
                                                           0.2 * (100 - highPercent), double(highPercent)});
    // 20,000 products give a top of 99999, the minimum width; 100,000 products give 249999, which
    // is 200,000 codes from 50000 up.
    const int top = 49999 + std::max(50000, 2 * count);
    const std::pair<int, int> ranges[] = {{1, 29999}, {30000, 39999}, {40000, 49999}, {50000, top}};
    while (static_cast<int>(codes.size()) < count) {
        // The band's index selects the range, so weights and ranges must stay in the same order. A
        // highPercent of 20 gives weights 48, 16, 16 and 20. A code already in the set adds
        // nothing, and the loop draws again.
        const auto [low, high] = ranges[band(random)];
        codes.insert(std::uniform_int_distribution<int>(low, high)(random));
    }
    std::vector<int> result(codes.begin(), codes.end());
    // A set yields its codes in ascending order. Best sellers are picked by position near the
    // front of the product list, so without the shuffle they would all be the lowest codes.
    std::shuffle(result.begin(), result.end(), random);
    return result;
}

// Each stage relies on the one before: lines need the products and the list of recent orders, and
// indexes need the loaded rows.
TSampleStats CreateSampleDatabase(const TSampleOptions& options) {
    const auto started = std::chrono::steady_clock::now();
    if (std::filesystem::exists(options.File)) throw std::runtime_error("o arquivo já existe: " + options.File);

    TIBDatabase database;
    database.DatabaseName = options.File;
    database.Params.Add("user_name=SYSDBA");
    // With UTF8 as the default character set, VARCHAR(30) counts characters and not bytes, which
    // is how ProductName cuts.
    database.CreateDatabase("PAGE_SIZE 16384 DEFAULT CHARACTER SET UTF8");
    for (const std::string& sql : Schema(options)) database.ExecuteImmediate(sql);

    // SampleProductCodes seeds the same kind of engine with the plain seed. The XOR gives this one
    // a different seed, so the two don't run through the same sequence.
    std::mt19937_64 random(options.Seed ^ 0x9E3779B97F4A7C15ULL);
    TIBTransaction transaction;
    transaction.SetDefaultDatabase(&database);
    transaction.StartTransaction();

    // Products.
    const std::vector<int> codes = SampleProductCodes(options.Products, options.Seed, options.HighCodesPercent);
    std::vector<TProduct> products;
    products.reserve(codes.size());
    {
        TIBSQL insert(database, transaction);
        // Prepared once and executed for each row with new values. SetParam goes by position in
        // the VALUES list, so 0 is :c and 6 is :e.
        insert.Prepare("INSERT INTO PRODUTOS (CODIGO, NOME, TIPO, FABRICANTE, COR, PRECO_FABRICA, ESTOQUE_ATUAL)"
                       " VALUES (:c, :n, :t, :f, :cor, :p, :e)");
        // The median is e to the power 3.0, about 20, with a long tail of expensive products; the
        // clamp below keeps prices from 0.50 to 5000.00.
        std::lognormal_distribution<double> price(3.0, 1.2);
        // The weights add up to 100, so they read as percentages: 12 zero, 8 negative and 80
        // positive. The quantities drawn below stay between -25 and 600, which also fits SMALLINT.
        std::discrete_distribution<int> stockKind({12, 8, 80}); // zero, negative, positive
        for (const int code : codes) {
            const double factory = Cents(std::clamp(price(random), 0.5, 5000.0));
            int stock = 0;
            switch (stockKind(random)) {
            case 0: stock = 0; break;
            case 1: stock = -std::uniform_int_distribution<int>(1, 25)(random); break;
            default: stock = std::uniform_int_distribution<int>(1, 600)(random); break;
            }
            insert.SetParam(0, std::int32_t{code});
            insert.SetParam(1, ProductName(random));
            insert.SetParam(2, std::string(Pick(random, Types)));
            insert.SetParam(3, std::string(Pick(random, Makers)));
            insert.SetParam(4, std::string(Pick(random, Colours)));
            insert.SetParam(5, factory);
            insert.SetParam(6, std::int32_t{stock});
            insert.Execute();
            products.push_back({code, factory});
        }
    }

    // Orders over the last two years; about five lines each.
    const int orders = std::max(1, options.Lines / 5);
    // Dates count back from the current day, so the same seed run on another day gives the same
    // ages but different dates.
    const double today = DateOf(Date()).Value;
    std::vector<int> recentOrders;
    {
        TIBSQL insert(database, transaction);
        insert.Prepare("INSERT INTO PEDIDOS_MESTRE (PEDIDO, DATA) VALUES (:p, :d)");
        std::uniform_int_distribution<int> age(0, 729);
        for (int order = 1; order <= orders; ++order) {
            // Order 1 is always dated yesterday, so recentOrders has at least one entry. Without
            // that, size() - 1 for recentOf could wrap around on an empty list.
            const int days = order == 1 ? 1 : age(random);
            if (days < 90) recentOrders.push_back(order);
            insert.SetParam(0, std::int32_t{order});
            insert.SetParam(1, TDateTime{today - days}, TFieldType::ftDate);
            insert.Execute();
        }
    }

    // Lines: a few best sellers, a long tail, and a recent sale for every band-edge product.
    {
        TIBSQL insert(database, transaction);
        insert.Prepare("INSERT INTO PEDIDOS_PRODUTOS (CODIGO, COD_PEDIDO, VALOR_UNITARIO, QUANTIDADE, CUSTO)"
                       " VALUES (:c, :p, :v, :q, :k)");
        // Holds positions in products, not codes. After the shuffle the edge codes can be
        // anywhere, so they are searched for.
        std::vector<std::size_t> edgeProducts;
        for (std::size_t i = 0; i < products.size(); ++i)
            if (std::find(std::begin(EdgeCodes), std::end(EdgeCodes), products[i].Code) != std::end(EdgeCodes))
                edgeProducts.push_back(i);
        // Small positions are the likeliest, so the front of the shuffled list holds the best
        // sellers. The mean position is a quarter of the list: for 20,000 products the probability
        // is 4/20004 and the mean 5,000. Adding 4 to the size keeps the probability below 1, as
        // with one product, where it is 0.8. About 2 percent of draws in a large list pass its
        // end, and the modulo below folds them back to the front.
        std::geometric_distribution<std::size_t> popular(4.0 / static_cast<double>(products.size() + 4));
        std::uniform_int_distribution<int> orderOf(1, orders);
        std::uniform_int_distribution<std::size_t> recentOf(0, recentOrders.size() - 1);
        // Both factors apply to the factory price: a product at 10.00 sells for 11.50 to 21.00 and
        // costs 8.50 to 10.50, so the two ranges don't overlap.
        std::uniform_real_distribution<double> markup(1.15, 2.1), cost(0.85, 1.05);
        std::geometric_distribution<int> quantity(0.35);
        for (int line = 0; line < options.Lines; ++line) {
            const bool edge = static_cast<std::size_t>(line) < edgeProducts.size();
            const TProduct& product = edge ? products[edgeProducts[static_cast<std::size_t>(line)]]
                                           : products[popular(random) % products.size()];
            const int order = edge ? recentOrders[recentOf(random)] : orderOf(random);
            insert.SetParam(0, std::int32_t{product.Code});
            insert.SetParam(1, std::int32_t{order});
            insert.SetParam(2, Cents(product.Price * markup(random)));
            // The draw starts at 0, so 1 is added; the average is just under 3 units a line.
            insert.SetParam(3, std::int32_t{1 + quantity(random)});
            insert.SetParam(4, Cents(product.Price * cost(random)));
            insert.Execute();
            // Reports only full steps of 10,000, so 25,000 lines give calls at 10,000 and 20,000
            // and none at the end.
            if (options.OnProgress && (line + 1) % 10000 == 0) options.OnProgress(line + 1, options.Lines);
        }
    }
    // The rows of all three tables are committed together, before the index statements, which are
    // issued through the database and not through this transaction.
    transaction.Commit();
    for (const std::string& sql : Indexes(options)) database.ExecuteImmediate(sql);
    database.Close();
    // The stock query walks every order line of the listed products; a cache that holds the hot
    // pages halves its time against this file. Stored in the header, so every attachment gets it.
    database.Params.Add("set_page_buffers=8192");
    // The parameter is passed on attaching, so the database is opened once more just for that.
    // With pages of 16 KB, 8192 buffers make a cache of 128 MB.
    database.Open();
    database.Close();

    TSampleStats stats;
    stats.Products = static_cast<int>(products.size());
    stats.Orders = orders;
    stats.Lines = options.Lines;
    // The time covers everything from the check for an existing file, including the indexes and
    // the second opening.
    stats.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return stats;
}

} // namespace kalvo
