#pragma once
// References inside a song image. The image keeps 4 bytes for every pointer
// it holds (the song player, the order list, the instruments, the pattern
// table and its entries, the instrumentUsed flags, the sample data), which is
// too small for a pointer of this machine. A reference is therefore a 32-bit
// handle into one program-wide table of addresses, stored little-endian in
// the slot; handle 0 is the null reference. Storing the same address twice
// gives the same handle and counts a second user; releasing it as often as it
// was stored frees the table entry for reuse. All operations are thread-safe.
#include <cstdint>

inline constexpr uint32_t kReferenceCapacity = 16384;

// Writes a reference to `target` into the 4-byte `slot`. False, with the slot
// left as it was, when the table is full: the caller decides what that ends.
[[nodiscard]] bool storeReference(uint8_t* slot, void* target);
// The address the slot refers to, or nullptr for 0 or a released handle.
void* loadReference(const uint8_t* slot);
// Drops one user of the handle in the slot; the slot itself is left as is.
void releaseReference(const uint8_t* slot);
