/*
 * Turns addresses into table indexes and back, with one mutex over the table and its user counts.
 * Storing searches the whole table for the address, while loading and releasing go straight to the
 * entry by index. The slot bytes are read and written outside the lock.
 */
#include "sound/playerrefs.h"

#include <mutex>

#include "platform/endian.h"

namespace {

struct ReferenceEntry {
    void* target;
    uint32_t users;
};

ReferenceEntry referenceTable[kReferenceCapacity + 1];  // entry 0 is the null reference
std::mutex referenceMutex;

}  // namespace

bool storeReference(uint8_t* slot, void* target) {
    uint32_t handle = 0;
    {
        std::lock_guard<std::mutex> lock(referenceMutex);
        uint32_t freeEntry = 0;
        // The search goes on past the first free entry, since the address may sit in a later one;
        // taking the free entry at once could give one address two handles.
        for (uint32_t h = 1; h <= kReferenceCapacity && handle == 0; ++h) {
            if (referenceTable[h].users == 0) {
                if (freeEntry == 0) freeEntry = h;
            } else if (referenceTable[h].target == target) {
                handle = h;
            }
        }
        if (handle == 0 && freeEntry != 0) {
            handle = freeEntry;
            referenceTable[handle].target = target;
        }
        if (handle != 0) ++referenceTable[handle].users;
    }
    if (handle == 0) return false;
    writeDword(slot, handle);
    return true;
}

void* loadReference(const uint8_t* slot) {
    uint32_t handle = readDword(slot);
    if (handle == 0 || handle > kReferenceCapacity) return nullptr;
    std::lock_guard<std::mutex> lock(referenceMutex);
    return referenceTable[handle].users ? referenceTable[handle].target : nullptr;
}

void releaseReference(const uint8_t* slot) {
    uint32_t handle = readDword(slot);
    if (handle == 0 || handle > kReferenceCapacity) return;
    std::lock_guard<std::mutex> lock(referenceMutex);
    ReferenceEntry& e = referenceTable[handle];
    if (e.users == 0) return;
    if (--e.users == 0) e.target = nullptr;
}
