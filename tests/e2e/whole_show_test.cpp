// The whole show on the virtual clock, recorded twice: the raw record and the
// sound must come out the same, and the record must follow the show's rules
// frame by frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "e2e/show_run.h"
#include "platform/clock.h"
#include "platform/endian.h"
#include "show/scenes.h"
#include "support/hvraw.h"

namespace {

struct WavInfo {
    bool riff = false;
    uint16_t format = 0;
    uint16_t channels = 0;
    uint32_t rate = 0;
    uint32_t byteRate = 0;
    uint16_t blockAlign = 0;
    uint16_t bits = 0;
    uint64_t dataBytes = 0;
    uint64_t fileBytes = 0;
    uint64_t firstSoundFrame = 0;  // the first sample frame that is not silent
    int peak = 0;                  // the largest sample magnitude
};

WavInfo readWavInfo(const std::string& path) {
    WavInfo info;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return info;
    uint8_t head[12];
    if (std::fread(head, 1, 12, file) == 12 && std::memcmp(head, "RIFF", 4) == 0 &&
        std::memcmp(head + 8, "WAVE", 4) == 0) {
        info.riff = true;
        uint8_t chunk[8];
        while (std::fread(chunk, 1, 8, file) == 8) {
            const uint32_t size = readDword(chunk + 4);
            if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16) {
                uint8_t fmt[16];
                if (std::fread(fmt, 1, 16, file) != 16) break;
                info.format = readWord(fmt);
                info.channels = readWord(fmt + 2);
                info.rate = readDword(fmt + 4);
                info.byteRate = readDword(fmt + 8);
                info.blockAlign = readWord(fmt + 12);
                info.bits = readWord(fmt + 14);
                std::fseek(file, static_cast<long>(size - 16 + (size & 1)), SEEK_CUR);
            } else if (std::memcmp(chunk, "data", 4) == 0) {
                info.dataBytes = size;
                static int16_t samples[1 << 16];
                uint64_t frame = 0;
                bool heard = false;
                size_t got;
                while ((got = std::fread(samples, 4, sizeof samples / 4, file)) > 0) {
                    for (size_t i = 0; i < got * 2; ++i) {
                        const int magnitude = samples[i] < 0 ? -samples[i] : samples[i];
                        if (magnitude > info.peak) info.peak = magnitude;
                        if (magnitude != 0 && !heard) {
                            heard = true;
                            info.firstSoundFrame = frame + i / 2;
                        }
                    }
                    frame += got;
                }
                break;
            } else {
                std::fseek(file, static_cast<long>(size + (size & 1)), SEEK_CUR);
            }
        }
    }
    std::fseek(file, 0, SEEK_END);
    info.fileBytes = static_cast<uint64_t>(std::ftell(file));
    std::fclose(file);
    return info;
}

// Two recorded runs of the whole show; the first is also read frame by frame.
struct Runs {
    int status[2] = {-1, -1};
    FileHash record[2];
    FileHash sound[2];
    WavInfo wav;
    RawRecordHeader header{};
    bool readable = false;
    bool truncated = false;
    std::vector<RecordedInputs> frames;
    std::vector<std::array<uint8_t, 768>> colours;
};
Runs* runs = nullptr;  // the runs of the test in progress

// Records the whole show twice; the first run is also read frame by frame.
void recordTwice() {
    for (int run = 0; run < 2; ++run) {
        const std::string record = tempPath("whole-" + std::to_string(run) + ".hvraw");
        const std::string sound = tempPath("whole-" + std::to_string(run) + ".wav");
        runs->status[run] = runShow({"--record", record, "--record", sound});
        runs->record[run] = hashFile(record);
        runs->sound[run] = hashFile(sound);
        if (run == 0) {
            runs->wav = readWavInfo(sound);
            RawRecordReader reader(record);
            runs->readable = reader.ok();
            runs->header = reader.header();
            static RawFrame frame;
            while (reader.ok() && reader.next(frame)) {
                runs->frames.push_back(frame);
                std::array<uint8_t, 768> table;
                std::memcpy(table.data(), frame.palette, 768);
                runs->colours.push_back(table);
            }
            runs->truncated = reader.truncated();
        }
        std::filesystem::remove(record);
        std::filesystem::remove(sound);
    }
}

