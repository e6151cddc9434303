// The song player on small modules built here: row timing under speed,
// tempo, breaks, jumps, loops and delays; effect memory; periods; samples.
#include <gtest/gtest.h>

#include <utility>

#include "sound/mixer.h"
#include "sound/s3m_fixture.h"

using namespace s3mfix;

namespace {

Module oneSampleModule(int patterns = 1) {
    Module m;
    m.speed = 5;
    m.samples.push_back(squareSample());
    m.patterns.assign(patterns, Pattern{});
    m.orders.clear();
    for (int p = 0; p < patterns; ++p) m.orders.push_back(static_cast<uint8_t>(p));
    return m;
}

// Rows as (order, row, ticks the row lasted).
struct RowTicks {
    int order, row, ticks;
    bool operator==(const RowTicks&) const = default;
};

std::vector<RowTicks> rowTicks(const Playback& p, uint32_t tickFrames = 882) {
    std::vector<RowTicks> out;
    for (size_t i = 0; i < p.rows.size(); ++i) {
        if (i + 1 == p.rows.size() && !playerEnded()) break;
        uint64_t end = i + 1 < p.rows.size() ? p.rows[i + 1].frame : playerEndFrame();
        out.push_back({p.rows[i].order, p.rows[i].row, static_cast<int>((end - p.rows[i].frame) / tickFrames)});
    }
    return out;
}

}  // namespace

TEST(S3mPlayerTiming, TickLengthIsWholeFramesOfTwoAndAHalfOverTempo) {
    EXPECT_EQ(playerTickFrames(125), 882u);
    EXPECT_EQ(playerTickFrames(150), 735u);
    EXPECT_EQ(playerTickFrames(33), 3340u);  // 3340.9 rounded down
    EXPECT_EQ(playerTickFrames(255), 432u);
}

TEST(S3mPlayerTiming, SixtyFourRowsAtSpeedFiveLastSixPointFourSeconds) {
    Playback p(oneSampleModule());
    p.run();
    ASSERT_EQ(p.rows.size(), 64u);
    for (int r = 0; r < 64; ++r) {
        EXPECT_EQ(p.rows[r].frame, 5u * 882u * r);
        EXPECT_EQ(p.rows[r].row, r);
    }
    EXPECT_TRUE(playerEnded());
    EXPECT_EQ(playerEndFrame(), 282240u);  // 6.4 s at 44100 Hz
}

struct ControlCase {
    const char* name;
    void (*build)(Module&);
    std::vector<RowTicks> expected;  // the first rows of the song
};

void PrintTo(const ControlCase& c, std::ostream* os) { *os << c.name; }

class S3mPlayerControl : public testing::TestWithParam<ControlCase> {};

