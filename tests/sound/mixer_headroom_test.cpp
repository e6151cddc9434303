// The mixer's sum of every voice at once: 32 channels at full volume, all on
// one side, each with a fading note on its shadow voice, saturate at full
// scale and never wrap to the other sign.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "sound/mixer.h"

TEST(MixerHeadroom, EveryVoiceAtFullScaleSaturatesWithoutWrapping) {
    for (uint8_t level : {uint8_t{0}, uint8_t{255}}) {  // full scale below and above silence
        SCOPED_TRACE(level == 0 ? "full scale below silence" : "full scale above silence");
        std::vector<uint8_t> dc(4096, level);
        mixerStopAll();
        uint16_t handle = mixerAddSample(dc.data(), 4096, 0, 4096, true, 64, false);
        ASSERT_NE(handle, 0);
        auto startAll = [&] {
            for (int c = 0; c < kMixerChannels; ++c) {
                mixerStartVoice(c, handle, 0);
                mixerSetVoice(c, 8363ull << 16, kGainFull, 0);
            }
        };
        std::vector<int16_t> out(2 * 256);
        startAll();
        mixerRender(out.data(), 256);
        // Every channel starts again: for a while the new notes ramp in while
        // the old ones fade out, half again as loud as either alone.
        startAll();
        std::vector<int16_t> restart(2 * 256);
        mixerRender(restart.data(), 256);
        out.insert(out.end(), restart.begin(), restart.end());
        int wrong = 0, loudest = 0, rightPeak = 0;
        for (size_t i = 0; i < out.size(); i += 2) {
            if (level == 0 ? out[i] > 0 : out[i] < 0) ++wrong;
            loudest = std::max(loudest, std::abs(static_cast<int>(out[i])));
            rightPeak = std::max(rightPeak, std::abs(static_cast<int>(out[i + 1])));
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(loudest, 32767);
        EXPECT_EQ(rightPeak, 0);
        mixerStopAll();
        mixerRemoveSample(handle);
    }
}
