// krv-sampledb: creates a sample embedded host database for the stock module.
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/krv-sampledb/SampleDatabase.h"

int main(int argc, char** argv) {
    try {
        const kalvo::TSampleOptions options = kalvo::ParseSampleArgs(std::vector<std::string>(argv + 1, argv + argc));
        const kalvo::TSampleStats stats = kalvo::CreateSampleDatabase(options);
        std::printf("%s: %d produtos, %d pedidos, %d itens em %.1f s\n", options.File.c_str(), stats.Products,
                    stats.Orders, stats.Lines, stats.Seconds);
        return 0;
    } catch (const std::invalid_argument& e) {
        std::fprintf(stderr, "krv-sampledb: %s\n%s\n", e.what(), kalvo::SampleUsage);
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "krv-sampledb: %s\n", e.what());
        return 1;
    }
}
