/*
 * Prepares the folders and environment variables that the Firebird client library reads at its
 * first use. Both process-wide functions do their work once, inside the initialiser of a static,
 * and keep everything under one shared temporary folder. BuildFirebirdRoot touches no environment
 * variable, so it can also serve a separate server process.
 */
#include "tests/support/FirebirdEnv.h"

#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "tests/support/TempDir.h"

namespace kalvo::testsupport {

namespace fs = std::filesystem;

namespace {

const fs::path SystemRoot = "/usr/lib/x86_64-linux-gnu/firebird/3.0";

// Folders made for this process live until it exits.
TTempDir& ProcessFolder() {
    static TTempDir folder("kalvo-fb");
    return folder;
}

} // namespace

std::string UsePrivateFirebirdLock() {
    static const std::string lock = [] {
        const fs::path path = ProcessFolder().Path() / "lock";
        fs::create_directories(path);
        setenv("FIREBIRD_LOCK", path.c_str(), 1);
        return path.string();
    }();
    return lock;
}

void BuildFirebirdRoot(const fs::path& folder, const std::string& extraConf) {
    fs::create_directories(folder / "intl");
    for (const char* name : {"plugins", "UDF", "firebird.msg", "plugins.conf"}) {
        const fs::path link = folder / name;
        // symlink_status examines the link itself, so even a link with a missing target counts as
        // present and a repeated build does not fail on creating it again.
        if (!fs::exists(fs::symlink_status(link))) fs::create_symlink(SystemRoot / name, link);
    }
    // The charset library looks for its conf beside itself, so both are real copies here.
    fs::copy_file(SystemRoot / "intl" / "libfbintl.so", folder / "intl" / "libfbintl.so",
                  fs::copy_options::overwrite_existing);
    fs::copy_file(fs::canonical(SystemRoot / "intl" / "fbintl.conf"), folder / "intl" / "fbintl.conf",
                  fs::copy_options::overwrite_existing);
    std::ofstream conf(folder / "firebird.conf", std::ios::trunc);
    conf << "ServerMode = SuperClassic\n" << extraConf;
    // Ends the last extra line if the caller left its line break out.
    if (!extraConf.empty() && extraConf.back() != '\n') conf << '\n';
    // A failed open leaves the stream in error through the writes, so this one check catches it as
    // well.
    if (!conf) throw std::runtime_error("cannot write " + (folder / "firebird.conf").string());
}

std::string UseSuperClassicFirebird() {
    static const std::string root = [] {
        // Sets the lock folder along with the root, so callers need only this one function.
        UsePrivateFirebirdLock();
        const fs::path path = ProcessFolder().Path() / "root";
        BuildFirebirdRoot(path);
        setenv("FIREBIRD", path.c_str(), 1);
        return path.string();
    }();
    return root;
}

} // namespace kalvo::testsupport
