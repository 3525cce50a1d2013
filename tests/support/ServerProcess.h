#pragma once
// What the tests' private Firebird servers share once their process is started: waiting until it
// listens on its loopback port, stopping it, and reading the log that says why it did not start.
#include <chrono>
#include <filesystem>
#include <string>
#include <sys/types.h>

namespace kalvo::testsupport {

std::string ReadWholeFile(const std::filesystem::path& path);

// Waits until something accepts on 127.0.0.1:`port`. Raises std::runtime_error, "<name> stopped at
// start: <log>" when the process `pid` ends first, "<name> did not listen on its port" when `limit`
// passes (the process killed then); `pid` is -1 after either.
void WaitUntilListening(pid_t& pid, int port, std::chrono::seconds limit, const std::string& name,
                        const std::filesystem::path& log);

// SIGTERM, and SIGKILL when the process has not ended 10 s later; waits for it either way.
void StopServerProcess(pid_t pid);

} // namespace kalvo::testsupport