TEST_P(S3mPlayerControl, RowsStartOnTheExpectedTicks) {
    Module m = oneSampleModule(3);
    GetParam().build(m);
    Playback p(m);
    p.run(44100ull * 30);
    std::vector<RowTicks> got = rowTicks(p);
    const auto& want = GetParam().expected;
    ASSERT_GE(got.size(), want.size());
    got.resize(want.size());
    EXPECT_EQ(got, want);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, S3mPlayerControl,
    testing::Values(
        ControlCase{"speed",
                    [](Module& m) { m.patterns[0].rows[1].push_back({0, 255, 0, -1, 'A', 3}); },
                    {{0, 0, 5}, {0, 1, 3}, {0, 2, 3}}},
        ControlCase{"speedZeroIgnored",
                    [](Module& m) { m.patterns[0].rows[0].push_back({0, 255, 0, -1, 'A', 0}); },
                    {{0, 0, 5}, {0, 1, 5}}},
        ControlCase{"tempo",  // T96 = 150: 735 frames a tick, 5 ticks = 4.17 ticks of 882
                    [](Module& m) { m.patterns[0].rows[0].push_back({0, 255, 0, -1, 'T', 150}); },
                    {{0, 0, 4}, {0, 1, 4}}},
        ControlCase{"breakToRowOfNextOrder",  // C15 (decimal) = row 15
                    [](Module& m) { m.patterns[0].rows[1].push_back({0, 255, 0, -1, 'C', 0x15}); },
                    {{0, 0, 5}, {0, 1, 5}, {1, 15, 5}, {1, 16, 5}}},
        ControlCase{"jump",
                    [](Module& m) { m.patterns[0].rows[1].push_back({0, 255, 0, -1, 'B', 2}); },
                    {{0, 0, 5}, {0, 1, 5}, {2, 0, 5}}},
        ControlCase{"jumpAndBreakOnOneRow",
                    [](Module& m) {
                        m.patterns[0].rows[0].push_back({0, 255, 0, -1, 'B', 2});
                        m.patterns[0].rows[0].push_back({1, 255, 0, -1, 'C', 0x07});
                    },
                    {{0, 0, 5}, {2, 7, 5}}},
        ControlCase{"skipAndEndMarkers",
                    [](Module& m) {
                        m.orders = {0, 254, 2, 255, 1};
                        m.patterns[0].rows[0].push_back({0, 255, 0, -1, 'C', 0x64});
                        m.patterns[2].rows[0].push_back({0, 255, 0, -1, 'C', 0x62});
                    },
                    // Row 64 is past the pattern: row 0; order 1 is skipped; past
                    // the end marker the song starts over at order 0, keeping the
                    // break's row, and ends at the first row it has played before
                    {{0, 0, 5}, {2, 0, 5}, {0, 62, 5}, {0, 63, 5}}},
        ControlCase{"patternLoop",
                    [](Module& m) {
                        m.patterns[0].rows[1].push_back({0, 255, 0, -1, 'S', 0xB0});
                        m.patterns[0].rows[2].push_back({1, 255, 0, -1, 'S', 0xB2});
                    },
                    {{0, 0, 5}, {0, 1, 5}, {0, 2, 5}, {0, 1, 5}, {0, 2, 5}, {0, 1, 5}, {0, 2, 5}, {0, 3, 5}}},
        ControlCase{"loopWithoutStartGoesToRowZero",
                    [](Module& m) { m.patterns[0].rows[1].push_back({0, 255, 0, -1, 'S', 0xB1}); },
                    {{0, 0, 5}, {0, 1, 5}, {0, 0, 5}, {0, 1, 5}, {0, 2, 5}}},
        ControlCase{"patternDelay",
                    [](Module& m) { m.patterns[0].rows[1].push_back({0, 255, 0, -1, 'S', 0xE2}); },
                    {{0, 0, 5}, {0, 1, 15}, {0, 2, 5}}},
        ControlCase{"firstPatternDelayOfARowWins",
                    [](Module& m) {
                        m.patterns[0].rows[1].push_back({0, 255, 0, -1, 'S', 0xE1});
                        m.patterns[0].rows[1].push_back({2, 255, 0, -1, 'S', 0xE3});
                    },
                    {{0, 0, 5}, {0, 1, 10}, {0, 2, 5}}},
        ControlCase{"noteDelayKeepsTheRowLength",
                    [](Module& m) { m.patterns[0].rows[1].push_back({0, 0x40, 1, -1, 'S', 0xD3}); },
                    {{0, 0, 5}, {0, 1, 5}, {0, 2, 5}}}),
    [](const testing::TestParamInfo<ControlCase>& c) { return std::string(c.param.name); });

TEST(S3mPlayerTiming, LoopingSongStartsOverAtOrderZero) {
    Module m = oneSampleModule(2);
    m.patterns[1].rows[0].push_back({0, 255, 0, -1, 'C', 0});
    Playback p(m, true);
    p.run(5u * 882u * 70);
    ASSERT_GE(p.rows.size(), 66u);
    EXPECT_EQ(p.rows[64].order, 1);
    EXPECT_EQ(p.rows[65].order, 0);
    EXPECT_EQ(p.rows[65].row, 0);
    EXPECT_FALSE(playerEnded());
}

TEST(S3mPlayerNotes, PeriodTableAndC2Rate) {
    EXPECT_EQ(playerNotePeriod(0x40, 8363), 1712);  // C-4
    EXPECT_EQ(playerNotePeriod(0x50, 8363), 856);   // an octave up halves the period
    EXPECT_EQ(playerNotePeriod(0x49, 8363), 1016);
    EXPECT_EQ(playerNotePeriod(0x40, 16726), 856);  // a doubled C2 rate sounds an octave up
    EXPECT_EQ(playerNotePeriod(0x4C, 8363), 0);     // no semitone 12
    // Period 1712 plays at the C2 rate.
    EXPECT_EQ(playerPeriodRate(1712) >> 16, 8363u);
}

namespace {

// Plays the module row by row and returns the channel-0 view at the end of each row.
std::vector<PlayerChannelView> channelAfterRows(const Module& m, int rows) {
    Playback p(m);
    std::vector<PlayerChannelView> out;
    std::vector<int16_t> buffer(2 * 882);
    for (int r = 0; r < rows; ++r) {
        for (int t = 0; t < m.speed; ++t) playerRender(buffer.data(), 882);
        out.push_back(playerChannel(0));
    }
    return out;
}

Module memoryModule(std::vector<std::pair<char, uint8_t>> effects, int volume = -1) {
    Module m = oneSampleModule();
    m.speed = 4;
    m.patterns[0].rows[0].push_back({0, 0x40, 1, volume, 0, 0});
    for (size_t r = 0; r < effects.size(); ++r)
        m.patterns[0].rows[r + 1].push_back({0, 255, 0, -1, effects[r].first, effects[r].second});
    return m;
}

}  // namespace

