// The song player on small modules built here: the whole tempo range, the
// note cut on the first tick, and the retrigger's count and volume table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sound/s3m_fixture.h"

using namespace s3mfix;

namespace {

struct Fx {
    int row;
    char command;
    uint8_t info;
    uint8_t note = 255;
};

Module moduleWith(const std::vector<Fx>& effects, int speed = 6, uint8_t tempo = 125) {
    Module m;
    m.speed = static_cast<uint8_t>(speed);
    m.tempo = tempo;
    m.channels = 1;
    m.samples.push_back(squareSample());
    m.patterns[0].rows[0].push_back({0, 0x40, 1, -1, 0, 0});
    for (const Fx& f : effects) {
        auto& row = m.patterns[0].rows[f.row];
        Cell cell{0, f.note, static_cast<uint8_t>(f.note == 255 ? 0 : 1), -1, f.command, f.info};
        if (!row.empty()) {
            row[0].command = f.command;
            row[0].info = f.info;
        } else {
            row.push_back(cell);
        }
    }
    return m;
}

// Plays the module tick by tick (at tempo 125) and returns channel 0 as it
// stands after each tick.
std::vector<PlayerChannelView> channelAfterTicks(const Module& m, int ticks) {
    Playback p(m);
    std::vector<PlayerChannelView> out;
    std::vector<int16_t> buffer(2 * 882);
    for (int t = 0; t < ticks; ++t) {
        playerRender(buffer.data(), 882);
        out.push_back(playerChannel(0));
    }
    return out;
}

struct TempoCase {
    const char* name;
    std::vector<Fx> effects;
    uint8_t headerTempo;
    int tempo;  // the tempo the rows from row 1 on play at
};

void PrintTo(const TempoCase& c, std::ostream* os) { *os << c.name; }

class S3mPlayerTempo : public testing::TestWithParam<TempoCase> {};

TEST_P(S3mPlayerTempo, RowsLastSpeedTicksOfTheTempoThatHolds) {
    const TempoCase& c = GetParam();
    Module m = moduleWith(c.effects, 6, c.headerTempo);
    m.patterns[0].rows[5].push_back({0, 255, 0, -1, 'C', 0});
    Playback p(m);
    p.run();
    ASSERT_EQ(p.rows.size(), 6u);
    for (size_t r = 2; r < p.rows.size(); ++r)
        EXPECT_EQ(p.rows[r].frame - p.rows[r - 1].frame, 6 * playerTickFrames(c.tempo)) << "row " << r - 1;
    EXPECT_EQ(playerTempo(), c.tempo);
}

INSTANTIATE_TEST_SUITE_P(
    Range, S3mPlayerTempo,
    testing::Values(TempoCase{"T20_lowest", {{0, 'T', 0x20}}, 125, 32},  // 3445 frames a tick
                    TempoCase{"T21", {{0, 'T', 0x21}}, 125, 33},
                    TempoCase{"TFF_highest", {{0, 'T', 0xFF}}, 125, 255},
                    TempoCase{"T1F_leavesTheTempo", {{0, 'T', 0x50}, {1, 'T', 0x1F}}, 125, 80},
                    TempoCase{"T01_leavesTheTempo", {{0, 'T', 0x01}}, 125, 125},
                    // T00 takes nothing from the memory D has filled.
                    TempoCase{"T00_afterD40_leavesTheTempo", {{0, 'D', 0x40}, {1, 'T', 0x00}}, 125, 125},
                    TempoCase{"header32", {}, 32, 32},
                    TempoCase{"header31_playsAt125", {}, 31, 125}),
    [](const testing::TestParamInfo<TempoCase>& c) { return std::string(c.param.name); });

TEST(S3mPlayerTempo, TempoThirtyTwoTicksFloorOf110250Over32) { EXPECT_EQ(playerTickFrames(32), 3445u); }

TEST(S3mPlayerNoteCut, SC0PlaysOnAndSCxCutsOnTickX) {
    struct Case {
        uint8_t info;
        int cutTick;  // -1: the note plays through the row
    };
    for (Case c : {Case{0xC0, -1}, Case{0xC1, 1}, Case{0xC5, 5}, Case{0xC6, -1}}) {
        auto v = channelAfterTicks(moduleWith({{0, 'S', c.info}}), 6);
        for (int t = 0; t < 6; ++t) {
            bool cut = c.cutTick >= 0 && t >= c.cutTick;
            EXPECT_EQ(v[t].volume, cut ? 0 : 64) << std::hex << int(c.info) << " tick " << t;
        }
    }
}

// The retrigger's timing seen through Q1x, which takes 1 off the volume at
// each retrigger: the volume after every tick of the first rows.
struct RetrigTimingCase {
    const char* name;
    int speed;
    std::vector<Fx> effects;
    std::vector<int> volumes;
};

void PrintTo(const RetrigTimingCase& c, std::ostream* os) { *os << c.name; }

class S3mPlayerRetrigTiming : public testing::TestWithParam<RetrigTimingCase> {};

TEST_P(S3mPlayerRetrigTiming, RetriggersOnTheTicksTheCountNames) {
    const RetrigTimingCase& c = GetParam();
    Module m = moduleWith(c.effects, c.speed);
    auto v = channelAfterTicks(m, static_cast<int>(c.volumes.size()));
    std::vector<int> volumes;
    for (const auto& view : v) volumes.push_back(view.volume);
    EXPECT_EQ(volumes, c.volumes);
}

INSTANTIATE_TEST_SUITE_P(
    Count, S3mPlayerRetrigTiming,
    testing::Values(
        // Every third tick from the note, the first tick of later rows included.
        RetrigTimingCase{"intervalRunsAcrossRows",
                         6,
                         {{0, 'Q', 0x13}, {1, 'Q', 0x13}, {2, 'Q', 0x13}},
                         {64, 64, 64, 63, 63, 63, 62, 62, 62, 61, 61, 61, 60, 60, 60, 59, 59, 59}},
        // A row without Q pauses the count; it goes on where it stood.
        RetrigTimingCase{"rowWithoutQPausesTheCount",
                         6,
                         {{0, 'Q', 0x13}, {2, 'Q', 0x13}},
                         {64, 64, 64, 63, 63, 63, 63, 63, 63, 63, 63, 63, 62, 62, 62, 61, 61, 61}},
        // Q after a note played without it counts from its own first tick.
        RetrigTimingCase{"firstQAfterTheNote",
                         6,
                         {{1, 'Q', 0x13}},
                         {64, 64, 64, 64, 64, 64, 64, 64, 64, 63, 63, 63}},
        RetrigTimingCase{"aNoteStartsTheCountAgain",
                         6,
                         {{0, 'Q', 0x12}, {1, 'Q', 0x12, 0x40}},
                         {64, 64, 63, 63, 62, 62, 64, 64, 63, 63, 62, 62}},
        RetrigTimingCase{"everyTick",
                         4,
                         {{0, 'Q', 0x11}, {1, 'Q', 0x11}},
                         {64, 63, 62, 61, 60, 59, 58, 57}},
        RetrigTimingCase{"intervalZeroCountsAsOne",
                         4,
                         {{0, 'Q', 0x10}, {1, 'Q', 0x10}},
                         {64, 63, 62, 61, 60, 59, 58, 57}}),
    [](const testing::TestParamInfo<RetrigTimingCase>& c) { return std::string(c.param.name); });

// The repetitions of a delayed row retrigger on their first tick too.
TEST(S3mPlayerRetrigTiming, RowWithPatternDelayRetriggersOnEachRepetitionsFirstTick) {
    Module m = moduleWith({{0, 'Q', 0x11}}, 4);
    m.channels = 2;
    m.patterns[0].rows[0].push_back({1, 255, 0, -1, 'S', 0xE1});
    auto v = channelAfterTicks(m, 8);
    std::vector<int> volumes;
    for (const auto& view : v) volumes.push_back(view.volume);
    EXPECT_EQ(volumes, (std::vector<int>{64, 63, 62, 61, 60, 59, 58, 57}));
}

TEST(S3mPlayerRetrig, VolumeTableWithItsRoundingAndLimits) {
    struct Case {
        int x, from, to;
    };
    const Case cases[] = {
        {0x0, 40, 40}, {0x8, 40, 40},                                 // unchanged
        {0x1, 40, 39}, {0x2, 40, 38}, {0x3, 40, 36}, {0x4, 40, 32}, {0x5, 40, 24},
        {0x1, 0, 0},   {0x3, 3, 0},   {0x5, 10, 0},                   // stop at 0
        {0x6, 64, 42}, {0x6, 5, 3},   {0x6, 2, 1},   {0x6, 1, 0},     // x2/3, rounded down
        {0x7, 33, 16}, {0x7, 1, 0},                                   // x1/2, rounded down
        {0x9, 40, 41}, {0xA, 40, 42}, {0xB, 40, 44}, {0xC, 40, 48}, {0xD, 40, 56},
        {0x9, 64, 64}, {0xD, 50, 64},                                 // stop at 64
        {0xE, 33, 49}, {0xE, 1, 1},   {0xE, 43, 64},                  // x3/2, rounded down, limit
        {0xF, 20, 40}, {0xF, 33, 64}, {0xF, 0, 0},                    // x2, limit
    };
    for (const Case& c : cases) {
        // At speed 3 the count reaches the interval 2 on tick 2: one retrigger.
        Module m = moduleWith({{0, 'Q', static_cast<uint8_t>(c.x << 4 | 2)}}, 3);
        m.patterns[0].rows[0][0].volume = c.from;
        auto v = channelAfterTicks(m, 3);
        EXPECT_EQ(v[1].volume, c.from) << "Q" << std::hex << c.x << " from " << std::dec << c.from;
        EXPECT_EQ(v[2].volume, c.to) << "Q" << std::hex << c.x << " from " << std::dec << c.from;
    }
}

}  // namespace
