// The mixer's shortcuts against its plain path, on random voices: samples of
// every length, looped and one-shot, notes started, replaced and stopped,
// rates from 0 to far above the sample's length, gains ramping on both sides.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "platform/cpu.h"
#include "sound/mixer.h"

namespace {

struct RandomSamples {
    std::vector<std::vector<uint8_t>> bytes;
    std::vector<uint16_t> handles;

    explicit RandomSamples(std::mt19937& random) {
        for (int i = 0; i < 12; ++i) {
            const uint32_t length = i == 0 ? 1 : 1 + random() % (i < 6 ? 40 : 5000);
            std::vector<uint8_t> data(length);
            for (uint8_t& b : data) b = static_cast<uint8_t>(random());
            const uint32_t loopStart = random() % length;
            const uint32_t loopEnd = loopStart + 1 + random() % (length - loopStart);
            bytes.push_back(std::move(data));
            handles.push_back(mixerAddSample(bytes.back().data(), length, loopStart, loopEnd, random() % 3 != 0, 64,
                                             false));
        }
    }
    ~RandomSamples() {
        for (uint16_t h : handles) mixerRemoveSample(h);
    }
};

// Plays a random score of `steps` stretches, stretch k rendered unheard when
// bit k of `unheard` is set. Returns what the stretches of `kept` rendered,
// then each voice's state.
std::vector<int16_t> playScore(uint32_t seed, int steps, uint64_t unheard, uint64_t kept) {
    std::mt19937 random(seed);
    mixerStopAll();
    RandomSamples samples(random);
    std::vector<int16_t> rendered;
    for (int k = 0; k < steps; ++k) {
        for (int events = static_cast<int>(random() % 6); events > 0; --events) {
            const int channel = static_cast<int>(random() % kMixerChannels);
            switch (random() % 4) {
                case 0:
                    mixerStartVoice(channel, samples.handles[random() % samples.handles.size()], random() % 6000);
                    [[fallthrough]];
                case 1: {
                    const uint64_t rate = random() % 8 == 0 ? random() % 3 : 1000 + random() % 200000;
                    const int32_t left = random() % 4 == 0 ? 0 : static_cast<int32_t>(random() % (kGainFull + 1));
                    const int32_t right = static_cast<int32_t>(random() % (kGainFull + 1));
                    mixerSetVoice(channel, rate << 16 | (random() & 0xFFFF), left, right);
                    break;
                }
                case 2: mixerStopVoice(channel); break;
                default: break;
            }
        }
        const uint32_t frames = random() % 5 == 0 ? 1 + random() % 40 : 1 + random() % 3000;
        std::vector<int16_t> out(2 * frames, 0x5555);
        const bool silent = (unheard >> k & 1) != 0;
        mixerSetUnheard(silent);
        mixerRender(out.data(), frames);
        mixerSetUnheard(false);
        if (silent) {
            EXPECT_EQ(out, std::vector<int16_t>(2 * frames, 0)) << "an unheard stretch is silence";
        }
        if ((kept >> k & 1) != 0) rendered.insert(rendered.end(), out.begin(), out.end());
    }
    for (int c = 0; c < kMixerChannels; ++c) {
        rendered.push_back(static_cast<int16_t>(mixerVoiceActive(c)));
        rendered.push_back(static_cast<int16_t>(mixerVoicePosition(c)));
    }
    mixerStopAll();
    return rendered;
}

}  // namespace

TEST(MixerPaths, AnUnheardStretchLeavesEveryVoiceAsMixingWould) {
    constexpr uint64_t kOdd = 0xAAAAAAAAAAAAAAAAull, kEven = ~kOdd;
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        const std::vector<int16_t> mixed = playScore(seed, 40, 0, kEven);
        EXPECT_EQ(playScore(seed, 40, kOdd, kEven), mixed);
    }
}

TEST(MixerPaths, TheVectorLoopsGiveThePlainLoopsBytes) {
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        cpuFastPathsAllowed() = false;
        const std::vector<int16_t> plain = playScore(seed, 64, 0, ~0ull);
        cpuFastPathsAllowed() = true;
        EXPECT_EQ(playScore(seed, 64, 0, ~0ull), plain);
    }
}