TEST(S3mPlayerEffects, VolumeSlidesFineSlidesAndSharedMemory) {
    // D04 slides 4 on each of the 3 later ticks; D00 repeats it; DF2 and D2F
    // slide once, on the first tick; E00 after them reuses the shared memory.
    auto v = channelAfterRows(memoryModule({{'D', 0x04}, {'D', 0x00}, {'D', 0xF2}, {'D', 0x2F}}), 5);
    EXPECT_EQ(v[0].volume, 64);
    EXPECT_EQ(v[1].volume, 52);
    EXPECT_EQ(v[2].volume, 40);
    EXPECT_EQ(v[3].volume, 38);
    EXPECT_EQ(v[4].volume, 40);
}

TEST(S3mPlayerEffects, VolumeSlideStopsAtTheLimits) {
    // D0F and DF0 slide on the first tick too: 4 steps of 15 in a row of 4 ticks.
    auto v = channelAfterRows(memoryModule({{'D', 0x0F}, {'D', 0xF0}, {'D', 0x00}, {'D', 0x02}}, 10), 5);
    EXPECT_EQ(v[1].volume, 0);
    EXPECT_EQ(v[2].volume, 60);
    EXPECT_EQ(v[3].volume, 64);
    EXPECT_EQ(v[4].volume, 58);  // other slides wait for the second tick
}

TEST(S3mPlayerEffects, FastSlidesAlsoSlideOnTheFirstTickUnderDAndUnderK) {
    for (bool fast : {false, true}) {
        Module m = memoryModule({{'D', 0x02}, {'K', 0x02}});
        if (fast) m.flags = kSongFlagFastSlides;
        auto v = channelAfterRows(m, 3);
        int ticks = fast ? 4 : 3;
        EXPECT_EQ(v[1].volume, 64 - 2 * ticks) << fast;
        EXPECT_EQ(v[2].volume, 64 - 4 * ticks) << fast;
    }
}

TEST(S3mPlayerEffects, SlidesSoundOnTheTickThatMakesThem) {
    // The volume heard in each tick of D04 on a full-volume note: 64, 60, 56, 52.
    Module m = memoryModule({{'D', 0x04}});
    Playback p(m);
    std::vector<int16_t> tick(2 * 882);
    for (int t = 0; t < 4; ++t) playerRender(tick.data(), 882);
    std::vector<int> peaks;
    for (int t = 0; t < 4; ++t) {
        playerRender(tick.data(), 882);
        int peak = 0;
        for (size_t i = 2 * 100; i < tick.size(); i += 2) peak = std::max(peak, std::abs(static_cast<int>(tick[i])));
        peaks.push_back(peak);
    }
    for (int t = 1; t < 4; ++t) EXPECT_NEAR(peaks[t] * 64.0 / peaks[0], 64 - 4 * t, 0.6) << t;
}

TEST(S3mPlayerEffects, PortamentoFineExtraFineAndMemory) {
    // E02: 3 later ticks of 8; EF2 fine: 8 once; EE2 extra fine: 2 once;
    // F00 takes the last parameter (EE2), a fine slide up of 2.
    auto v = channelAfterRows(memoryModule({{'E', 0x02}, {'E', 0xF2}, {'E', 0xE2}, {'F', 0x00}}), 5);
    EXPECT_EQ(v[0].period, 1712);
    EXPECT_EQ(v[1].period, 1712 + 24);
    EXPECT_EQ(v[2].period, 1712 + 32);
    EXPECT_EQ(v[3].period, 1712 + 34);
    EXPECT_EQ(v[4].period, 1712 + 32);
}

TEST(S3mPlayerEffects, OtherEffectsShareTheMemoryButToneportaKeepsItsOwn) {
    Module m = memoryModule({{'D', 0x03}, {'E', 0x00}});
    // A tone portamento with its own speed on row 3 toward C-5; G00 on row 4 reuses 02.
    m.patterns[0].rows[3].push_back({0, 0x50, 0, -1, 'G', 0x02});
    m.patterns[0].rows[4].push_back({0, 255, 0, -1, 'G', 0x00});
    auto v = channelAfterRows(m, 5);
    EXPECT_EQ(v[1].volume, 64 - 9);
    EXPECT_EQ(v[2].period, 1712 + 3 * 12);  // E00 with D's 03
    EXPECT_EQ(v[3].period, 1712 + 36 - 3 * 8);
    EXPECT_EQ(v[4].period, 1712 + 36 - 6 * 8);
}

