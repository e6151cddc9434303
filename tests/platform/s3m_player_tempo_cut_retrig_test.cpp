// The song player on small modules built here: the whole tempo range and the
// note cut on the first tick.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/s3m_fixture.h"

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

// Plays the module tick by tick (ticks of `tickFrames`) and returns channel 0
// as it stands after each one.
std::vector<PlayerChannelView> channelAfterTicks(const Module& m, int ticks, uint32_t tickFrames = 882) {
    Playback p(m);
    std::vector<PlayerChannelView> out;
    std::vector<int16_t> buffer(2 * static_cast<size_t>(tickFrames));
    for (int t = 0; t < ticks; ++t) {
        playerRender(buffer.data(), tickFrames);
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

}  // namespace
