// Damaged and unusual modules in the converter: what it must refuse (with a
// message, before anything is made by a damaged length), and what it plays
// as far as it is there, with one warning line for each kind of damage.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sound/s3m_fixture.h"

using namespace s3mfix;

namespace {

// Where the converted image ends when walked as the song loader walks it.
size_t loaderWalk(const std::vector<uint8_t>& image) {
    size_t p = kSongHeaderSize + readWord(&image[kOrderCountOffset]);
    const size_t instruments = p;
    const int instrumentCount = readWord(&image[kInstrumentCountOffset]);
    p += kSongInstrumentSize * instrumentCount;
    for (int i = 0; i < readWord(&image[kPatternCountOffset]); ++i) {
        if (p + 2 > image.size()) return SIZE_MAX;
        p += readWord(&image[p]) + 2u;
    }
    const size_t used = p;
    p += instrumentCount;
    for (int j = 0; j < instrumentCount; ++j)
        if (used + j < image.size() && image[used + j] == 1)
            p += readWord(&image[instruments + kSongInstrumentSize * j + kSampleLength]);
    return p;
}

// One pattern whose row 0 holds `full` six-byte events and `short5` five-byte
// ones on channel 0: the converted rows take 6 full + 5 short5 + 64 bytes.
Module crowdedRow(int full, int short5) {
    Module m;
    m.samples.push_back(squareSample());
    auto& row = m.patterns[0].rows[0];
    for (int i = 0; i < full; ++i) row.push_back({0, 0x40, 1, 64, 'A', 6});
    for (int i = 0; i < short5; ++i) row.push_back({0, 0x40, 1, -1, 'A', 6});
    return m;
}

struct Converted {
    bool ok;
    std::vector<uint8_t> image;
    std::string error;
    std::vector<std::string> warnings;
};

Converted convert(const std::vector<uint8_t>& file) {
    Converted c;
    c.ok = convertS3mToImage(file.data(), file.size(), c.image, c.error, &c.warnings);
    return c;
}

size_t recordAt(const std::vector<uint8_t>& file, int instrument) {
    size_t orders = file[32] | file[33] << 8;
    size_t at = 96 + orders + 2 * static_cast<size_t>(instrument);
    return (file[at] | file[at + 1] << 8) * 16u;
}

size_t patternAt(const std::vector<uint8_t>& file, int pattern) {
    size_t orders = file[32] | file[33] << 8, instruments = file[34] | file[35] << 8;
    size_t at = 96 + orders + 2 * (instruments + static_cast<size_t>(pattern));
    return (file[at] | file[at + 1] << 8) * 16u;
}

// A module with two samples, both named in pattern 0, and two patterns.
Module twoOfEach() {
    Module m;
    m.samples = {squareSample(), squareSample(2000)};
    m.patterns.assign(2, Pattern{});
    for (int r = 0; r < 64; r += 4) {
        m.patterns[0].rows[r].push_back({0, 0x40, 1});
        m.patterns[0].rows[r].push_back({1, 0x40, 2});
        m.patterns[1].rows[r].push_back({0, 0x45, 2});
    }
    return m;
}

}  // namespace

TEST(S3mDamage, PatternRowsMustFitTheImagesSixteenBitLength) {
    // 6 x 10911 + 5 + 64 = 65535 bytes fit; one byte more does not.
    Converted fits = convert(writeS3m(crowdedRow(10911, 1)));
    ASSERT_TRUE(fits.ok) << fits.error;
    size_t firstPattern = kSongHeaderSize + 1 + kSongInstrumentSize;
    EXPECT_EQ(readWord(&fits.image[firstPattern]), 65535);
    EXPECT_EQ(loaderWalk(fits.image), fits.image.size());

    for (Module m : {crowdedRow(10912, 0), crowdedRow(30000, 0)}) {
        Converted over = convert(writeS3m(m));
        EXPECT_FALSE(over.ok);
        EXPECT_TRUE(over.image.empty());
        EXPECT_NE(over.error.find("pattern 0 is too long"), std::string::npos) << over.error;
        EXPECT_NE(over.error.find("65535"), std::string::npos) << over.error;
    }
}

