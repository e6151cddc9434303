#include "platform/keyboard.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "platform/options.h"
#include "platform/system.h"

namespace {

std::atomic<bool> keyFlag{false};
std::atomic<bool> quitFlag{false};
std::atomic<int> firstSignal{0};
std::atomic<int> signalCount{0};
std::atomic<bool> recording{false};
// The pipe that quitDescriptor reads; one byte in it once a quit is
// requested (POSIX systems only: nothing on Windows waits on it).
int quitPipe[2] = {-1, -1};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler sets the key and quit flags");
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler notes its signal");

// The fourth signal, one a program that does not end gets from a user who
// means it: only async-signal-safe calls.
[[noreturn]] void endAtOnce(int number) {
    const char* line = recording.load() ? "holvandrik: ended at once by a repeated signal; recordings may be incomplete\n"
                                        : "holvandrik: ended at once by a repeated signal\n";
#if defined(_WIN32)
    // Called on the console's own thread, not in a signal handler.
    std::fputs(line, stderr);
    std::fflush(stderr);
    std::_Exit(128 + number);
#else
    ssize_t ignored = write(STDERR_FILENO, line, std::strlen(line));
    (void)ignored;
    signal(number, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, number);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(number);
    _exit(128 + number);
#endif
}

extern "C" void onInterrupt(int number) {
    const int saved = errno;  // a handler leaves errno as it found it
    int none = 0;
    firstSignal.compare_exchange_strong(none, number);
    if (signalCount.fetch_add(1) + 1 >= 4) endAtOnce(number);
    requestQuit();
    errno = saved;
}

}  // namespace

bool keyPending() { return keyFlag.load(); }

void pressKey() { keyFlag.store(true); }

void clearKeyPending() {
    keyFlag.store(false);
    quitFlag.store(false);
    firstSignal.store(0);
    signalCount.store(0);
#if !defined(_WIN32)
    if (quitPipe[0] >= 0) {
        char drained[16];
        while (read(quitPipe[0], drained, sizeof drained) > 0) {
        }
    }
#endif
}

bool quitRequested() { return quitFlag.load(); }

void requestQuit() {
    keyFlag.store(true);
    // The first request wakes any wait on the quit descriptor.
    if (!quitFlag.exchange(true) && quitPipe[1] >= 0) {
#if !defined(_WIN32)
        const char byte = 1;
        ssize_t ignored = write(quitPipe[1], &byte, 1);
        (void)ignored;
#endif
    }
}

int quitDescriptor() { return quitPipe[0]; }

int interruptingSignal() { return firstSignal.load(); }

void catchInterrupts() {
#if !defined(__EMSCRIPTEN__) && !defined(_WIN32)  // a browser's program has no pipes, nor anything to wait on
    if (quitPipe[0] < 0 && pipe2(quitPipe, O_CLOEXEC | O_NONBLOCK) != 0) quitPipe[0] = quitPipe[1] = -1;
#endif
    recording.store(!platformOptions.recordPaths.empty());
#if defined(_WIN32)
    // Ctrl+C or Ctrl+Break in the console, or the console closing.
    catchConsoleEvents(onInterrupt);
#else
    struct sigaction action = {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    for (int number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, number);
    // The first Ctrl+C (or SIGTERM, or SIGHUP) ends the program as closing
    // the window would, its recordings finished. Signals that come while
    // they are being finished (a terminal or `timeout` may send one to the
    // program and again to its process group) change nothing, up to the
    // fourth.
    action.sa_flags = SA_RESTART;
    for (int number : {SIGINT, SIGTERM, SIGHUP}) sigaction(number, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}
