// The S3M test modules played by our player and by libopenmpt: the rows must
// start on the same ticks and the sound must agree closely.
#ifdef HOLVANDRIK_HAVE_OPENMPT
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sound/s3m_fixture.h"
#include "support/openmpt_render.h"

namespace {

// Both renders are polled at this step, so every row start is known only to a multiple of 16
// frames; rowTicks rounds that error away.
constexpr uint32_t kPoll = 16;  // frames between position polls
// Ten minutes at 44100 Hz, which stops the render of a song that never reaches an end.
constexpr uint64_t kLimit = 44100ull * 600;

// One stretch of polls that all saw the same order and row; `frame` is that of the first of them.
struct PolledRow {
    int order, row;
    uint64_t frame;
    int tempo;  // while the row played
};

struct Render {
    std::vector<PolledRow> rows;
    std::vector<int16_t> audio;
    bool fmOnly = false;  // every instrument is an FM one
};

// Adds an entry only when the position differs from the last one, so a row that is repeated
// directly after itself stays one longer entry, on both sides alike. Later polls of the same row
// overwrite the tempo, which leaves the one in force at the row's end, after any tempo effect on
// it.
void noteRow(Render& r, int order, int row, uint64_t frame, int tempo) {
    if (r.rows.empty() || r.rows.back().order != order || r.rows.back().row != row)
        r.rows.push_back({order, row, frame, tempo});
    else
        r.rows.back().tempo = tempo;
}

// Written by the row listener while playerRender runs and read by renderOurs after each block.
int polledOrder = -1, polledRow = -1;

Render renderOurs(const std::vector<uint8_t>& file) {
    Render r;
    std::vector<uint8_t> image;
    std::string error;
    EXPECT_TRUE(convertS3mToImage(file.data(), file.size(), image, error)) << error;
    int instruments = readWord(&image[kInstrumentCountOffset]);
    // Starts true only if there are instruments at all, and the first one of another kind clears
    // it: a module without instruments does not count as FM only.
    r.fmOnly = instruments > 0;
    for (int i = 0; i < instruments; ++i) {
        // The instrument records follow the header and the order list, which takes one byte an
        // order.
        size_t record = kSongHeaderSize + readWord(&image[kOrderCountOffset]) +
                        static_cast<size_t>(i) * kSongInstrumentSize;
        if (image[record] != kSongInstrumentFm) r.fmOnly = false;
    }
    SongImage* song = loadSong(image.data(), songPlayer());
    // Forgets the position the previous render ended on, which would otherwise pass for this
    // song's first row.
    polledOrder = polledRow = -1;
    playerSetRowListener([](uint64_t, int order, int row) {
        polledOrder = order;
        polledRow = row;
    });
    playerSetLoopAtEnd(false);
    EXPECT_TRUE(playerStart(song, 0));
    int16_t buffer[2 * kPoll];
    uint64_t frame = 0;
    while (!playerEnded() && frame < kLimit) {
        playerRender(buffer, kPoll);
        // The position is read after the block but stamped with the block's first frame, so a row
        // that begins inside the block is dated up to 15 frames early.
        noteRow(r, polledOrder, polledRow, frame, playerTempo());
        r.audio.insert(r.audio.end(), buffer, buffer + 2 * kPoll);
        frame += kPoll;
    }
    playerStop();
    playerSetRowListener(nullptr);
    unloadSong(song);
    return r;
}

Render renderReference(const std::vector<uint8_t>& file) {
    Render r;
    r.audio = renderWithOpenmpt(file, kLimit, kPoll,
                                [&](const ReferencePosition& at) { noteRow(r, at.order, at.row, at.frame, at.tempo); });
    // At the end libopenmpt reports the position it would go on to.
    if (!r.rows.empty()) r.rows.pop_back();
    return r;
}

// Length of row i in ticks, taken from the start of the next row, so i + 1 must be a valid index.
// A tick lasts 2.5 / tempo seconds, or 110250 / tempo frames: 882 at tempo 125. Six such ticks are
// 5292 frames, polled as 5280 or 5296, which give 5.99 or 6.00 and round to 6.
int rowTicks(const std::vector<PolledRow>& rows, size_t i) {
    double frames = static_cast<double>(rows[i + 1].frame - rows[i].frame);
    return static_cast<int>(std::lround(frames * rows[i].tempo / 110250.0));
}

// Forward transform in place, unscaled; the size must be a power of two.
void fft(std::vector<std::complex<double>>& a) {
    size_t n = a.size();
    // Puts the elements in bit-reversed order. j follows i with its bits mirrored, by a carry that
    // runs from the top bit down: for n = 8, i = 1, 2, 3 gives j = 4, 2, 6. Swapping only when i <
    // j keeps a pair from being swapped back.
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    // Joins neighbouring transforms of len / 2 into one of len, with w stepping through the roots
    // of unity.
    for (size_t len = 2; len <= n; len <<= 1) {
        double angle = -2 * M_PI / static_cast<double>(len);
        std::complex<double> step(std::cos(angle), std::sin(angle));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> w(1);
            for (size_t j = 0; j < len / 2; ++j) {
                auto u = a[i + j], v = a[i + j + len / 2] * w;
                a[i + j] = u + v;
                a[i + j + len / 2] = u - v;
                w *= step;
            }
        }
    }
}