TEST(S3mPlayerEffects, ArpeggioLeavesThePeriodButASlideRightAfterItStartsFromItsLastNote) {
    // At speed 3, J0C plays C-4, C-5, C-5 and leaves the period at C-4; F01
    // on the row right after an arpeggio slides on from C-5.
    Module m = memoryModule({{'J', 0x0C}});
    m.speed = 3;
    m.patterns[0].rows[3].push_back({0, 255, 0, -1, 'J', 0x0C});
    m.patterns[0].rows[4].push_back({0, 255, 0, -1, 'F', 0x01});
    Playback p(m);
    std::vector<int16_t> buffer(2 * 882);
    std::vector<int32_t> periods;
    for (int t = 0; t < 5 * 3; ++t) {
        playerRender(buffer.data(), 882);
        periods.push_back(playerChannel(0).period);
    }
    EXPECT_EQ(periods[5], 1712);  // arpeggio rows keep the period
    EXPECT_EQ(periods[8], 1712);  // and a row without effect plays it
    EXPECT_EQ(periods[11], 1712);
    EXPECT_EQ(periods[12], 856);
    EXPECT_EQ(periods[13], 856 - 4);
    EXPECT_EQ(periods[14], 856 - 8);
}

TEST(S3mPlayerEffects, ToneportaReachesItsTargetAndStops) {
    Module m = memoryModule({});
    m.patterns[0].rows[1].push_back({0, 0x50, 0, -1, 'G', 0xFF});
    auto v = channelAfterRows(m, 2);
    EXPECT_EQ(v[1].period, 856);
}

TEST(S3mPlayerEffects, VolumeColumnPanningAndGlobalVolume) {
    Module m = memoryModule({{'X', 0x00}, {'S', 0x8F}, {'V', 0x20}}, 33);
    auto v = channelAfterRows(m, 4);
    EXPECT_EQ(v[0].volume, 33);
    EXPECT_EQ(v[1].pan, 0);
    EXPECT_EQ(v[2].pan, 256);
    EXPECT_EQ(playerGlobalVolume(), 32);
}

TEST(S3mPlayerEffects, NoteCutSilencesOnItsTick) {
    Module m = memoryModule({{'S', 0xC2}});
    auto v = channelAfterRows(m, 2);
    EXPECT_EQ(v[1].volume, 0);
}

TEST(S3mPlayerSamples, OneShotSampleEndsAndLoopedSampleGoesOn) {
    Module m = oneSampleModule();
    Sample shot = squareSample(200);
    shot.looped = false;
    shot.loopEnd = 0;
    m.samples.push_back(shot);
    m.channels = 2;
    m.patterns[0].rows[0].push_back({0, 0x40, 1, -1, 0, 0});
    m.patterns[0].rows[0].push_back({1, 0x40, 2, -1, 0, 0});
    Playback p(m);
    p.run(882 * 5);  // 200 bytes at 8363 Hz last 1055 frames
    EXPECT_TRUE(mixerVoiceActive(0));
    EXPECT_FALSE(mixerVoiceActive(1));
}

TEST(S3mPlayerSamples, ANoteWithoutInstrumentStartsWhereTheLastNoteStarted) {
    Module m = oneSampleModule();
    Sample shot = squareSample(4096);
    shot.looped = false;
    m.samples = {shot};
    m.patterns[0].rows[0].push_back({0, 0x40, 1, -1, 'O', 0x08});
    m.patterns[0].rows[1].push_back({0, 0x40, 0, -1, 0, 0});  // recalls 0x800
    m.patterns[0].rows[2].push_back({0, 0x40, 1, -1, 0, 0});  // from the start
    Playback p(m);
    std::vector<int16_t> buffer(2 * 4410);
    std::vector<uint32_t> starts;
    for (int r = 0; r < 3; ++r) {
        playerRender(buffer.data(), 1);
        starts.push_back(mixerVoicePosition(0));
        playerRender(buffer.data(), 4409);
    }
    EXPECT_EQ(starts[0], 0x800u);
    EXPECT_EQ(starts[1], 0x800u);
    EXPECT_EQ(starts[2], 0u);
}

TEST(S3mPlayerSamples, SampleOffsetPastALoopWrapsAndPastAOneShotEndIsSilent) {
    Module m = oneSampleModule();
    Sample shot = squareSample(512);
    shot.looped = false;
    m.samples.push_back(shot);
    m.channels = 2;
    m.patterns[0].rows[0].push_back({0, 0x40, 1, -1, 'O', 0x01});  // 256 into a 64-byte loop
    m.patterns[0].rows[0].push_back({1, 0x40, 2, -1, 'O', 0x03});  // 768 past the end
    Playback p(m);
    std::vector<int16_t> buffer(2);
    playerRender(buffer.data(), 1);
    EXPECT_TRUE(mixerVoiceActive(0));
    EXPECT_LT(mixerVoicePosition(0), 64u);
    EXPECT_FALSE(mixerVoiceActive(1));
}
