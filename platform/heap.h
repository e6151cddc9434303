#pragma once
// Stand-in for the far heap from which the start-up blocks are obtained.
#include <cstdint>

// Returns a block of `size` bytes that lives until the process ends, or
// nullptr when the allocation fails.
void* farAlloc(uint32_t size);

// Test hook: make the n-th farAlloc call from now on fail (1-based); 0 clears it.
void failNthAllocation(int n);
