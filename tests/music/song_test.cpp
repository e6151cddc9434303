// The song loader on a hand-made image whose offsets are known, its failures,
// release while the song plays, and the timing of the stored song.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "music/song.h"
#include "platform/endian.h"
#include "sound/mixer.h"
#include "sound/playerrefs.h"
#include "sound/s3mplayer.h"
#include "sound/sound.h"

namespace {


// An image of 2 orders, 3 instruments and 2 patterns:
//   105 order list, 107 instruments (3 x 64), 299 pattern 0 (length 3),
//   304 pattern 1 (length 1), 307 instrumentUsed, 310 the one stored sample.
// Instrument 0 is stored (5, 3, 253); instrument 1 is flagged 2 with length
// 4; instrument 2 is flagged 1 with length 0.
constexpr size_t kInstruments = 107, kPattern0 = 299, kPattern1 = 304, kUsed = 307, kSample = 310;
constexpr uint8_t kStale[4] = {0xDE, 0xAD, 0xBE, 0xEF};

std::vector<uint8_t> walkImage() {
    std::vector<uint8_t> b(313, 0);
    std::memcpy(b.data(), "SCRM", 4);
    writeWord(&b[42], 2);
    writeWord(&b[44], 3);
    writeWord(&b[46], 2);
    writeWord(&b[48], 1);
    b[53] = 5;
    b[54] = 125;
    b[105] = 0;
    b[106] = 1;
    auto instrument = [&](int i) { return kInstruments + 64 * static_cast<size_t>(i); };
    writeWord(&b[instrument(0) + 49], 3);
    b[instrument(0) + 56] = 64;
    writeWord(&b[instrument(0) + 57], 8363);
    writeWord(&b[instrument(1) + 49], 4);
    writeWord(&b[instrument(2) + 49], 0);
    for (int i = 1; i < 3; ++i) {
        std::memcpy(&b[instrument(i) + 45], kStale, 4);
        writeWord(&b[instrument(i) + 62], 0x7777);
    }
    writeWord(&b[kPattern0], 3);
    writeWord(&b[kPattern1], 1);
    b[kUsed] = 1;
    b[kUsed + 1] = 2;
    b[kUsed + 2] = 1;
    b[kSample] = 5;
    b[kSample + 1] = 3;
    b[kSample + 2] = 253;
    return b;
}

}  // namespace

TEST(SongLoader, WalksTheImageFillsTheReferencesAndDecodesInPlace) {
    std::vector<uint8_t> b = walkImage();
    uint8_t* image = b.data();
    uint32_t samplesBefore = mixerSampleCount();
    ASSERT_EQ(loadSong(image, songPlayer()), image);

    EXPECT_EQ(loadReference(image + kSongPlayerSlot), songPlayer());
    EXPECT_EQ(loadReference(image + kOrderListSlot), image + 105);
    EXPECT_EQ(loadReference(image + kInstrumentsSlot), image + kInstruments);
    EXPECT_EQ(loadReference(image + kInstrumentUsedSlot), image + kUsed);
    auto* table = static_cast<uint8_t*>(loadReference(image + kPatternTableSlot));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(loadReference(table), image + kPattern0);
    EXPECT_EQ(loadReference(table + 4), image + kPattern1);

    // 5, 3, 253 decode to 5, 8, 5.
    EXPECT_EQ(b[kSample], 5);
    EXPECT_EQ(b[kSample + 1], 8);
    EXPECT_EQ(b[kSample + 2], 5);
    uint8_t* first = image + kInstruments;
    EXPECT_EQ(loadReference(first + 45), image + kSample);
    uint16_t handle = readWord(first + 62);
    ASSERT_NE(handle, 0);
    const MixerSample* s = mixerSample(handle);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->data, image + kSample);  // used where it lies, not copied
    EXPECT_EQ(s->length, 3u);
    EXPECT_EQ(mixerSampleCount(), samplesBefore + 1);

    // Flagged 2, and flagged 1 with length 0: stale reference, no handle, no bytes.
    for (int i = 1; i < 3; ++i) {
        uint8_t* record = image + kInstruments + 64 * i;
        EXPECT_EQ(std::memcmp(record + 45, kStale, 4), 0) << i;
        EXPECT_EQ(readWord(record + 62), 0) << i;
    }

    unloadSong(image);
    EXPECT_EQ(mixerSample(handle), nullptr);
    EXPECT_EQ(readWord(first + 62), handle);  // not reset
    EXPECT_EQ(mixerSampleCount(), samplesBefore);
}

TEST(SongLoader, ReleasingTheSongWhileItPlaysStopsEveryRead) {
    std::vector<uint8_t> b = walkImage();
    // Row 0 of pattern 0 plays instrument 1 on channel 0: C-4, then the row ends.
    b[kPattern0 + 2] = 0x20;
    b[kPattern0 + 3] = 0x40;
    b[kPattern0 + 4] = 1;
    // The pattern's 3 bytes hold just this event; the player reads no further.
    b[kInstruments + 55] = 1;  // the sample loops over its 3 bytes
    writeWord(&b[kInstruments + 53], 3);
    SongImage* song = loadSong(b.data(), songPlayer());
    ASSERT_TRUE(playerStart(song, 0));
    std::vector<int16_t> out(2 * 4096);
    playerRender(out.data(), 100);
    EXPECT_TRUE(mixerVoiceActive(0));
    unloadSong(song);
    EXPECT_FALSE(mixerVoiceActive(0));
    playerRender(out.data(), 4096);  // rows go on, empty
    for (int16_t v : std::vector<int16_t>(out.begin() + 2 * 2048, out.end())) ASSERT_EQ(v, 0);
    playerStop();
}

