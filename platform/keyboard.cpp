#include "platform/keyboard.h"

#include <atomic>
#include <csignal>

namespace {

std::atomic<bool> keyFlag{false};
std::atomic<bool> quitFlag{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler sets the key and quit flags");

extern "C" void onInterrupt(int) { requestQuit(); }

}  // namespace

bool keyPending() { return keyFlag.load(); }

void pressKey() { keyFlag.store(true); }

void clearKeyPending() {
    keyFlag.store(false);
    quitFlag.store(false);
}

bool quitRequested() { return quitFlag.load(); }

void requestQuit() {
    quitFlag.store(true);
    keyFlag.store(true);
}

void catchInterrupts() {
    struct sigaction action = {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    // The first Ctrl+C ends the program as closing the window would; if the
    // program does not end, the next one ends it at once.
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}
