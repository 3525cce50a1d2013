#pragma once
// The C library's numbers under the Brazilian locale for one test, as a Qt program running under
// LANG=pt_BR.UTF-8 has them: printf then writes "1234,5". The machine may have no locale but C, so
// pt_BR is compiled into a private folder (LOCPATH) once per process.
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define KALVO_BRAZILIAN_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KALVO_BRAZILIAN_LSAN 1
#endif
#endif
#ifdef KALVO_BRAZILIAN_LSAN
#include <sanitizer/lsan_interface.h>
#endif

namespace kalvo::stocktest {

class TBrazilianNumbers {
public:
    TBrazilianNumbers() {
#ifdef KALVO_BRAZILIAN_LSAN
        // glibc keeps the locale data (and the LOCPATH search list) it loads for the process.
        __lsan::ScopedDisabler ignoreGlibcLocale;
#endif
        if (!std::setlocale(LC_NUMERIC, "pt_BR.UTF-8")) {
            static const std::filesystem::path folder = [] {
                const auto dir = std::filesystem::temp_directory_path() / ("kalvo-ptbr-" + std::to_string(getpid()));
                std::filesystem::create_directories(dir);
                const std::string command =
                    "localedef -i pt_BR -f UTF-8 '" + (dir / "pt_BR.UTF-8").string() + "' >/dev/null 2>&1";
                if (std::system(command.c_str()) != 0) return std::filesystem::path();
                return dir;
            }();
            if (!folder.empty()) {
                setenv("LOCPATH", folder.c_str(), 1);
                std::setlocale(LC_NUMERIC, "pt_BR.UTF-8");
            }
        }
        char text[16];
        std::snprintf(text, sizeof text, "%.1f", 1.5);
        FActive = std::string(text) == "1,5";
    }
    ~TBrazilianNumbers() { std::setlocale(LC_NUMERIC, "C"); }
    TBrazilianNumbers(const TBrazilianNumbers&) = delete;
    TBrazilianNumbers& operator=(const TBrazilianNumbers&) = delete;

    // False when pt_BR could not be had: the test then proves nothing about the locale.
    bool Active() const { return FActive; }

private:
    bool FActive = false;
};

} // namespace kalvo::stocktest