const std::vector<RecordedInputs>& frames() { return runs->frames; }
// The first fade-out frame: the start-up screen and the scene frames come before it.
size_t firstFadeOut() { return frames().size() - 64; }

void checkTwoRunsWriteTheSameRecordAndTheSameSound() {
    EXPECT_EQ(runs->status[1], 0);
    ASSERT_TRUE(runs->record[0].ok && runs->record[1].ok);
    ASSERT_TRUE(runs->sound[0].ok && runs->sound[1].ok);
    EXPECT_EQ(runs->record[0].size, 16 + runs->frames.size() * kRawFrameSize);
    EXPECT_FALSE(runs->truncated);
    EXPECT_EQ(runs->record[0].size, runs->record[1].size);
    EXPECT_EQ(runs->record[0].hash, runs->record[1].hash);
    EXPECT_EQ(runs->sound[0].size, runs->sound[1].size);
    EXPECT_EQ(runs->sound[0].hash, runs->sound[1].hash);
}

void checkSoundIsCdStereoAndLastsAsLongAsTheShow() {
    const WavInfo& wav = runs->wav;
    ASSERT_TRUE(wav.riff);
    EXPECT_EQ(wav.format, 1);
    EXPECT_EQ(wav.channels, 2);
    EXPECT_EQ(wav.rate, 44100u);
    EXPECT_EQ(wav.bits, 16);
    EXPECT_EQ(wav.blockAlign, 4);
    EXPECT_EQ(wav.byteRate, 44100u * 4);
    ASSERT_GT(wav.dataBytes, 0u);
    EXPECT_LE(wav.dataBytes + 44, wav.fileBytes);
    EXPECT_EQ(wav.dataBytes % 4, 0u);
    // The sound runs from the start: 200 refreshes of calibration under the
    // start-up screen, the song's first order (four short rows), then every
    // refresh of the show up to the last fade-out frame.
    const uint64_t sampleFrames = wav.dataBytes / 4;
    const uint64_t showRefreshes = 200 + frames().back().retraceTicks;
    EXPECT_GT(sampleFrames, refreshTime(showRefreshes));
    EXPECT_LE(sampleFrames, refreshTime(showRefreshes) + kOutputRate);
    // No music plays while the refresh rate is measured; then the song sounds.
    EXPECT_GE(wav.firstSoundFrame, refreshTime(200));
    EXPECT_GT(wav.peak, 8000);
}

void checkStartupScreenThenOneSceneFramePerTickThen64FadeOutFrames() {
    const RecordedInputs& startup = frames()[0];
    EXPECT_EQ(std::memcmp(runs->header.magic, "HVRAW001", 8), 0);
    EXPECT_EQ(runs->header.flags, 0u);
    EXPECT_EQ(runs->header.reserved, 0u);
    EXPECT_EQ(startup.kind, 0);
    EXPECT_EQ(startup.scene, 0);
    EXPECT_EQ(startup.frameCounter, 0);
    EXPECT_EQ(startup.songPos, 0);
    EXPECT_EQ(startup.songRow, 0);
    EXPECT_EQ(startup.sceneTime, 0);
    int faults = 0;
    for (size_t n = 0; n < frames().size() && faults < 10; ++n) {
        const RecordedInputs& f = frames()[n];
        const uint8_t kind = n == 0 ? 0 : n < firstFadeOut() ? 1 : 2;
        bool ok = f.index == n && f.kind == kind && f.frameCounter == static_cast<uint8_t>(n);
        // On the virtual clock no frame takes longer than a refresh: the
        // timeline resets the count, and the first frame waits for tick 1.
        if (n > 0) ok = ok && f.retraceTicks == n;
        if (!ok) {
            ++faults;
            ADD_FAILURE() << "frame " << n << ": index " << f.index << " kind " << int(f.kind) << " frameCounter "
                          << int(f.frameCounter) << " retraceTicks " << f.retraceTicks;
        }
    }
}

