#include "platform/keyboard.h"

#include <atomic>
#include <csignal>

namespace {

std::atomic<bool> keyFlag{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler sets the key flag");

extern "C" void onInterrupt(int) { keyFlag.store(true); }

}  // namespace

bool keyPending() { return keyFlag.load(); }

void pressKey() { keyFlag.store(true); }

void clearKeyPending() { keyFlag.store(false); }

void catchInterrupts() {
    struct sigaction action = {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    // The first Ctrl+C ends the show as a key would; if the program does not
    // end, the next one ends it at once.
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
}
