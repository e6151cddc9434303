// Broken modules for the converter and the player: random mutations of real
// and made-up modules either convert and play, or are rejected with a
// message. Built with the address sanitizer, this finds any read outside the
// file, the image or a sample.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "sound/s3m_fixture.h"

using namespace s3mfix;

namespace {

// A linear congruential generator whose whole state is one 32-bit word, so a given starting value
// gives the same mutations on each run.
struct Random {
    uint32_t state;
    uint32_t next() {
        state = state * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after short cycles, so they are dropped; the
        // result has 24 bits.
        return state >> 8;
    }
    // Yields 0 to n - 1; n = 0 gives 0 instead of dividing by zero, and leaves the state as it
    // was.
    uint32_t below(uint32_t n) { return n ? next() % n : 0; }
};

std::vector<std::vector<uint8_t>> seedModules() {
    std::vector<std::vector<uint8_t>> seeds;
    Module m;
    m.samples.push_back(squareSample());
    m.samples.push_back(squareSample(300));
    m.patterns.assign(2, Pattern{});
    // 254 is the marker the player skips and 255 ends the song, so both special orders are among
    // the bytes to mutate.
    m.orders = {0, 1, 254, 0, 255};
    const char commands[] = "ABCDEFGHIJKLOQRSTUVX";
    for (int r = 0; r < 64; ++r)
        for (int c = 0; c < 4; ++c)
            m.patterns[r % 2].rows[r].push_back({c, static_cast<uint8_t>(0x30 + r % 12),
                                                 static_cast<uint8_t>(1 + c % 2), r % 65, commands[(r + c) % 20],
                                                 static_cast<uint8_t>(r * 37 + c)});
    seeds.push_back(writeS3m(m));
    const auto dir = std::filesystem::path(HOLVANDRIK_SHARED_DIR) / "s3m-tests";
    for (const char* name : {"ParamMemory", "PatternDelaysRetrig", "VibratoTypeChange", "weirdloop", "NOP"}) {
        std::ifstream in(dir / (std::string(name) + ".s3m"), std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A file that can't be read leaves no bytes and is skipped; the made-up module is a seed
        // in any case.
        if (!bytes.empty()) seeds.push_back(bytes);
    }
    return seeds;
}

void mutate(std::vector<uint8_t>& f, Random& rng) {
    int count = 1 + static_cast<int>(rng.below(8));
    // Cutting short can leave no bytes at all, and the other cases index into f, so the loop stops
    // there.
    for (int i = 0; i < count && !f.empty(); ++i) {
        switch (rng.below(6)) {
        case 0:  // any byte
            f[rng.below(static_cast<uint32_t>(f.size()))] = static_cast<uint8_t>(rng.next());
            break;
        case 1:  // a header count, flag or setting
            // Touches offsets 32 to 95, the part of the 96-byte header after the title and type
            // fields.
            if (f.size() > 96) f[32 + rng.below(64)] = static_cast<uint8_t>(rng.next());
            break;
        case 2:  // a pointer or length word far away
            if (f.size() > 2) {
                // Drawn below size - 1 so that the second byte, at + 1, is still inside the file.
                size_t at = rng.below(static_cast<uint32_t>(f.size() - 1));
                f[at] = 0xFF;
                f[at + 1] = static_cast<uint8_t>(rng.next());
            }
            break;
        case 3:  // cut short
            f.resize(rng.below(static_cast<uint32_t>(f.size())));
            break;
        case 4:  // a packed-row byte with every field
            f[rng.below(static_cast<uint32_t>(f.size()))] = static_cast<uint8_t>(0xE0 | rng.below(32));
            break;
        default:  // an effect with an extreme parameter
            if (f.size() > 1) {
                size_t at = rng.below(static_cast<uint32_t>(f.size() - 1));
                // 1 to 26 are the commands A to Z as the file stores them.
                f[at] = static_cast<uint8_t>(1 + rng.below(26));
                f[at + 1] = rng.below(2) ? 0xFF : 0x00;
            }
            break;
        }
    }
}

}  // namespace

TEST(S3mFuzz, BrokenModulesConvertAndPlayOrAreRejected) {
    std::vector<std::vector<uint8_t>> seeds = seedModules();
    ASSERT_FALSE(seeds.empty());
    // The fixed start makes a failing iteration come back under the same i.
    Random rng{12345};
    int accepted = 0, rejected = 0;
    std::vector<int16_t> out(2 * 4096);
    for (int i = 0; i < 1500; ++i) {
        std::vector<uint8_t> file = seeds[i % seeds.size()];
        mutate(file, rng);
        std::vector<uint8_t> image;
        std::string error;
        if (!convertS3mToImage(file.data(), file.size(), image, error)) {
            EXPECT_FALSE(error.empty());
            // A rejection has to be a message of a single line.
            EXPECT_EQ(error.find('\n'), std::string::npos);
            ++rejected;
            continue;
        }
        ++accepted;
        SongImage* song = loadSong(image.data(), songPlayer());
        playerSetLoopAtEnd(i % 2 == 0);
        ASSERT_TRUE(playerStart(song, 0));
        // At most 8 blocks of 4096 stereo frames, 32768 in all, which bounds the time spent on
        // modules that loop.
        for (int block = 0; block < 8 && !playerEnded(); ++block) playerRender(out.data(), 4096);
        playerStop();
        unloadSong(song);
    }
    // Both outcomes must occur often enough; a converter that turned everything down would
    // otherwise pass without the player ever running.
    EXPECT_GT(accepted, 100);
    EXPECT_GT(rejected, 10);
}