using SongLoaderDeath = testing::Test;

TEST(SongLoaderDeath, FailuresEndTheProgramWithTheLibraryMessage) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::vector<uint8_t> b = walkImage();
    writeWord(&b[46], 0);  // no patterns: a request for 0 bytes
    EXPECT_EXIT(loadSong(b.data(), songPlayer()), testing::ExitedWithCode(1),
                "^MIDAS Error: Invalid conventional memory block\n$");
    EXPECT_EXIT(sndFree(nullptr), testing::ExitedWithCode(1), "^MIDAS Error: Invalid conventional memory block\n$");
    EXPECT_EXIT(
        {
            static uint8_t byte = 128;
            uint16_t handle = 0;
            for (int i = 0; i < 1000; ++i) deviceAddSample(&byte, kSample8Bit, 1, 0, 0, 64, 0, 0, &handle);
        },
        testing::ExitedWithCode(1), "^MIDAS Error: Out of instrument handles\n$");
    EXPECT_EXIT(deviceRemoveSample(0), testing::ExitedWithCode(1), "^MIDAS Error: Invalid instrument handle\n$");
}

TEST(SongLoader, HandlesAreNeverZeroAndAreReused) {
    static uint8_t bytes[4] = {128, 128, 128, 128};
    uint16_t a = 0, c = 0, d = 0;
    deviceAddSample(bytes, kSample8Bit, 4, 0, 4, 64, 1, 0, &a);
    deviceAddSample(bytes, kSample8Bit, 4, 0, 0, 64, 0, 1, &c);
    EXPECT_NE(a, 0);
    EXPECT_NE(c, 0);
    EXPECT_NE(a, c);
    EXPECT_NE(mixerSample(c)->data, bytes);  // copy flag set: the device keeps its own bytes
    deviceRemoveSample(a);
    deviceAddSample(bytes, kSample8Bit, 4, 0, 0, 64, 0, 0, &d);
    EXPECT_EQ(d, a);
    deviceRemoveSample(c);
    deviceRemoveSample(d);
}

namespace {

// The stored song, loaded from a copy of the program's block.
struct StoredSong {
    std::vector<uint8_t> bytes{songImageData, songImageData + songImageData_size};
    SongImage* song = loadSong(bytes.data(), songPlayer());
    ~StoredSong() {
        playerStop();
        unloadSong(song);
    }
};

}  // namespace

TEST(StoredSong, HasTheLayoutTheShowRestsOn) {
    StoredSong s;
    const uint8_t* b = s.bytes.data();
    EXPECT_EQ(std::memcmp(b, "SCRM", 4), 0);
    EXPECT_EQ(readWord(b + kOrderCountOffset), 29);
    EXPECT_EQ(readWord(b + kChannelCountOffset), 14);
    EXPECT_EQ(b[53], 5);
    EXPECT_EQ(b[54], 125);
    // The walk ends exactly at the end of the block.
    int orders = readWord(b + kOrderCountOffset), instruments = readWord(b + kInstrumentCountOffset);
    int patterns = readWord(b + kPatternCountOffset);
    size_t p = kSongHeaderSize + orders + kSongInstrumentSize * instruments;
    for (int i = 0; i < patterns; ++i) p += readWord(b + p) + 2u;
    const uint8_t* used = b + p;
    p += instruments;
    for (int j = 0; j < instruments; ++j) {
        const uint8_t* record = b + kSongHeaderSize + orders + kSongInstrumentSize * j;
        if (used[j] == 1) {
            p += readWord(record + 49);
            EXPECT_NE(readWord(record + 62), 0);
        }
    }
    EXPECT_EQ(p, s.bytes.size());
}

TEST(StoredSong, TimingOfTheOrdersAndTheEnd) {
    StoredSong s;
    static std::vector<std::pair<uint64_t, int>> starts;  // frame, order * 64 + row
    starts.clear();
    playerSetRowListener([](uint64_t frame, int order, int row) { starts.push_back({frame, order * 64 + row}); });
    playerSetLoopAtEnd(true);
    ASSERT_TRUE(playerStart(s.song, 0));
    std::vector<int16_t> out(2 * 8192);
    // Order 25 begins after 4 + 24 x 64 rows of 5 ticks.
    uint64_t order25 = (4 + 24 * 64) * 5 * 882ull;
    uint64_t showEnd = order25 + 2048 * 44100ull / 70;
    while (playerFramesRendered() < showEnd + 44100) playerRender(out.data(), 8192);
    playerSetRowListener(nullptr);

    ASSERT_GT(starts.size(), 5u);
    for (int r = 0; r < 4; ++r) EXPECT_EQ(starts[r], (std::pair<uint64_t, int>{r * 4410ull, r}));
    EXPECT_EQ(starts[4], (std::pair<uint64_t, int>{4 * 4410ull, 64}));
    auto at = [&](uint64_t frame) {
        int position = -1;
        for (auto& [f, p] : starts)
            if (f <= frame) position = p;
        return position;
    };
    EXPECT_EQ(at(order25), 25 * 64);
    EXPECT_EQ(at(order25 - 1), 24 * 64 + 63);
    int end = at(showEnd);
    EXPECT_EQ(end / 64, 28);  // the show ends inside the last order's long loop
    EXPECT_GE(end % 64, 55);
}
