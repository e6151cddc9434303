// Small modules built here, played by our player and by libopenmpt: the
// tempo range, the note cut on the first tick, the retrigger's count, volume
// table and restarts, and the pitch of held notes at high C2 rates.
#ifdef HOLVANDRIK_HAVE_OPENMPT
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "sound/s3m_fixture.h"
#include "sound/s3m_reference.h"
#include "support/openmpt_render.h"

using namespace s3mfix;

namespace {

constexpr uint32_t kPoll = 16;  // frames between position polls of libopenmpt
constexpr uint32_t kTick = 882;  // at tempo 125

struct Rendered {
    std::vector<int16_t> audio;
    std::vector<uint64_t> rowStarts;
};

Rendered renderOursRows(const Module& m, uint64_t limit) {
    Rendered r;
    Playback p(m);
    p.run(limit);
    r.audio = p.audio;
    for (const RowStart& s : p.rows) r.rowStarts.push_back(s.frame);
    return r;
}

Rendered renderOpenmptRows(const Module& m, uint64_t limit) {
    Rendered r;
    int lastPosition = -1;
    r.audio = renderWithOpenmpt(writeS3m(m), limit, kPoll, [&](const ReferencePosition& at) {
        const int position = at.order * 64 + at.row;
        if (position != lastPosition) r.rowStarts.push_back(at.frame);
        lastPosition = position;
    });
    return r;
}

// Channel 0 plays a note of the square sample on row 0 and the given
// effects; a break on channel 1 at row `rows` ends the song.
struct Fx {
    int row;
    char command;
    uint8_t info;
    uint8_t note = 255;
    int volume = -1;
};

Module moduleWith(const std::vector<Fx>& effects, int speed, int rows, Sample sample = squareSample()) {
    Module m;
    m.speed = static_cast<uint8_t>(speed);
    m.channels = 2;
    m.samples.push_back(std::move(sample));
    m.patterns[0].rows[0].push_back({0, 0x40, 1, -1, 0, 0});
    for (const Fx& f : effects) {
        auto& row = m.patterns[0].rows[f.row];
        if (!row.empty() && row[0].channel == 0) {
            row[0].command = f.command;
            row[0].info = f.info;
            if (f.volume >= 0) row[0].volume = f.volume;
        } else {
            row.insert(row.begin(),
                       Cell{0, f.note, static_cast<uint8_t>(f.note == 255 ? 0 : 1), f.volume, f.command, f.info});
        }
    }
    m.patterns[0].rows[rows].push_back({1, 255, 0, -1, 'C', 0});
    return m;
}

// --- Tempo -----------------------------------------------------------------

struct TempoCase {
    const char* name;
    std::vector<Fx> effects;
    uint8_t headerTempo;
};

void PrintTo(const TempoCase& c, std::ostream* os) { *os << c.name; }

class S3mReferenceTempo : public testing::TestWithParam<TempoCase> {};

TEST_P(S3mReferenceTempo, RowsStartOnTheSameFrames) {
    Module m = moduleWith(GetParam().effects, 6, 6);
    m.tempo = GetParam().headerTempo;
    Rendered ours = renderOursRows(m, 44100ull * 10), reference = renderOpenmptRows(m, 44100ull * 10);
    ASSERT_GE(ours.rowStarts.size(), 6u);
    ASSERT_GE(reference.rowStarts.size(), 6u);
    // libopenmpt's ticks carry the fraction of a frame that ours drop: a
    // frame or two a row, against thousands for a tempo that is wrong.
    for (size_t r = 0; r < 6; ++r)
        EXPECT_NEAR(static_cast<double>(ours.rowStarts[r]), static_cast<double>(reference.rowStarts[r]), 2.0 * kPoll)
            << "row " << r;
}

INSTANTIATE_TEST_SUITE_P(Range, S3mReferenceTempo,
                         testing::Values(TempoCase{"T20", {{0, 'T', 0x20}}, 125},
                                         TempoCase{"T21", {{0, 'T', 0x21}}, 125},
                                         TempoCase{"TFF", {{0, 'T', 0xFF}}, 125},
                                         TempoCase{"T00_afterD40", {{0, 'D', 0x40}, {1, 'T', 0x00}}, 125},
                                         // At 32 in the header the players part: libopenmpt
                                         // plays 125 there, libxmp and we play 32.
                                         TempoCase{"header33", {}, 33}),
                         [](const testing::TestParamInfo<TempoCase>& c) { return std::string(c.param.name); });

// --- Note cut and retrigger, tick by tick -----------------------------------

struct TickCase {
    const char* name;
    int speed, rows;
    std::vector<Fx> effects;
    bool oneShot = false;
    std::vector<Cell> otherChannel;  // cells of channel 1, on row 0
    // In volume steps. libopenmpt halves the volume in quarter steps (we in
    // whole ones): after Q7x its fades reach silence a tick or two later.
    double tolerance = 0.2;
};

void PrintTo(const TickCase& c, std::ostream* os) { *os << c.name; }

class S3mReferenceTicks : public testing::TestWithParam<TickCase> {};

// Every tick sounds at the same loudness, relative to the first one, as in
// libopenmpt: within the case's tolerance of a volume step.
TEST_P(S3mReferenceTicks, EveryTickAsLoudAsInTheReference) {
    const TickCase& c = GetParam();
    Sample sample = squareSample();
    if (c.oneShot) {
        // The square wave for 2500 frames (2.5 rows of C-4 at speed 6), ending
        // on silence so that no player smooths away a step at its end.
        sample.data.resize(2500);
        for (size_t i = 0; i < sample.data.size(); ++i) sample.data[i] = i >= 2464 ? 128 : (i / 32) % 2 ? 32 : 224;
        sample.looped = false;
        sample.loopEnd = 0;
    }
    Module m = moduleWith(c.effects, c.speed, c.rows, sample);
    for (const Cell& cell : c.otherChannel) m.patterns[0].rows[0].push_back(cell);
    int ticks = c.speed * c.rows;
    auto ours = tickLevels(renderOursRows(m, 44100ull * 10).audio, ticks);
    auto reference = tickLevels(renderOpenmptRows(m, 44100ull * 10).audio, ticks);
    ASSERT_GT(ours[0], 0.0);
    ASSERT_GT(reference[0], 0.0);
    for (int t = 0; t < ticks; ++t)
        EXPECT_NEAR(ours[t] / ours[0] * 64, reference[t] / reference[0] * 64, c.tolerance)
            << "tick " << t << " (row " << t / c.speed << ")";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, S3mReferenceTicks,
    testing::Values(
        TickCase{"noteCutAtTickZeroPlaysOn", 6, 6, {{0, 'S', 0xC0}, {2, 'S', 0xC2}, {4, 'S', 0xC0, 0x40}}},
        TickCase{"retrigAcrossRows", 6, 4, {{0, 'Q', 0x13}, {1, 'Q', 0x13}, {2, 'Q', 0x13}}},
        TickCase{"retrigPausedByARowWithoutQ", 6, 4, {{0, 'Q', 0x13}, {2, 'Q', 0x13}}},
        TickCase{"retrigFirstQAfterTheNote", 6, 3, {{1, 'Q', 0x13}}},
        TickCase{"retrigNewNoteEachRow", 6, 3, {{0, 'Q', 0x12}, {1, 'Q', 0x12, 0x40}, {2, 'Q', 0x12, 0x40}}},
        TickCase{"retrigEveryTickSpeed4", 4, 3, {{0, 'Q', 0x11}, {1, 'Q', 0x11}}},
        TickCase{"retrigIntervalZero", 4, 3, {{0, 'Q', 0x10}, {1, 'Q', 0x10}}},
        TickCase{"retrigPatternDelay", 4, 3, {{0, 'Q', 0x11}, {1, 'Q', 0x11}}, false, {{1, 255, 0, -1, 'S', 0xE1}}},
        // Q71 halves the volume down to silence; Q02 later restarts nothing audible.
        TickCase{"halvingFadeThenRetrig",
                 6,
                 6,
                 {{0, 'Q', 0x71}, {1, 'Q', 0x71}, {4, 'Q', 0x02}, {5, 'Q', 0x02}},
                 false,
                 {},
                 0.5},
        // A one-shot sample that has played to its end stays silent under
        // a retrigger.
        TickCase{
            "retrigLeavesAnEndedSampleSilent", 6, 6, {{0, 'Q', 0x71}, {4, 'Q', 0x02}, {5, 'Q', 0x02}}, true, {}, 0.5}),
    [](const testing::TestParamInfo<TickCase>& c) { return std::string(c.param.name); });

TEST(S3mReferenceRetrig, VolumeTableAsTheReferenceWhereItCountsInWholeSteps) {
    // libopenmpt keeps quarter steps of volume through x1/2 and x3/2 (Q7, QE)
    // and takes x2/3 (Q6) as x5/8; we count in whole steps and take x2/3, as
    // libxmp does. Every other entry must agree.
    for (int x : {0x0, 0x1, 0x2, 0x3, 0x4, 0x5, 0x8, 0x9, 0xA, 0xB, 0xC, 0xD, 0xF}) {
        for (int from : {1, 5, 33, 50, 64}) {
            // Speed 3, Qx2: one retrigger, on tick 2.
            Module m = moduleWith({{0, 'Q', static_cast<uint8_t>(x << 4 | 2), 255, from}}, 3, 1);
            auto ours = tickLevels(renderOursRows(m, 44100).audio, 3);
            auto reference = tickLevels(renderOpenmptRows(m, 44100).audio, 3);
            EXPECT_NEAR(ours[2] / ours[1] * from, reference[2] / reference[1] * from, 0.2)
                << "Q" << std::hex << x << " from " << std::dec << from;
        }
    }
}

// --- Pitch -----------------------------------------------------------------

class S3mReferencePitch : public testing::TestWithParam<uint32_t> {};

// A held A-3 of a looped sine whose C2 rate is high has a period of a few
// hundred, rounded down as Scream Tracker rounds it: its waveform must stay
// in phase with libopenmpt's, which rounds the same way, to within a sample
// a second (a period rounded otherwise drifts by tens of samples a second).
TEST_P(S3mReferencePitch, HeldNoteStaysInPhase) {
    Sample sine;
    for (int i = 0; i < 64; ++i)
        sine.data.push_back(static_cast<uint8_t>(std::lround(128 + 100 * std::sin(2 * M_PI * i / 64))));
    sine.looped = true;
    sine.loopEnd = 64;
    sine.c2 = GetParam();
    Module m;
    m.channels = 1;
    m.samples.push_back(sine);
    m.patterns[0].rows[0].push_back({0, 0x39, 1, -1, 0, 0});
    constexpr uint64_t kFrames = 44100ull * 7;
    double ours = frequency(renderOursRows(m, kFrames).audio, 4410, kFrames);
    double reference = frequency(renderOpenmptRows(m, kFrames).audio, 4410, kFrames);
    ASSERT_GT(reference, 0.0);
    double drift = (ours / reference - 1) * 44100;  // samples a second
    RecordProperty("drift_samples_per_second", std::to_string(drift));
    EXPECT_NEAR(drift, 0.0, 1.0) << "ours " << ours << " Hz, libopenmpt " << reference << " Hz";
}

INSTANTIATE_TEST_SUITE_P(C2Rates, S3mReferencePitch, testing::Values(8363u, 22050u, 26500u, 35400u, 44100u),
                         [](const testing::TestParamInfo<uint32_t>& p) { return "c2_" + std::to_string(p.param); });

}  // namespace
#endif
