// The song image's reference table: shared handles, and a full table
// reported to the caller with the slot left alone.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "platform/endian.h"
#include "sound/playerrefs.h"

TEST(PlayerReferences, FullTableIsReportedAndReleasedEntriesAreReused) {
    static std::vector<uint8_t> targets(kReferenceCapacity + 1);
    std::vector<std::array<uint8_t, 4>> slots;
    slots.reserve(kReferenceCapacity + 1);
    // Whatever other users hold, the table fills before one more than its capacity.
    for (uint32_t i = 0; i <= kReferenceCapacity; ++i) {
        std::array<uint8_t, 4> slot{};
        if (!storeReference(slot.data(), &targets[i])) break;
        slots.push_back(slot);
    }
    ASSERT_LE(slots.size(), kReferenceCapacity);
    ASSERT_GT(slots.size(), 0u);

    std::array<uint8_t, 4> rejected = {1, 2, 3, 4};
    EXPECT_FALSE(storeReference(rejected.data(), &targets[kReferenceCapacity]));
    EXPECT_EQ(readDword(rejected.data()), 0x04030201u);
    // An address already stored shares its handle, however full the table.
    std::array<uint8_t, 4> again{};
    ASSERT_TRUE(storeReference(again.data(), &targets[0]));
    EXPECT_EQ(readDword(again.data()), readDword(slots[0].data()));
    releaseReference(again.data());
    EXPECT_EQ(loadReference(slots[0].data()), &targets[0]);

    // A released entry takes the next address.
    releaseReference(slots[1].data());
    EXPECT_EQ(loadReference(slots[1].data()), nullptr);
    ASSERT_TRUE(storeReference(rejected.data(), &targets[kReferenceCapacity]));
    EXPECT_EQ(loadReference(rejected.data()), &targets[kReferenceCapacity]);

    releaseReference(rejected.data());
    for (size_t i = 0; i < slots.size(); ++i)
        if (i != 1) releaseReference(slots[i].data());
}
