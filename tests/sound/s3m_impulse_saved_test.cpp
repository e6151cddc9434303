// Modules saved by Impulse Tracker (tracker word 0x3xxx), built here: the
// converter marks them; the player plays their notes at exact frequencies,
// slides those as their periods would move, counts retriggers as Impulse
// Tracker does and leaves a note that has ended silent. Then the same kind of
// modules against libopenmpt, which plays them by Impulse Tracker's rules.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "sound/mixer.h"
#include "sound/s3m_fixture.h"
#include "sound/s3m_reference.h"
#include "sound/songimage.h"


using namespace s3mfix;
using Fx = Effect;

namespace {

constexpr uint16_t kImpulseTracker = 0x3216;  // Impulse Tracker 2.16
constexpr uint16_t kScreamTracker = 0x1320;
constexpr double kPeriodClock = 8363.0 * 1712.0;  // a period's rate is kPeriodClock / period
constexpr uint32_t kTick = 882;                   // frames at tempo 125

// Channel 0 as it stands after each tick.
std::vector<PlayerChannelView> channelAfterTicks(const Module& m, int ticks, std::vector<bool>* sounding = nullptr) {
    Playback p(m);
    std::vector<PlayerChannelView> out;
    std::vector<int16_t> buffer(2 * kTick);
    for (int t = 0; t < ticks; ++t) {
        playerRender(buffer.data(), kTick);
        out.push_back(playerChannel(0));
        if (sounding) sounding->push_back(mixerVoiceActive(0));
    }
    return out;
}

std::vector<int> volumes(const std::vector<PlayerChannelView>& views) {
    std::vector<int> v;
    for (const auto& view : views) v.push_back(view.volume);
    return v;
}

// --- The converter -----------------------------------------------------------

TEST(S3mImpulseSaved, ConverterMarksModulesSavedByImpulseTrackerOnly) {
    struct Case {
        uint16_t tracker;
        bool impulse;
    };
    for (Case c : {Case{0x1300, false}, Case{0x1320, false}, Case{0x2013, false}, Case{0x3000, true},
                   Case{0x3216, true}, Case{0x3FFF, true}, Case{0x4050, false}, Case{0x5130, false}}) {
        Module m;
        m.tracker = c.tracker;
        m.flags = kSongFlagAmigaLimits;
        m.samples.push_back(squareSample());
        std::vector<uint8_t> file = writeS3m(m), image;
        std::string error;
        ASSERT_TRUE(convertS3mToImage(file.data(), file.size(), image, error)) << error;
        uint16_t flags = readWord(image.data() + kSongFlagsOffset);
        uint16_t others = kSongFlagAmigaLimits | (c.tracker == 0x1300 ? kSongFlagFastSlides : 0);
        EXPECT_EQ(flags, others | (c.impulse ? kSongFlagImpulseTracker : 0)) << std::hex << c.tracker;
    }
}

// --- Pitch -----------------------------------------------------------------

// The frame the voice has reached after a second: the rate its note plays at.
TEST(S3mImpulseSaved, NotesPlayAtExactFrequenciesInWholeHertz) {
    struct Case {
        uint16_t tracker;
        uint8_t note;
        uint32_t c2;
        uint32_t hertz;  // c2 x 2^((note - C-4) / 12), truncated
    };
    const Case cases[] = {
        {kImpulseTracker, 0x40, 8363, 8363},     {kImpulseTracker, 0x40, 44100, 44100},
        {kImpulseTracker, 0x39, 8363, 7032},     {kImpulseTracker, 0x39, 44100, 37083},
        {kImpulseTracker, 0x39, 26500, 22283},   {kImpulseTracker, 0x00, 22050, 1378},
        {kImpulseTracker, 0x5B, 8363, 31574},
        // The same A-3 saved by Scream Tracker: period 385, 0.28 % sharp.
        {kScreamTracker, 0x39, 44100, 37188},
    };
    for (const Case& c : cases) {
        Sample s = oneShotSample(60000);
        s.c2 = c.c2;
        Module m = effectModule(c.tracker, s, c.note, {}, 6);
        Playback p(m);
        std::vector<int16_t> buffer(2 * 44100);
        playerRender(buffer.data(), 44100);
        if (c.tracker == kImpulseTracker) {
            EXPECT_EQ(playerChannel(0).period, static_cast<int32_t>(c.hertz));
        }
        // A whole second at a rate of `hertz`, less the fraction the step drops.
        EXPECT_NEAR(mixerVoicePosition(0), c.hertz, 1.0) << std::hex << c.tracker << " note " << int(c.note)
                                                          << std::dec << " c2 " << c.c2;
    }
}

// A frequency moves as its period kPeriodClock / f moves by the slide's
// amount, and stays in whole hertz.
double slid(double hertz, double amount) { return std::floor(kPeriodClock * hertz / (kPeriodClock + hertz * amount)); }

struct SlideCase {
    const char* name;
    uint32_t c2;
    uint8_t note;
    int speed;
    std::vector<Fx> effects;
    std::vector<double> amounts;  // period steps, one per tick after the first
};

void PrintTo(const SlideCase& c, std::ostream* os) { *os << c.name; }

class S3mImpulseSavedSlide : public testing::TestWithParam<SlideCase> {};

TEST_P(S3mImpulseSavedSlide, FrequencyFollowsThePeriodItWouldHave) {
    const SlideCase& c = GetParam();
    Module m = effectModule(kImpulseTracker, sineSample(c.c2), c.note, c.effects, c.speed);
    auto views = channelAfterTicks(m, static_cast<int>(c.amounts.size()) + 1);
    double hertz = views[0].period;
    for (size_t t = 0; t < c.amounts.size(); ++t) {
        hertz = slid(hertz, c.amounts[t]);
        EXPECT_EQ(views[t + 1].period, static_cast<int32_t>(hertz)) << "tick " << t + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Effects, S3mImpulseSavedSlide,
    testing::Values(SlideCase{"F08_up", 8363, 0x40, 4, {{0, 'F', 0x08}}, {-32, -32, -32}},
                    SlideCase{"E08_down", 8363, 0x40, 4, {{0, 'E', 0x08}}, {32, 32, 32}},
                    SlideCase{"F20_atHighRate", 44100, 0x39, 3, {{0, 'F', 0x20}}, {-128, -128}},
                    SlideCase{"E20_atHighRate", 44100, 0x39, 3, {{0, 'E', 0x20}}, {128, 128}},
                    // Fine and extra fine slides move on the row's first tick only.
                    SlideCase{"FF3_fine", 22050, 0x40, 2, {{1, 'F', 0xF3}}, {0, -12, 0}},
                    SlideCase{"EE3_extraFine", 22050, 0x40, 2, {{1, 'E', 0xE3}}, {0, 3, 0}}),
    [](const testing::TestParamInfo<SlideCase>& c) { return std::string(c.param.name); });

TEST(S3mImpulseSavedSlide, SlidingUpPastPeriodZeroEndsTheNote) {
    // C-7 at 44100 Hz is 352800 Hz; F10 takes 64 off a period of about 40.
    std::vector<bool> sounding;
    auto views =
        channelAfterTicks(effectModule(kImpulseTracker, sineSample(44100), 0x70, {{0, 'F', 0x10}}, 3), 3, &sounding);
    EXPECT_EQ(views[0].period, 352800);
    EXPECT_TRUE(sounding[0]);
    EXPECT_EQ(views[1].period, 0);
    EXPECT_FALSE(sounding[1]);
}

TEST(S3mImpulseSavedSlide, FrequenciesGoOnBelowTheLowestPeriodUnlessTheSongKeepsAmigaLimits) {
    // The lowest pitch of a Scream Tracker period, 32767, is 436 Hz.
    std::vector<Fx> down, up;
    for (int r = 1; r < 11; ++r) {
        down.push_back({r, 'E', 0x7F});
        up.push_back({r, 'F', 0x7F});
    }
    auto low = channelAfterTicks(effectModule(kImpulseTracker, sineSample(8363), 0x00, down, 6), 66);
    EXPECT_LT(low.back().period, 436);
    EXPECT_GE(low.back().period, 1);
    // The Amiga's periods 452 to 3424: frequencies of 4182 to 31675 Hz.
    Module amigaDown = effectModule(kImpulseTracker, sineSample(8363), 0x40, down, 6);
    Module amigaUp = effectModule(kImpulseTracker, sineSample(8363), 0x40, up, 6);
    amigaDown.flags = amigaUp.flags = kSongFlagAmigaLimits;
    EXPECT_EQ(channelAfterTicks(amigaDown, 66).back().period, 4182);
    EXPECT_EQ(channelAfterTicks(amigaUp, 66).back().period, 31675);
}

TEST(S3mImpulseSavedSlide, TonePortamentoGlidesOntoTheTargetFrequency) {
    struct Case {
        uint8_t from, to;
        uint32_t target;  // Hz of `to` at 8363
    };
    for (Case c : {Case{0x40, 0x47, 12530}, Case{0x40, 0x30, 4181}}) {
        std::vector<Fx> fx{{1, 'G', 0x20, c.to}};
        for (int r = 2; r < 8; ++r) fx.push_back({r, 'G', 0x00});
        auto views = channelAfterTicks(effectModule(kImpulseTracker, sineSample(8363), c.from, fx, 6), 48);
        for (size_t t = 7; t < views.size(); ++t) {
            // Each tick moves toward the target, never past it.
            int32_t before = views[t - 1].period, now = views[t].period;
            if (c.to > c.from) EXPECT_TRUE(now >= before && now <= int32_t(c.target)) << "tick " << t;
            else EXPECT_TRUE(now <= before && now >= int32_t(c.target)) << "tick " << t;
        }
        EXPECT_EQ(views.back().period, int32_t(c.target));
    }
}

// --- Retrigger ---------------------------------------------------------------

// The retrigger's timing seen through Q1x, which takes 1 off the volume at
// each retrigger: the volume after every tick.
struct RetrigCase {
    const char* name;
    int speed;
    std::vector<Fx> effects;
    std::vector<int> volumes;
    bool patternDelay = false;  // row 0 plays twice
};

void PrintTo(const RetrigCase& c, std::ostream* os) { *os << c.name; }

class S3mImpulseSavedRetrig : public testing::TestWithParam<RetrigCase> {};

TEST_P(S3mImpulseSavedRetrig, CountsDownAsImpulseTracker) {
    const RetrigCase& c = GetParam();
    Module m = effectModule(kImpulseTracker, squareSample(), 0x40, c.effects, c.speed);
    if (c.patternDelay) m.patterns[0].rows[0].push_back({1, 255, 0, -1, 'S', 0xE1});
    EXPECT_EQ(volumes(channelAfterTicks(m, static_cast<int>(c.volumes.size()))), c.volumes);
}

INSTANTIATE_TEST_SUITE_P(
    Count, S3mImpulseSavedRetrig,
    testing::Values(
        // A note row sets the count; it runs down across rows.
        RetrigCase{"intervalRunsAcrossRows",
                   6,
                   {{0, 'Q', 0x13}, {1, 'Q', 0x13}},
                   {64, 64, 64, 63, 63, 63, 62, 62, 62, 61, 61, 61}},
        // Q after a note played without it finds the count run out: it
        // retriggers on its first tick.
        RetrigCase{"firstQAfterTheNoteRetriggersAtOnce",
                   6,
                   {{1, 'Q', 0x13}},
                   {64, 64, 64, 64, 64, 64, 63, 63, 63, 62, 62, 62}},
        // A note without Q leaves the count where it stood.
        RetrigCase{"aNoteWithoutQKeepsTheCount",
                   4,
                   {{0, 'Q', 0x13}, {1, 0, 0, 0x40}, {2, 'Q', 0x13}},
                   {64, 64, 64, 63, 64, 64, 64, 64, 64, 64, 63, 63}},
        // A new interval takes effect when the count runs out.
        RetrigCase{"newIntervalAfterTheCountRunsOut",
                   6,
                   {{1, 'Q', 0x12}, {2, 'Q', 0x14}},
                   {64, 64, 64, 64, 64, 64, 63, 63, 62, 62, 61, 61, 60, 60, 60, 60, 59, 59}},
        RetrigCase{"intervalZeroEveryTick", 4, {{0, 'Q', 0x10}, {1, 'Q', 0x10}}, {64, 63, 62, 61, 60, 59, 58, 57}},
        // The repetition of a delayed row counts on from the row's ticks.
        RetrigCase{"patternDelayCountsOn", 4, {{0, 'Q', 0x12}}, {64, 64, 63, 63, 62, 62, 61, 61}, true}),
    [](const testing::TestParamInfo<RetrigCase>& c) { return std::string(c.param.name); });

TEST(S3mImpulseSavedRetrig, NoteThatHasEndedStaysSilentAtItsVolume) {
    // 600 frames of C-4 end on the first tick; Q71 on rows 2 and 3, then a
    // note without an instrument on row 4 plays at the volume the channel has.
    for (uint16_t tracker : {kImpulseTracker, kScreamTracker}) {
        std::vector<Fx> fx{{2, 'Q', 0x71}, {3, 'Q', 0x71}, {4, 0, 0, 0x40, -1, 0}};
        Module m = effectModule(tracker, oneShotSample(600), 0x40, fx, 6);
        std::vector<bool> sounding;
        auto views = channelAfterTicks(m, 25, &sounding);
        for (int t = 12; t < 24; ++t) {
            EXPECT_FALSE(sounding[t]) << std::hex << tracker << " tick " << std::dec << t;
            EXPECT_EQ(views[t].volume, 64) << "tick " << t;
        }
        EXPECT_EQ(views[24].volume, 64) << std::hex << tracker;
        EXPECT_TRUE(sounding[24]);
    }
}

#ifdef HOLVANDRIK_HAVE_OPENMPT

// --- Against libopenmpt ----------------------------------------------------

struct HeldNote {
    uint8_t note;
    uint32_t c2;
};

void PrintTo(const HeldNote& c, std::ostream* os) { *os << int(c.note) << "@" << c.c2; }

class S3mImpulseSavedReferencePitch : public testing::TestWithParam<HeldNote> {};

// A held note of a looped sine stays in phase with libopenmpt's to within half
// a sample a second (Scream Tracker's rounded periods drift by about 90 to
// 130 samples a second on these modules).
TEST_P(S3mImpulseSavedReferencePitch, HeldNoteStaysInPhase) {
    Module m = effectModule(kImpulseTracker, sineSample(GetParam().c2, 64), GetParam().note, {}, 6);
    constexpr uint64_t kFrames = 44100ull * 7;
    double ours = frequency(renderOurs(m, kFrames), 4410, kFrames);
    double reference = frequency(renderOpenmpt(m, kFrames), 4410, kFrames);
    ASSERT_GT(reference, 0.0);
    double drift = (ours / reference - 1) * 44100;  // samples a second
    RecordProperty("drift_samples_per_second", std::to_string(drift));
    EXPECT_NEAR(drift, 0.0, 0.5) << "ours " << ours << " Hz, libopenmpt " << reference << " Hz";
}

INSTANTIATE_TEST_SUITE_P(C2Rates, S3mImpulseSavedReferencePitch,
                         testing::Values(HeldNote{0x39, 8363}, HeldNote{0x39, 22050}, HeldNote{0x39, 26500},
                                         HeldNote{0x39, 35400}, HeldNote{0x39, 44100}, HeldNote{0x40, 8363},
                                         HeldNote{0x40, 22050}, HeldNote{0x40, 26500}, HeldNote{0x40, 35400},
                                         HeldNote{0x40, 44100}),
                         [](const testing::TestParamInfo<HeldNote>& p) {
                             return std::string(p.param.note == 0x39 ? "A3" : "C4") + "_c2_" +
                                    std::to_string(p.param.c2);
                         });

struct PitchCase {
    const char* name;
    uint32_t c2;
    uint8_t note;
    std::vector<Fx> effects;
    int rows;
    double cents = 0.5;  // tolerance
};

void PrintTo(const PitchCase& c, std::ostream* os) { *os << c.name; }

class S3mImpulseSavedReferencePitchTrack : public testing::TestWithParam<PitchCase> {};

// Every tick sounds at libopenmpt's pitch, within the case's cents.
TEST_P(S3mImpulseSavedReferencePitchTrack, EveryTickAtTheReferencePitch) {
    const PitchCase& c = GetParam();
    Module m = effectModule(kImpulseTracker, sineSample(c.c2), c.note, c.effects, 6, c.rows);
    int ticks = 6 * c.rows;
    auto ours = renderOurs(m, static_cast<uint64_t>(ticks) * kTick);
    auto reference = renderOpenmpt(m, static_cast<uint64_t>(ticks) * kTick);
    for (int t = 0; t < ticks; ++t) {
        size_t from = static_cast<size_t>(t) * kTick + 150, to = static_cast<size_t>(t + 1) * kTick;
        double o = frequency(ours, from, to), r = frequency(reference, from, to);
        ASSERT_GT(r, 0.0) << "tick " << t;
        EXPECT_NEAR(1200 * std::log2(o / r), 0.0, c.cents) << "tick " << t << ": ours " << o << " Hz, libopenmpt " << r;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Effects, S3mImpulseSavedReferencePitchTrack,
    testing::Values(
        PitchCase{"upAndDown", 8363, 0x40, {{1, 'F', 8}, {2, 'F', 8}, {3, 'E', 8}, {4, 'E', 8}}, 5},
        PitchCase{"upAndDownAtHighRate", 44100, 0x39, {{1, 'F', 8}, {2, 'F', 8}, {3, 'E', 8}, {4, 'E', 8}}, 5},
        PitchCase{"fineAndExtraFine", 22050, 0x40, {{1, 'F', 0xF4}, {2, 'F', 0xE4}, {3, 'E', 0xF4}, {4, 'E', 0xE4}}, 5},
        PitchCase{"tonePortamentoUp", 8363, 0x40, {{1, 'G', 0x10, 0x47}, {2, 'G', 0}, {3, 'G', 0}, {4, 'G', 0}}, 5},
        PitchCase{"tonePortamentoDown", 44100, 0x40, {{1, 'G', 0x08, 0x30}, {2, 'G', 0}, {3, 'G', 0}}, 4},
        PitchCase{"arpeggio", 35400, 0x40, {{1, 'J', 0x37}, {2, 'J', 0x37}}, 3},
        // Within one row: libopenmpt rounds the sine's steps toward zero, we
        // down, a cent apart at most here.
        PitchCase{"vibrato", 8363, 0x40, {{1, 'H', 0x48}}, 2, 1.5}),
    [](const testing::TestParamInfo<PitchCase>& c) { return std::string(c.param.name); });

struct LevelCase {
    const char* name;
    int speed, rows;
    Sample sample;
    std::vector<Fx> effects;
};

void PrintTo(const LevelCase& c, std::ostream* os) { *os << c.name; }

class S3mImpulseSavedReferenceRetrig : public testing::TestWithParam<LevelCase> {};

// Every tick sounds at the same loudness, relative to the first one, as in
// libopenmpt, within a fifth of a volume step.
TEST_P(S3mImpulseSavedReferenceRetrig, EveryTickAsLoudAsInTheReference) {
    const LevelCase& c = GetParam();
    Module m = effectModule(kImpulseTracker, c.sample, 0x40, c.effects, c.speed, c.rows);
    int ticks = c.speed * c.rows;
    auto ours = tickLevels(renderOurs(m, 44100ull * 10), ticks);
    auto reference = tickLevels(renderOpenmpt(m, 44100ull * 10), ticks);
    ASSERT_GT(ours[0], 0.0);
    ASSERT_GT(reference[0], 0.0);
    for (int t = 0; t < ticks; ++t)
        EXPECT_NEAR(ours[t] / ours[0] * 64, reference[t] / reference[0] * 64, 0.2)
            << "tick " << t << " (row " << t / c.speed << ")";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, S3mImpulseSavedReferenceRetrig,
    testing::Values(
        // The sample ends in row 3; Q02 on rows 4 and 5 brings nothing back.
        LevelCase{
            "endedSampleStaysSilent", 6, 6, oneShotSample(2500), {{0, 'Q', 0x71}, {4, 'Q', 0x02}, {5, 'Q', 0x02}}},
        LevelCase{"endedSampleKeepsItsVolume",
                  6,
                  5,
                  oneShotSample(600),
                  {{2, 'Q', 0x71}, {3, 'Q', 0x71}, {4, 0, 0, 0x40, -1, 0}}},
        LevelCase{"firstQAfterTheNote", 6, 3, squareSample(), {{1, 'Q', 0x13}}},
        LevelCase{"newInterval", 6, 3, squareSample(), {{1, 'Q', 0x12}, {2, 'Q', 0x14}}},
        LevelCase{"noteWithQThenQ", 6, 4, squareSample(), {{1, 'Q', 0x13}, {2, 'Q', 0x13, 0x40}, {3, 'Q', 0x13}}}),
    [](const testing::TestParamInfo<LevelCase>& c) { return std::string(c.param.name); });

TEST(S3mImpulseSavedReferenceRetrig, VolumeTableAsTheReferenceWhereItCountsInWholeSteps) {
    // As on modules saved by Scream Tracker, libopenmpt keeps quarter steps
    // through x1/2 and x3/2 (Q7, QE) and takes x2/3 (Q6) as x5/8, where
    // libxmp and we count whole steps and take x2/3. Every other entry agrees.
    for (int x : {0x1, 0x2, 0x3, 0x4, 0x5, 0x9, 0xA, 0xB, 0xC, 0xD, 0xF}) {
        for (int from : {1, 5, 33, 50, 64}) {
            // Speed 3, Qx2 on the note's row: one retrigger, on tick 2.
            Module m = effectModule(kImpulseTracker, squareSample(), 0x40,
                                  {{0, 'Q', static_cast<uint8_t>(x << 4 | 2), 255, from}}, 3, 1);
            auto ours = tickLevels(renderOurs(m, 44100), 3);
            auto reference = tickLevels(renderOpenmpt(m, 44100), 3);
            EXPECT_NEAR(ours[2] / ours[1] * from, reference[2] / reference[1] * from, 0.2)
                << "Q" << std::hex << x << " from " << std::dec << from;
        }
    }
}

#endif  // HOLVANDRIK_HAVE_OPENMPT

}  // namespace
