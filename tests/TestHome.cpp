// Linked into every test program: before main runs, the program gets a home folder, a configuration
// folder and a registry file of its own, so no test reads or writes the user's files
// (~/.config/krv/HKCU.reg) and test programs run side by side never share one. Programs a test
// starts inherit them. The folder goes when the program ends.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

class TTestHome {
public:
    TTestHome() {
        const char* base = std::getenv("TMPDIR");
        std::string home = std::string(base && *base ? base : "/tmp") + "/kalvo-home-XXXXXX";
        if (!mkdtemp(home.data())) std::abort(); // never fall back to the user's own home
        FHome = home;
        const std::string config = home + "/.config";
        std::filesystem::create_directories(config + "/krv");
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        setenv("KRV_HKCU_FILE", (config + "/krv/HKCU.reg").c_str(), 1);
    }
    ~TTestHome() {
        std::error_code ignored;
        std::filesystem::remove_all(FHome, ignored);
    }
    TTestHome(const TTestHome&) = delete;
    TTestHome& operator=(const TTestHome&) = delete;

private:
    std::filesystem::path FHome;
};

const TTestHome TestHome;

} // namespace