TEST(S3mDamage, ModulesWithNothingToPlayAreRefused) {
    struct Case {
        std::vector<uint8_t> orders;
        int patterns;
        const char* message;
    };
    for (const Case& c : {Case{{0}, 0, "no patterns"}, Case{{}, 1, "names no pattern to play"},
                          Case{{255, 0}, 1, "names no pattern to play"},
                          Case{{254, 254, 255}, 1, "names no pattern to play"}}) {
        Module m;
        m.orders = c.orders;
        m.patterns.assign(c.patterns, Pattern{});
        Converted r = convert(writeS3m(m));
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.error.find(c.message), std::string::npos) << r.error;
    }
}

namespace {

struct DamageCase {
    const char* name;
    std::vector<uint8_t> orders;  // of the module before the damage
    void (*damage)(std::vector<uint8_t>& file);
    std::vector<std::string> expected;  // one warning line each, in order, by what it contains
    bool audible;                       // what is left still sounds
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

void noDamage(std::vector<uint8_t>&) {}

const DamageCase kDamage[] = {
    {"Whole", {0, 1}, noDamage, {}, true},
    {"CutInsideTheLastSample", {0, 1}, [](std::vector<uint8_t>& f) { f.resize(f.size() - 1500); },
     {"samples cut short (the file ends inside their data): 2"}, true},
    {"CutInsideAPattern", {0, 1}, [](std::vector<uint8_t>& f) { f.resize(patternAt(f, 1) + 20); },
     {"samples missing (their data lies past the end of the file): 1, 2",
      "patterns cut short (the rest of their rows play empty): 1 (the file ends in row 9)"},
     false},
    {"CutBeforeAPattern", {0, 1}, [](std::vector<uint8_t>& f) { f.resize(patternAt(f, 1)); },
     {"samples missing", "patterns missing (they lie past the end of the file; they play empty): 1"}, false},
    {"OrdersNameMissingPatterns", {0, 7, 254, 7, 9, 1, 255}, noDamage,
     {"the order list names patterns the module does not have (they play empty): 7, 9"}, true},
    {"MissingPatternsPastTheEndMarkAreNeverPlayed", {0, 1, 255, 9}, noDamage, {}, true},
    {"FmInstrumentNamedInAPattern", {0, 1},
     [](std::vector<uint8_t>& f) {
         size_t r = recordAt(f, 1);
         f[r] = 2;
         std::copy_n("organ", 5, f.begin() + static_cast<long>(r + 48));
     },
     {"FM (AdLib) instruments, which are not played: 2 \"organ\""}, true},
    {"PackedSample", {0, 1}, [](std::vector<uint8_t>& f) { f[recordAt(f, 0) + 30] = 1; },
     {"samples in a packed format, which is not read (they stay silent): 1"}, true},
};

class S3mDamageWarnings : public testing::TestWithParam<DamageCase> {};

}  // namespace

TEST_P(S3mDamageWarnings, PlayWhatIsThereAndNameWhatIsMissingOnce) {
    const DamageCase& c = GetParam();
    Module m = twoOfEach();
    m.orders = c.orders;
    std::vector<uint8_t> file = writeS3m(m);
    c.damage(file);
    Converted r = convert(file);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.warnings.size(), c.expected.size()) << testing::PrintToString(r.warnings);
    for (size_t i = 0; i < c.expected.size(); ++i) {
        EXPECT_NE(r.warnings[i].find(c.expected[i]), std::string::npos) << r.warnings[i];
        EXPECT_EQ(r.warnings[i].find('\n'), std::string::npos);
    }
    EXPECT_EQ(loaderWalk(r.image), r.image.size());

    Playback p(file);
    p.run(44100);
    int peak = 0;
    for (int16_t v : p.audio) peak = std::max(peak, std::abs(static_cast<int>(v)));
    if (c.audible) EXPECT_GT(peak, 1000);
    else EXPECT_EQ(peak, 0);
}

INSTANTIATE_TEST_SUITE_P(Modules, S3mDamageWarnings, testing::ValuesIn(kDamage),
                         [](const testing::TestParamInfo<DamageCase>& c) { return std::string(c.param.name); });

TEST(S3mDamage, UnnamedFmInstrumentsAreNoConcern) {
    Module m = twoOfEach();
    m.samples.push_back(squareSample());
    std::vector<uint8_t> file = writeS3m(m);
    file[recordAt(file, 2)] = 2;
    Converted r = convert(file);
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.warnings.empty()) << testing::PrintToString(r.warnings);
}
