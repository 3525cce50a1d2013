/*
 * Runs a shell command through popen and gathers its standard output and exit code.
 */
#include "tests/support/ShellRun.h"

#include <sys/wait.h>

#include <cstdio>

namespace kalvo::testsupport {

TShellRun RunShell(const std::string& command) {
    TShellRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    std::size_t read = 0;
    while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.Output.append(buffer, read);
    // Called after end of output; it waits for the shell and returns a wait status, which still
    // needs unpacking.
    const int status = pclose(pipe);
    run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

} // namespace kalvo::testsupport
