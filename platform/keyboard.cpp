#include "platform/keyboard.h"

#include <atomic>
#include <csignal>
#include <initializer_list>

#include "platform/system.h"

namespace {

std::atomic<bool> keyFlag{false};
std::atomic<bool> quitFlag{false};
std::atomic<int> firstSignal{0};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler sets the key and quit flags");
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler notes its signal");

extern "C" void onInterrupt(int number) {
    int none = 0;
    firstSignal.compare_exchange_strong(none, number);
    requestQuit();
}

}  // namespace

bool keyPending() { return keyFlag.load(); }

void pressKey() { keyFlag.store(true); }

void clearKeyPending() {
    keyFlag.store(false);
    quitFlag.store(false);
    firstSignal.store(0);
}

bool quitRequested() { return quitFlag.load(); }

void requestQuit() {
    quitFlag.store(true);
    keyFlag.store(true);
}

int interruptingSignal() { return firstSignal.load(); }

void catchInterrupts() {
#if defined(_WIN32)
    // Ctrl+C or Ctrl+Break in the console, or the console closing.
    catchConsoleEvents(onInterrupt);
#else
    struct sigaction action = {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    // The first Ctrl+C (or SIGTERM, or SIGHUP) ends the program as closing
    // the window would, its recordings finished; if the program does not
    // end, the next one ends it at once.
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    for (int number : {SIGINT, SIGTERM, SIGHUP}) sigaction(number, &action, nullptr);
#endif
}
