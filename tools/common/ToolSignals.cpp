#include "tools/common/ToolSignals.h"

#include <csignal>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace kalvo {

namespace {

std::atomic<int> ReceivedSignal{0};
int WritePipe = -1; // read by the handler only: set before the handlers go in

extern "C" void OnSignal(int signal) {
    int expected = 0;
    ReceivedSignal.compare_exchange_strong(expected, signal);
    const unsigned char byte = static_cast<unsigned char>(signal);
    const int saved = errno;
    (void)!write(WritePipe, &byte, 1);
    errno = saved;
}

} // namespace

TSignalWatch::TSignalWatch(THandler onSignal, std::chrono::milliseconds grace, std::string lastWords)
    : FOnSignal(std::move(onSignal)), FGrace(grace), FLastWords(std::move(lastWords)) {
    if (pipe(FPipe) != 0) return;
    WritePipe = FPipe[1];
    Reinstall();
    FThread = std::thread([this] { Watch(); });
}

void TSignalWatch::Reinstall() {
    if (FPipe[1] < 0) return;
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

TSignalWatch::~TSignalWatch() {
    {
        std::lock_guard guard(FLock);
        FStopping = true;
    }
    FDone.notify_all();
    if (FPipe[1] >= 0) {
        const unsigned char wake = 0;
        (void)!write(FPipe[1], &wake, 1);
    }
    if (FThread.joinable()) FThread.join();
    // Later signals end the program the ordinary way.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    for (int fd : FPipe)
        if (fd >= 0) close(fd);
}

int TSignalWatch::Received() { return ReceivedSignal.load(); }

void TSignalWatch::Watch() {
    unsigned char byte = 0;
    for (;;) {
        const ssize_t got = read(FPipe[0], &byte, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return;
        {
            std::lock_guard guard(FLock);
            if (FStopping) return;
        }
        if (byte != 0) break;
    }
    if (FOnSignal) FOnSignal(byte);
    std::unique_lock guard(FLock);
    if (FDone.wait_for(guard, FGrace, [this] { return FStopping; })) return;
    if (!FLastWords.empty()) std::fprintf(stderr, "%s\n", FLastWords.c_str());
    std::_Exit(128 + byte);
}

} // namespace kalvo
