// Prints the stock query text that "Calcular" would send to a database for one view, with what the
// database told the choice on standard error; bench/query/matrix times that text beside the others.
// Usage: query_choice DATABASE 90|all [YYYY-MM-DD]   (the registry decides direct or multi-tier)
//        query_choice --described | --grouped        (the first form, the grouped form without hints)
#include <cstdio>
#include <exception>
#include <string>

#include "platform/app/DateTime.h"
#include "stock/StockQueryChoice.h"
#include "stock/StockRules.h"
#include "stock/StockSession.h"

namespace {

kalvo::TDateTime ParseDay(const std::string& text) {
    int year = 0, month = 0, day = 0;
    if (std::sscanf(text.c_str(), "%d-%d-%d", &year, &month, &day) != 3) throw std::invalid_argument(text);
    return kalvo::EncodeDate(year, month, day);
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::string(argv[1]) == "--described" || std::string(argv[1]) == "--grouped")) {
        const bool described = std::string(argv[1]) == "--described";
        for (const std::string& line : described ? kalvo::StockQueryLines() : kalvo::GroupedStockQueryLines())
            std::printf("%s\n", line.c_str());
        return 0;
    }
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: query_choice DATABASE 90|all [YYYY-MM-DD]\n");
        return 2;
    }
    try {
        using namespace kalvo;
        const TDateTime today = argc == 4 ? ParseDay(argv[3]) : DateOf(Date());
        const TStockParams params = StockParamsFor(std::string(argv[2]) == "90", today);
        TStockSession session;
        session.Connect(argv[1], "SYSDBA", "");
        session.Transaction.SetActive(true);
        TStockQueryChooser chooser;
        for (const std::string& line : chooser.Lines(session.Query, params.StartDate, today))
            std::printf("%s\n", line.c_str());
        if (chooser.Facts()) {
            const THostFacts& facts = *chooser.Facts();
            const char* const joins[] = {"by index", "hash of the window", "hash of all"};
            std::fprintf(stderr, "facts read: %s; orders %.0f; window share %.3f; join %s\n", facts.Read ? "yes" : "no",
                         facts.Orders(), WindowShare(facts, params.StartDate, today),
                         joins[static_cast<int>(ChooseStockJoin(facts, params.StartDate, today))]);
        }
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "query_choice: %s\n", error.what());
        return 1;
    }
}