struct SoundAgreement {
    double spectrum;  // loudness-weighted cosine similarity of the windows' spectra
    double envelope;  // correlation of the windows' loudness
    double oursLevel, referenceLevel;
};

// Compares the length both have in common, in whole windows; a shorter rest is dropped. There must
// be at least one window, as the means divide by their number.
SoundAgreement compareSound(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
    constexpr size_t kWindow = 2048;
    size_t frames = std::min(a.size(), b.size()) / 2;
    double weighted = 0, weights = 0;
    std::vector<double> ea, eb;
    for (size_t s = 0; s + kWindow <= frames; s += kWindow) {
        std::vector<std::complex<double>> fa(kWindow), fb(kWindow);
        double ra = 0, rb = 0;
        for (size_t i = 0; i < kWindow; ++i) {
            double hann = 0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / kWindow);
            // Left and right are summed, so a difference in panning alone hardly shows here.
            double x = (a[2 * (s + i)] + a[2 * (s + i) + 1]) * hann;
            double y = (b[2 * (s + i)] + b[2 * (s + i) + 1]) * hann;
            fa[i] = x;
            fb[i] = y;
            ra += x * x;
            rb += y * y;
        }
        ea.push_back(std::sqrt(ra / kWindow));
        eb.push_back(std::sqrt(rb / kWindow));
        fft(fa);
        fft(fb);
        double dot = 0, na = 0, nb = 0;
        // Leaves out the constant offset in bin 0 and the upper half, which mirrors the lower one
        // for real input.
        for (size_t k = 1; k < kWindow / 2; ++k) {
            double x = std::abs(fa[k]), y = std::abs(fb[k]);
            dot += x * y;
            na += x * x;
            nb += y * y;
        }
        // The cosine ignores overall level, and the reference's loudness is the weight. A window
        // where only we are silent adds weight but no similarity and pulls the result down; one
        // where only the reference is silent weighs nothing and shows in the envelope alone.
        if (na > 0 && nb > 0) weighted += std::sqrt(rb) * dot / std::sqrt(na * nb);
        weights += std::sqrt(rb);
    }
    double ma = 0, mb = 0;
    for (size_t i = 0; i < ea.size(); ++i) {
        ma += ea[i];
        mb += eb[i];
    }
    ma /= static_cast<double>(ea.size());
    mb /= static_cast<double>(eb.size());
    // Pearson correlation, in which a constant gain cancels out: levels 1, 2, 3 against 2, 4, 6
    // give 4 / sqrt(2 * 8) = 1. A side of constant loudness has no variance and counts as 1.0.
    double c = 0, va = 0, vb = 0;
    for (size_t i = 0; i < ea.size(); ++i) {
        c += (ea[i] - ma) * (eb[i] - mb);
        va += (ea[i] - ma) * (ea[i] - ma);
        vb += (eb[i] - mb) * (eb[i] - mb);
    }
    return {weights > 0 ? weighted / weights : 1.0, va > 0 && vb > 0 ? c / std::sqrt(va * vb) : 1.0, ma, mb};
}

