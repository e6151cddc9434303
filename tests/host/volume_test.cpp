// --volume scales the live sound, and only the live sound.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "e2e/show_run.h"
#include "host/sdl/audio.h"

TEST(Volume, ScalesTheSamplesTowardZero) {
    const struct {
        int percent;
        int16_t in;
        int16_t out;
    } cases[] = {
        {100, 32767, 32767}, {100, -32768, -32768}, {50, 1001, 500}, {50, -1001, -500},
        {50, -32768, -16384}, {0, 32767, 0},        {1, 12345, 123}, {99, -100, -99},
    };
    for (const auto& c : cases) {
        int16_t samples[2] = {c.in, c.in};
        scaleVolume(samples, 2, c.percent);
        EXPECT_EQ(samples[0], c.out) << c.percent << "% of " << c.in;
        EXPECT_EQ(samples[1], c.out) << c.percent << "% of " << c.in;
    }
}

TEST(Volume, LeavesTheRecordingsAtTheShowsOwnLevel) {
    const std::string loud = tempPath("volume-full.wav");
    const std::string quiet = tempPath("volume-zero.wav");
    ASSERT_EQ(runShow({"--start", "1:00", "--duration", "1", "--record", loud}), 0);
    ASSERT_EQ(runShow({"--start", "1:00", "--duration", "1", "--volume", "0", "--record", quiet}), 0);
    const FileHash a = hashFile(loud);
    const FileHash b = hashFile(quiet);
    ASSERT_TRUE(a.ok && b.ok);
    EXPECT_GT(a.size, 44u + 4u * 44000u);
    EXPECT_EQ(a.hash, b.hash);
    std::filesystem::remove(loud);
    std::filesystem::remove(quiet);
}
