// Small modules built here, one behaviour each, played by our player and by
// the established players libopenmpt and libxmp: every tick must sound as
// loud (on each side, where the case says so) and at the same pitch as in
// each reference the case names. A case names both where they agree, one
// where only that one plays the behaviour as Scream Tracker 3 (or Impulse
// Tracker) does and the other is off in a way of its own.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "sound/s3m_fixture.h"
#include "sound/s3m_reference.h"
#include "sound/songimage.h"

using namespace s3mfix;

namespace {

constexpr uint16_t kImpulseTracker = 0x3216;
constexpr uint16_t kScreamTracker = 0x1320;

enum References : unsigned { openmpt = 1, xmp = 2, both = 3 };

struct PlayerCase {
    const char* name;
    std::function<Module()> module;
    int ticks;
    unsigned references = both;
    bool sides = false;  // each side on its own, not the sum of the two
    int xmpFrom = 0;     // the first tick compared with libxmp's (before it the two part)
};

void PrintTo(const PlayerCase& c, std::ostream* os) { *os << c.name; }

// The module with channel 0's note on `note`, speed `speed`, the effects and
// a break at row `rows`, saved by `tracker`.
std::function<Module()> effects(std::vector<Effect> fx, int speed, int rows, uint16_t tracker = kScreamTracker,
                                Sample sample = sineSample(), uint8_t note = 0x40) {
    return [=] { return effectModule(tracker, sample, note, fx, speed, rows); };
}

// The same with a change made to the module.
std::function<Module()> changed(std::function<Module()> module, std::function<void(Module&)> change) {
    return [=] {
        Module m = module();
        change(m);
        return m;
    };
}

// A pattern delay of `repeats` on `row`, on channel 1.
std::function<void(Module&)> patternDelay(int row, int repeats) {
    return [=](Module& m) {
        m.patterns[0].rows[static_cast<size_t>(row)].push_back(
            {1, 255, 0, -1, 'S', static_cast<uint8_t>(0xE0 | repeats)});
    };
}

// In volume steps (64 is the first tick's loudness) and in cents.
// libopenmpt ramps a change of volume over most of a tick (a slide by 8
// measures 5 or 6 steps a tick there), and libxmp's periods are a few cents
// off Scream Tracker's.
struct Tolerance {
    double level, cents;
};
constexpr Tolerance kOpenmpt{3.0, 2.0};
constexpr Tolerance kXmp{1.5, 8.0};

class S3mReferencePlayers : public testing::TestWithParam<PlayerCase> {};

TEST(S3mConverter, MarksTheUltraSoundDriverOfScreamTrackerModulesOnly) {
    struct Case {
        uint16_t tracker, driverWord;
        bool ultraSound;
    };
    for (Case c : {Case{0x1320, 1, false}, Case{0x1320, kUltraSoundSample, true}, Case{0x1301, 0x200, true},
                   Case{0x1320, 0, false}, Case{kImpulseTracker, kUltraSoundSample, false},
                   Case{0x5130, kUltraSoundSample, false}}) {
        Module m = effectModule(c.tracker, sineSample(), 0x40, {}, 6);
        m.sampleDriverWord = c.driverWord;
        std::vector<uint8_t> file = writeS3m(m), image;
        std::string error;
        ASSERT_TRUE(convertS3mToImage(file.data(), file.size(), image, error)) << error;
        EXPECT_EQ((readWord(image.data() + kSongFlagsOffset) & kSongFlagUltraSound) != 0, c.ultraSound)
            << std::hex << c.tracker << " " << c.driverWord;
    }
}

void compareTicks(const char* reference, const std::vector<int16_t>& ours, const std::vector<int16_t>& theirs,
                  const PlayerCase& c, Tolerance tolerance, int from) {
    ASSERT_GE(theirs.size(), 2 * static_cast<size_t>(c.ticks) * kTickFrames) << reference;
    double ourFirst = tickLevels(ours, 1)[0], theirFirst = tickLevels(theirs, 1)[0];
    ASSERT_GT(ourFirst, 0.0);
    ASSERT_GT(theirFirst, 0.0) << reference;
    std::vector<Side> sides = c.sides ? std::vector<Side>{Side::left, Side::right} : std::vector<Side>{Side::mono};
    for (Side side : sides) {
        auto o = tickLevels(ours, c.ticks, side), r = tickLevels(theirs, c.ticks, side);
        for (int t = from; t < c.ticks; ++t)
            EXPECT_NEAR(o[t] / ourFirst * 64, r[t] / theirFirst * 64, tolerance.level)
                << reference << ", tick " << t
                << (side == Side::left    ? ", left"
                    : side == Side::right ? ", right"
                                          : "");
    }
    auto o = tickPitches(ours, c.ticks), r = tickPitches(theirs, c.ticks);
    for (int t = from; t < c.ticks; ++t) {
        if (o[t] <= 0 || r[t] <= 0) continue;  // silent (the levels hold that)
        EXPECT_NEAR(1200 * std::log2(o[t] / r[t]), 0.0, tolerance.cents)
            << reference << ", tick " << t << ": ours " << o[t] << " Hz, theirs " << r[t] << " Hz";
    }
}

TEST_P(S3mReferencePlayers, EveryTickSoundsAsInTheReferences) {
    const PlayerCase& c = GetParam();
    bool wantOpenmpt = c.references & openmpt, wantXmp = c.references & xmp;
    if ((!wantOpenmpt || !haveOpenmpt()) && (!wantXmp || !haveXmp()))
        GTEST_SKIP() << "the reference players of this case (libopenmpt, libxmp) are not installed";
    Module m = c.module();
    uint64_t frames = static_cast<uint64_t>(c.ticks) * kTickFrames;
    auto ours = renderOurs(m, frames);
    if (wantOpenmpt && haveOpenmpt()) compareTicks("libopenmpt", ours, renderOpenmpt(m, frames), c, kOpenmpt, 0);
    if (wantXmp && haveXmp()) compareTicks("libxmp", ours, renderXmp(m, frames), c, kXmp, c.xmpFrom);
}

// A one-shot square wave ending in silence, long enough for 2.4 ticks of C-4.
Sample shortSample() { return oneShotSample(400); }

// A stereo sample: a square wave on the left, its inverse on the right.
Sample stereoSample() {
    Sample s = squareSample();
    for (uint8_t v : s.data) s.right.push_back(static_cast<uint8_t>(256 - v));
    return s;
}

INSTANTIATE_TEST_SUITE_P(
    Tremor, S3mReferencePlayers,
    testing::Values(
        // Off on its last tick; the next row gives the volume back. libxmp
        // plays x ticks on and y off, not x + 1 and y + 1: it is compared
        // from the next row on, and libopenmpt alone holds the count, which
        // runs on across rows, from each row's first tick.
        PlayerCase{"endsOffThenTheVolumeComesBack", effects({{0, 'I', 0x21}}, 4, 3), 12, both, false, 4},
        PlayerCase{"endsOffThenTheVolumeComesBackImpulse", effects({{0, 'I', 0x21}}, 4, 3, kImpulseTracker), 12, both,
                   false, 4},
        PlayerCase{"countsOnAcrossRows", effects({{0, 'I', 0x21}, {1, 'I', 0x21}, {2, 'I', 0x00}}, 4, 4), 16, openmpt},
        PlayerCase{"aRowWithoutItPausesTheCount", effects({{0, 'I', 0x21}, {2, 'I', 0x21}}, 4, 4), 16, openmpt},
        // I00 repeats the channel's last parameter, of any effect.
        PlayerCase{"zeroRepeatsTheSharedMemory", effects({{0, 'D', 0x21}, {1, 'I', 0x00}, {2, 'I', 0x00}}, 6, 3), 18,
                   openmpt},
        PlayerCase{"zeroWithNothingBefore", effects({{0, 'I', 0x00}, {1, 'I', 0x00}}, 6, 2), 12, openmpt}),
    [](const testing::TestParamInfo<PlayerCase>& c) { return std::string(c.param.name); });

INSTANTIATE_TEST_SUITE_P(
    FirstTick, S3mReferencePlayers,
    testing::Values(
        // The rows that continue a vibrato play it on their first tick, where
        // it stands, without moving it on.
        PlayerCase{"deepVibrato", effects({{0, 'H', 0x8F}, {1, 'H', 0x00}, {2, 'H', 0x00}}, 6, 3), 18},
        PlayerCase{"fineVibrato", effects({{0, 'U', 0x8F}, {1, 'U', 0x00}, {2, 'U', 0x00}}, 6, 3), 18},
        PlayerCase{"vibratoAndVolumeSlide", effects({{0, 'H', 0x8F}, {1, 'K', 0x01}, {2, 'K', 0x00}}, 6, 3), 18},
        PlayerCase{"vibratoUnderPatternDelay", changed(effects({{0, 'H', 0x4C}}, 4, 1), patternDelay(0, 2)), 12},
        PlayerCase{"vibratoImpulse", effects({{0, 'H', 0x8F}, {1, 'H', 0x00}}, 6, 2, kImpulseTracker), 12},
        // libopenmpt's tremolo is shallower than Scream Tracker's on these
        // modules; libxmp's depth is ours.
        PlayerCase{"tremolo", effects({{0, 'R', 0x8F}, {1, 'R', 0x00}, {2, 'R', 0x00}}, 6, 3), 18, xmp}),
    [](const testing::TestParamInfo<PlayerCase>& c) { return std::string(c.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Arpeggio, S3mReferencePlayers,
    testing::Values(
        // The turns count on through the repetitions: the repetition's first
        // tick plays the note 4 semitones up.
        PlayerCase{"throughPatternDelay", changed(effects({{0, 'J', 0x47}}, 4, 2), patternDelay(0, 1)), 12},
        PlayerCase{"throughTwoRepetitionsAtSpeed5", changed(effects({{0, 'J', 0x37}}, 5, 2), patternDelay(0, 2)), 20}),
    [](const testing::TestParamInfo<PlayerCase>& c) { return std::string(c.param.name); });

INSTANTIATE_TEST_SUITE_P(
    NoteBytes, S3mReferencePlayers,
    testing::Values(
        // 0x4C is C-5, 0x4F D#-5, 0x5F D#-6.
        PlayerCase{"semitonesPastB", effects({{1, 0, 0, 0x4C}, {2, 0, 0, 0x5F}, {3, 0, 0, 0x4F}}, 3, 4), 12},
        PlayerCase{"semitonesPastBImpulse", effects({{1, 0, 0, 0x4C}, {2, 0, 0, 0x5F}, {3, 0, 0, 0x4F}}, 3, 4,
                                                    kImpulseTracker),
                   12}),
    [](const testing::TestParamInfo<PlayerCase>& c) { return std::string(c.param.name); });

INSTANTIATE_TEST_SUITE_P(
    ScreamTrackerMemory, S3mReferencePlayers,
    testing::Values(
        // G and O write the shared memory that D00 reads.
        PlayerCase{"toneportamentoFeedsD00", effects({{1, 'G', 0x08}, {2, 'D', 0x00}}, 4, 3), 12},
        PlayerCase{"offsetFeedsD00", effects({{1, 'O', 0x08}, {2, 'D', 0x00}}, 4, 3), 12},
        // ...but G00 keeps its own speed.
        PlayerCase{"toneportamentoKeepsItsSpeed", effects({{1, 'G', 0x04, 0x50}, {2, 'D', 0x03}, {3, 'G', 0x00}}, 4, 4),
                   16},
        // H00 and U00 keep the vibrato's own speed and depth.
        PlayerCase{"fineVibratoAfterD", effects({{1, 'H', 0x48}, {2, 'D', 0xF3}, {3, 'U', 0x00}}, 6, 4), 24},
        PlayerCase{"vibratoAfterD", effects({{1, 'H', 0x48}, {2, 'D', 0xF3}, {3, 'H', 0x00}}, 6, 4), 24},
        // A vibrato's parameter feeds D00.
        PlayerCase{"vibratoFeedsD00", effects({{1, 'D', 0x01}, {2, 'H', 0x48}, {3, 'D', 0x00}}, 4, 4), 16}),
    [](const testing::TestParamInfo<PlayerCase>& c) { return std::string(c.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Retrigger, S3mReferencePlayers,
    testing::Values(
        // The sample ends in tick 2: the retriggers on its row and the next
        // bring nothing back.
        PlayerCase{"endedSampleStaysSilent", effects({{0, 'Q', 0x03}, {1, 'Q', 0x00}}, 6, 2, kScreamTracker,
                                                     shortSample()),
                   12},
        PlayerCase{"endedSampleStaysSilentAfterAFade",
                   effects({{0, 'Q', 0x71}, {4, 'Q', 0x02}, {5, 'Q', 0x02}}, 6, 6, kScreamTracker, oneShotSample(2500)),
                   36},
        // Under Scream Tracker 3's UltraSound driver a retrigger starts an
        // ended sample again (libxmp does not tell the drivers apart).
        PlayerCase{"endedSampleStartsAgainOnTheUltraSound",
                   changed(effects({{0, 'Q', 0x03}, {1, 'Q', 0x00}}, 6, 2, kScreamTracker, shortSample()),
                           [](Module& m) { m.sampleDriverWord = kUltraSoundSample; }),
                   12, openmpt}),
    [](const testing::TestParamInfo<PlayerCase>& c) { return std::string(c.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Waveforms, S3mReferencePlayers,
    testing::Values(
        // S34 and S44 ("no retrigger") still start the wave again on each note.
        PlayerCase{"vibratoS34",
                   effects({{0, 'S', 0x34}, {1, 'H', 0x88}, {2, 'H', 0x88, 0x40}, {3, 'H', 0x80, 0x40}}, 4, 4), 16},
        PlayerCase{"tremoloS44",
                   effects({{0, 'S', 0x44}, {1, 'R', 0x8F}, {2, 'R', 0x8F, 0x40}, {3, 'R', 0x80, 0x40}}, 4, 4), 16,
                   xmp}),
    [](const testing::TestParamInfo<PlayerCase>& c) { return std::string(c.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Limits, S3mReferencePlayers,
    testing::Values(
        // From C-5 toward C-7 the glide stops at period 452.
        PlayerCase{"amigaLimitsStopTonePortamento",
                   changed(effects({{1, 'G', 0x40, 0x70}, {2, 'G', 0x00}, {3, 'G', 0x00}, {4, 'G', 0x00}}, 6, 5,
                                   kScreamTracker, sineSample(), 0x50),
                           [](Module& m) { m.flags = kSongFlagAmigaLimits; }),
                   30}),
    [](const testing::TestParamInfo<PlayerCase>& c) { return std::string(c.param.name); });

// Channel 0 plays on the left of the pan table (position 2), channel 1 on
// the right (13), channel 2 (no entry) in the centre in a mono module.
std::function<Module()> panTableModule(uint8_t masterVolume, int channel) {
    return [=] {
        Module m = effectModule(kScreamTracker, sineSample(), 0x40, {}, 6, 1);
        m.channels = 3;
        m.masterVolume = masterVolume;
        m.panTable = {0x20 | 2, 0x20 | 13, 0x00};
        m.patterns[0].rows[0][0].channel = channel;
        return m;
    };
}

INSTANTIATE_TEST_SUITE_P(
    Panning, S3mReferencePlayers,
    testing::Values(
        // libxmp's pans differ from Scream Tracker's table by a few steps,
        // and it plays a mono module's channels without an entry at their
        // default sides; libopenmpt alone.
        PlayerCase{"monoKeepsThePanTableLeft", panTableModule(0x30, 0), 2, openmpt, true},
        PlayerCase{"monoKeepsThePanTableRight", panTableModule(0x30, 1), 2, openmpt, true},
        PlayerCase{"monoCentresAChannelWithoutAnEntry", panTableModule(0x30, 2), 2, openmpt, true},
        PlayerCase{"stereoPanTable", panTableModule(0xB0, 1), 2, openmpt, true}),
    [](const testing::TestParamInfo<PlayerCase>& c) { return std::string(c.param.name); });

INSTANTIATE_TEST_SUITE_P(
    ImpulseTrackerMemories, S3mReferencePlayers,
    testing::Values(
        // E and F share one memory: E00 repeats the extra fine slide.
        PlayerCase{"portamentoRepeatsItsOwn",
                   effects({{1, 'E', 0xE2}, {2, 'D', 0x02}, {3, 'E', 0x00}}, 4, 4, kImpulseTracker), 16},
        PlayerCase{"eAndFShareOne",
                   effects({{1, 'E', 0x08}, {2, 'D', 0x02}, {3, 'E', 0x00}, {4, 'F', 0x00}}, 4, 5, kImpulseTracker),
                   20},
        // D, K and L share one: D00 slides by D's own 2.
        PlayerCase{"volumeSlideRepeatsItsOwn",
                   effects({{1, 'D', 0x02}, {2, 'H', 0x48}, {3, 'D', 0x00}}, 4, 4, kImpulseTracker), 16},
        PlayerCase{"vibratoSlideHoldsTheVolume",
                   effects({{1, 'H', 0x48}, {2, 'J', 0x0F}, {3, 'K', 0x00}}, 4, 4, kImpulseTracker), 16},
        PlayerCase{"portamentoAfterArpeggioHolds", effects({{1, 'J', 0x37}, {2, 'E', 0x00}}, 4, 3, kImpulseTracker),
                   12},
        PlayerCase{"toneportamentoSlideTakesDsMemory",
                   effects({{1, 'D', 0x04}, {2, 'G', 0x10, 0x47}, {3, 'L', 0x00}}, 4, 4, kImpulseTracker), 16},
        // G keeps its own: F00 after G10 has nothing to repeat.
        PlayerCase{"toneportamentoKeepsItsOwn", effects({{1, 'G', 0x10, 0x47}, {2, 'F', 0x00}}, 4, 3, kImpulseTracker),
                   12}),
    [](const testing::TestParamInfo<PlayerCase>& c) { return std::string(c.param.name); });

INSTANTIATE_TEST_SUITE_P(
    StereoSamples, S3mReferencePlayers,
    testing::Values(
        // libopenmpt plays both channels of a stereo sample, libxmp the left
        // one, as we do.
        PlayerCase{"leftChannel", effects({}, 6, 1, kScreamTracker, stereoSample()), 6, xmp}),
    [](const testing::TestParamInfo<PlayerCase>& c) { return std::string(c.param.name); });

}  // namespace