void checkScenesFollowTheSongPositionsInSongOrder() {
    // The scene rule, replayed from the positions in the record.
    uint8_t scene = 0;
    uint8_t active = 0;
    int16_t startPos = 1;
    std::vector<uint8_t> order{0};
    std::vector<int16_t> startPositions{1};
    int faults = 0;
    int16_t lastPos = 1;
    for (size_t n = 1; n < firstFadeOut() && faults < 10; ++n) {
        const RecordedInputs& f = frames()[n];
        for (uint8_t k = 0; k < kSceneCount; ++k)
            if (kScenes[k].startOrder == f.songPos) scene = k;
        if (scene != active) {
            active = scene;
            startPos = f.songPos;
            order.push_back(scene);
            startPositions.push_back(f.songPos);
        }
        const bool ok = f.scene == scene && f.songPos >= lastPos && f.songPos <= lastPos + 1 && f.songRow >= 0 &&
                        f.songRow < 64;
        if (!ok) {
            ++faults;
            ADD_FAILURE() << "frame " << n << ": scene " << int(f.scene) << " (expected " << int(scene) << ") songPos "
                          << f.songPos << " after " << lastPos << " songRow " << f.songRow;
        }
        lastPos = f.songPos;
    }
    (void)startPos;
    EXPECT_EQ(order, (std::vector<uint8_t>{0, 3, 2, 1, 4, 5, 6}));
    EXPECT_EQ(startPositions, (std::vector<int16_t>{1, 5, 9, 13, 17, 21, 25}));
    EXPECT_EQ(frames()[1].songPos, 1);
    EXPECT_EQ(frames()[firstFadeOut() - 1].songPos, 28);
}

void checkSceneTimeCountsFromEachSceneStart() {
    // sceneTime = (ticks since the scene began) * 70 / measuredRefreshRate, where the
    // ticks are read while the frame is computed: on the virtual clock, the
    // tick of the previous presentation. The rate is measured at start-up;
    // find the one that fits the first scene's last frame.
    size_t probe = 1;
    while (frames()[probe + 1].scene == 0) ++probe;
    int rate = 0;
    for (int r = 60; r <= 80 && rate == 0; ++r)
        if ((frames()[probe - 1].retraceTicks * 70u) / r == frames()[probe].sceneTime) rate = r;
    ASSERT_GE(rate, 69) << "no refresh rate gives sceneTime " << frames()[probe].sceneTime;
    ASSERT_LE(rate, 71);

    uint16_t startTick = 0;
    uint8_t active = 0;
    int faults = 0;
    for (size_t n = 1; n < firstFadeOut() && faults < 10; ++n) {
        const RecordedInputs& f = frames()[n];
        const uint16_t ticksNow = frames()[n - 1].retraceTicks * (n > 1);
        if (f.scene != active) {
            active = f.scene;
            startTick = ticksNow;
        }
        const auto expected = static_cast<uint16_t>((static_cast<uint16_t>(ticksNow - startTick) * 70u) / rate);
        if (f.sceneTime != expected) {
            ++faults;
            ADD_FAILURE() << "frame " << n << ": sceneTime " << f.sceneTime << ", expected " << expected;
        }
    }
}

void checkEndsOnTheFirstFrameAtOrder28WithSceneTime2048ThenFadesOut() {
    size_t end = 0;
    for (size_t n = 1; n < frames().size() && end == 0; ++n) {
        const RecordedInputs& f = frames()[n];
        if (f.kind == 1 && f.songPos >= 28 && static_cast<int16_t>(f.sceneTime) >= 2048) end = n;
    }
    ASSERT_EQ(end, firstFadeOut() - 1);
    const RecordedInputs& last = frames()[end];
    EXPECT_EQ(last.scene, 6);
    for (size_t n = firstFadeOut(); n < frames().size(); ++n) {
        const RecordedInputs& f = frames()[n];
        EXPECT_EQ(f.kind, 2) << n;
        EXPECT_EQ(f.scene, last.scene) << n;
        EXPECT_EQ(f.songPos, last.songPos) << n;
        EXPECT_EQ(f.songRow, last.songRow) << n;
        EXPECT_EQ(f.sceneTime, last.sceneTime) << n;
    }
}

