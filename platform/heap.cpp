#include "platform/heap.h"

#include <cstdlib>
#include <vector>

namespace {

int allocationsUntilFailure = 0;  // 0: none fails
bool environmentRead = false;

// Every block handed out, so that blocks stay reachable until the process
// ends even when a program-wide pointer is pointed elsewhere (a test that
// runs the program more than once).
std::vector<void*>& blocks() {
    static auto* all = new std::vector<void*>;  // never destroyed: kept to the very end
    return *all;
}

// HOLVANDRIK_FAIL_ALLOCATION=n makes the n-th allocation of the run fail, so
// that the program itself can be tried on an allocation failure.
void readEnvironment() {
    environmentRead = true;
    if (const char* value = std::getenv("HOLVANDRIK_FAIL_ALLOCATION")) {
        int n = std::atoi(value);
        if (n > 0) allocationsUntilFailure = n;
    }
}

}  // namespace

void* farAlloc(uint32_t size) {
    if (!environmentRead) readEnvironment();
    if (allocationsUntilFailure > 0 && --allocationsUntilFailure == 0) return nullptr;
    // Blocks live until the process ends; they start out zeroed so that every
    // run is the same.
    void* block = std::calloc(size, 1);
    if (block) blocks().push_back(block);
    return block;
}

void failNthAllocation(int n) {
    environmentRead = true;
    allocationsUntilFailure = n > 0 ? n : 0;
}
