#include <gtest/gtest.h>

#include <cstring>

#include "platform/clock.h"
#include "platform/options.h"
#include "platform/video.h"

namespace {

// Mode switches on the virtual clock with no recording open nothing.
struct VideoTest : testing::Test {
    void SetUp() override {
        platformOptions = PlatformOptions{};
        platformOptions.headless = true;
        useLiveClock(false);
        setVideoMode(kMode13h);
    }
    void TearDown() override { setVideoMode(kModeText); }
};

}  // namespace

TEST_F(VideoTest, DacIndexAdvancesAfterEveryThirdDataByte) {
    outPort(kDacWriteIndexPort, 5);
    const uint8_t data[] = {1, 2, 3, 4, 5, 6, 7};
    for (uint8_t v : data) outPort(kDacDataPort, v);
    const uint8_t* dac = dacTable();
    EXPECT_EQ(dac[15], 1);
    EXPECT_EQ(dac[16], 2);
    EXPECT_EQ(dac[17], 3);
    EXPECT_EQ(dac[18], 4);
    EXPECT_EQ(dac[19], 5);
    EXPECT_EQ(dac[20], 6);
    EXPECT_EQ(dac[21], 7);  // red of entry 7; green and blue still to come
    EXPECT_EQ(dac[22], 0);
    EXPECT_EQ(dac[12], 0);  // entry 4 untouched
}

TEST_F(VideoTest, DacKeepsSixBitsAndWrapsItsIndex) {
    outPort(kDacWriteIndexPort, 255);
    const uint8_t data[] = {0xFF, 0x40, 0x3F, 0x81, 0x82, 0x83};
    for (uint8_t v : data) outPort(kDacDataPort, v);
    const uint8_t* dac = dacTable();
    EXPECT_EQ(dac[765], 63);
    EXPECT_EQ(dac[766], 0);
    EXPECT_EQ(dac[767], 63);
    EXPECT_EQ(dac[0], 1);  // the index wrapped to entry 0
    EXPECT_EQ(dac[1], 2);
    EXPECT_EQ(dac[2], 3);
}

TEST_F(VideoTest, WritingTheIndexStartsAFreshEntry) {
    outPort(kDacWriteIndexPort, 10);
    outPort(kDacDataPort, 11);
    outPort(kDacDataPort, 12);  // blue of entry 10 never written
    outPort(kDacWriteIndexPort, 20);
    outPort(kDacDataPort, 21);
    outPort(kDacDataPort, 22);
    outPort(kDacDataPort, 23);
    const uint8_t* dac = dacTable();
    EXPECT_EQ(dac[30], 11);
    EXPECT_EQ(dac[31], 12);
    EXPECT_EQ(dac[32], 0);
    EXPECT_EQ(dac[60], 21);
    EXPECT_EQ(dac[61], 22);
    EXPECT_EQ(dac[62], 23);
    outPort(0x3C7, 99);  // other ports change nothing
    outPort(kDacDataPort, 1);
    EXPECT_EQ(dac[63], 1);
}

TEST_F(VideoTest, ModeThirteenClearsFrameMemoryAndColourTable) {
    EXPECT_EQ(currentVideoMode(), kMode13h);
    std::memset(videoMemory, 7, 64000);
    outPort(kDacWriteIndexPort, 0);
    outPort(kDacDataPort, 9);
    setVideoMode(kModeText);
    EXPECT_EQ(currentVideoMode(), kModeText);
    setVideoMode(kMode13h);
    EXPECT_EQ(videoMemory[0], 0);
    EXPECT_EQ(videoMemory[63999], 0);
    EXPECT_EQ(dacTable()[0], 0);
    // The index starts at entry 0, red.
    outPort(kDacDataPort, 5);
    EXPECT_EQ(dacTable()[0], 5);
}

// A string output is each byte's output in turn: from the middle of an
// entry, across the index's wrap, to the index port as well.
TEST_F(VideoTest, StringOutputIsEachByteInTurn) {
    uint8_t values[800];
    for (int i = 0; i < 800; ++i) values[i] = static_cast<uint8_t>(i * 37 + 11);
    for (const int start : {0, 1, 2, 250}) {
        outPort(kDacWriteIndexPort, static_cast<uint8_t>(start / 3));
        for (int i = 0; i < start % 3; ++i) outPort(kDacDataPort, 1);
        for (int i = 0; i < 800; ++i) outPort(kDacDataPort, values[i]);
        uint8_t expected[768];
        std::memcpy(expected, dacTable(), 768);
        outPort(kDacWriteIndexPort, static_cast<uint8_t>(start / 3));
        for (int i = 0; i < start % 3; ++i) outPort(kDacDataPort, 1);
        outPortBytes(kDacDataPort, values, 800);
        EXPECT_EQ(std::memcmp(dacTable(), expected, 768), 0) << start;
        // The index and component carry on where each left them.
        outPort(kDacDataPort, 99);
        std::memcpy(expected, dacTable(), 768);
        outPort(kDacWriteIndexPort, static_cast<uint8_t>(start / 3));
        for (int i = 0; i < start % 3; ++i) outPort(kDacDataPort, 1);
        for (int i = 0; i < 800; ++i) outPort(kDacDataPort, values[i]);
        outPort(kDacDataPort, 99);
        EXPECT_EQ(std::memcmp(dacTable(), expected, 768), 0) << start;
    }
    outPortBytes(kDacWriteIndexPort, values, 2);  // the last value written is the index
    outPort(kDacDataPort, 5);
    EXPECT_EQ(dacTable()[values[1] * 3], 5);
}