// A file that cannot be opened comes back empty, which the tests assert against.
std::vector<uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

const std::filesystem::path kModules = std::filesystem::path(HOLVANDRIK_SHARED_DIR) / "s3m-tests";

// Without the directory the list is empty and the suite has no cases.
std::vector<std::string> moduleNames() {
    std::vector<std::string> names;
    if (std::filesystem::is_directory(kModules))
        for (const auto& e : std::filesystem::directory_iterator(kModules))
            if (e.path().extension() == ".s3m") {
                names.push_back(e.path().stem().string());
            }
    // Directory order is unspecified; sorting keeps the order of the tests stable.
    std::sort(names.begin(), names.end());
    return names;
}

class S3mReference : public testing::TestWithParam<std::string> {};

TEST_P(S3mReference, RowsStartOnTheSameTicksAndTheSoundAgrees) {
    std::vector<uint8_t> file = readFile(kModules / (GetParam() + ".s3m"));
    ASSERT_FALSE(file.empty());
    Render ours = renderOurs(file);
    Render reference = renderReference(file);

    // Equal counts come first because the loop indexes both lists by ours.
    ASSERT_EQ(ours.rows.size(), reference.rows.size());
    for (size_t i = 0; i < ours.rows.size(); ++i) {
        ASSERT_EQ(ours.rows[i].order, reference.rows[i].order) << "row start " << i;
        ASSERT_EQ(ours.rows[i].row, reference.rows[i].row) << "row start " << i;
        // The last row has no following start to measure it by, so only its position is compared.
        if (i + 1 < ours.rows.size()) {
            ASSERT_EQ(rowTicks(ours.rows, i), rowTicks(reference.rows, i)) << "row start " << i;
        }
    }

    if (ours.fmOnly) {
        // We play no FM instruments: those notes stay silent.
        for (int16_t v : ours.audio) ASSERT_EQ(v, 0);
        return;
    }
    SoundAgreement a = compareSound(ours.audio, reference.audio);
    // Two silent renders would score 1.0 in both measures below; this is what fails them.
    EXPECT_GT(a.oursLevel, 0.0);
    // PatternDelays holds a sample of 239900 frames, which the song image
    // can only keep at a quarter of its rate.
    bool reduced = GetParam() == "PatternDelays";
    EXPECT_GE(a.spectrum, reduced ? 0.85 : 0.95);
    EXPECT_GE(a.envelope, reduced ? 0.7 : 0.93);
}

INSTANTIATE_TEST_SUITE_P(Modules, S3mReference, testing::ValuesIn(moduleNames()),
                         [](const testing::TestParamInfo<std::string>& p) {
                             std::string n = p.param;
                             // GoogleTest takes only letters, digits and underscores in these
                             // names. They must also stay distinct: "a-b" and "a b" would both
                             // become "a_b".
                             for (char& c : n)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });
// Without this GoogleTest reports a failure when no module was found.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(S3mReference);

TEST(S3mReferenceSoundtrack, EveryRowOfTheSongStartsOnTheSameTickAndSoundsAlike) {
    std::vector<uint8_t> file = readFile(std::filesystem::path(HOLVANDRIK_SOURCE_DIR) / "assets" / "song.s3m");
    ASSERT_FALSE(file.empty());
    Render ours = renderOurs(file);
    Render reference = renderReference(file);
    // Holds the song's length by itself, as equal counts would also pass if both renders broke off
    // early.
    ASSERT_GT(ours.rows.size(), 1900u);
    ASSERT_EQ(ours.rows.size(), reference.rows.size());
    for (size_t i = 0; i + 1 < ours.rows.size(); ++i) {
        ASSERT_EQ(ours.rows[i].order, reference.rows[i].order) << i;
        ASSERT_EQ(ours.rows[i].row, reference.rows[i].row) << i;
        ASSERT_EQ(rowTicks(ours.rows, i), rowTicks(reference.rows, i)) << i;
    }
    SoundAgreement a = compareSound(ours.audio, reference.audio);
    EXPECT_GE(a.spectrum, 0.97);
    EXPECT_GE(a.envelope, 0.97);
}

}  // namespace
#endif