void checkColourTableFollowsThePaletteCourse() {
    const std::vector<uint8_t> bank = buildPaletteBank(false);
    uint8_t expected[768];
    blendPalette(bank, 0, expected);
    EXPECT_EQ(std::memcmp(runs->colours[0].data(), expected, 768), 0) << "start-up screen";

    // The scripts' fades, by scene and the orders since the scene began; the
    // frame is shown with the level its own script set.
    int level = 0;
    uint8_t active = 0;
    int16_t startPos = 1;
    int faults = 0;
    std::vector<int> levelsSeen;
    for (size_t n = 1; n < frames().size() && faults < 10; ++n) {
        const RecordedInputs& f = frames()[n];
        if (f.kind == 1) {
            if (f.scene != active) {
                active = f.scene;
                startPos = f.songPos;
            }
            const int offset = static_cast<int16_t>(f.songPos - startPos);
            const int row = f.songRow;
            switch (f.scene * 10 + offset) {
                case 31: level = row; break;
                case 21: level = 64 + row; break;
                case 22: level = 128 - row; break;
                case 10: level = 63 - row; break;
                case 12: level = row; break;
                case 42: level = 64 + row; break;
                case 52: level = 128 + row; break;
                default: break;
            }
        }
        if (levelsSeen.empty() || levelsSeen.back() != level) levelsSeen.push_back(level);
        blendPalette(bank, level, expected);
        if (std::memcmp(runs->colours[n].data(), expected, 768) != 0) {
            ++faults;
            ADD_FAILURE() << "frame " << n << " (scene " << int(f.scene) << ", songPos " << f.songPos << ", row "
                          << f.songRow << "): colour table is not level " << level;
        }
    }
    // Every fade ran through its whole order, so the course ends at 191.
    EXPECT_EQ(level, 191);
    EXPECT_NE(std::find(levelsSeen.begin(), levelsSeen.end(), 63), levelsSeen.end());
    EXPECT_NE(std::find(levelsSeen.begin(), levelsSeen.end(), 127), levelsSeen.end());
    EXPECT_NE(std::find(levelsSeen.begin(), levelsSeen.end(), 65), levelsSeen.end());
}

// One test runs the show twice (about a gigabyte of record each time) and
// checks everything on the same records.
TEST(WholeShow, RecordedTwiceOnTheVirtualClock) {
    Runs result;
    runs = &result;
    recordTwice();
    ASSERT_EQ(runs->status[0], 0);
    ASSERT_TRUE(runs->readable);
    ASSERT_GT(runs->frames.size(), 65u);
    {
        SCOPED_TRACE("TwoRunsWriteTheSameRecordAndTheSameSound");
        checkTwoRunsWriteTheSameRecordAndTheSameSound();
    }
    {
        SCOPED_TRACE("SoundIsCdStereoAndLastsAsLongAsTheShow");
        checkSoundIsCdStereoAndLastsAsLongAsTheShow();
    }
    {
        SCOPED_TRACE("StartupScreenThenOneSceneFramePerTickThen64FadeOutFrames");
        checkStartupScreenThenOneSceneFramePerTickThen64FadeOutFrames();
    }
    {
        SCOPED_TRACE("ScenesFollowTheSongPositionsInSongOrder");
        checkScenesFollowTheSongPositionsInSongOrder();
    }
    {
        SCOPED_TRACE("SceneTimeCountsFromEachSceneStart");
        checkSceneTimeCountsFromEachSceneStart();
    }
    {
        SCOPED_TRACE("EndsOnTheFirstFrameAtOrder28WithSceneTime2048ThenFadesOut");
        checkEndsOnTheFirstFrameAtOrder28WithSceneTime2048ThenFadesOut();
    }
    {
        SCOPED_TRACE("ColourTableFollowsThePaletteCourse");
        checkColourTableFollowsThePaletteCourse();
    }
    runs = nullptr;
}

}  // namespace
