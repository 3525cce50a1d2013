// krv-sampledb: creates a sample embedded host database for the stock module.
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/krv-sampledb/SampleDatabase.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    // Help is answered before parsing, even beside wrong options. The scan ends at "--", so "--
    // -h" names a file.
    for (const std::string& arg : args) {
        if (arg == "--") break;
        if (arg == "-h" || arg == "--help") {
            std::printf("%s\n", kalvo::SampleUsage);
            return 0;
        }
    }
    try {
        kalvo::TSampleOptions options = kalvo::ParseSampleArgs(args);
        const bool terminal = isatty(STDERR_FILENO) != 0;
        // With stderr redirected OnProgress stays empty, which keeps carriage returns out of logs.
        if (terminal) {
            options.OnProgress = [](int done, int total) {
                std::fprintf(stderr, "\rGravando itens de pedido... %3d%%", total > 0 ? done * 100 / total : 100);
                std::fflush(stderr);
            };
        }
        const kalvo::TSampleStats stats = kalvo::CreateSampleDatabase(options);
        // Forty blanks cover the longest progress text, 32 characters at 100%, before the summary
        // is printed.
        if (terminal) std::fprintf(stderr, "\r%40s\r", "");
        std::printf("%s: %d produtos, %d pedidos, %d itens em %.1f s\n", options.File.c_str(), stats.Products,
                    stats.Orders, stats.Lines, stats.Seconds);
        return 0;
    } catch (const std::invalid_argument& e) {
        // Wrong arguments exit with 2, failures while creating the database with 1. This handler
        // stands first because invalid_argument is also a std::exception.
        std::fprintf(stderr, "krv-sampledb: %s; veja krv-sampledb --help\n", e.what());
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "krv-sampledb: %s\n", e.what());
        return 1;
    }
}
