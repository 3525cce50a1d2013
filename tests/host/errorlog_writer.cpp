// Appends COUNT entries "TAG #i" to the error log at PATH once the file GO exists, so two writers
// started one after the other write at the same time.
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

#include "platform/app/DateTime.h"
#include "platform/app/FormatSettings.h"
#include "screen/ErrorLog.h"

int main(int argc, char** argv) {
    if (argc != 5) return 2;
    const std::string path = argv[1], tag = argv[2], go = argv[4];
    const int count = std::atoi(argv[3]);
    while (::access(go.c_str(), F_OK) != 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    const kalvo::TFormatSettings settings = kalvo::TFormatSettings::FromUserLocale();
    int failures = 0;
    for (int i = 0; i < count; ++i) {
        const kalvo::TErrorLogEntry entry{tag + " #" + std::to_string(i), "EDatabaseError", "Estoque " + tag, "Grade",
                                          kalvo::Now()};
        if (!kalvo::AppendErrorLog(path, entry, settings)) ++failures;
    }
    return failures == 0 ? 0 : 1;
}
