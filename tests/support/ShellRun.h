#pragma once
// A command line run through the shell, as the tests start the built programs.
#include <string>

namespace kalvo::testsupport {

struct TShellRun {
    int ExitCode = -1;  // -1: the shell did not start, or the command ended by a signal
    std::string Output; // its standard output (add 2>&1 to the command for the errors too)
};

// Runs `command` with /bin/sh and waits for it to end.
TShellRun RunShell(const std::string& command);

} // namespace kalvo::testsupport
