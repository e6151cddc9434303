// The end of the song: when its data is released (or the library closes)
// while it plays, the output ramps to silence over kSongEndFadeFrames,
// both when the library mixes by the clock (recordings) and when a device
// pulls its mix (live); nothing before the end changes.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/options.h"
#include "sound/audiodevice.h"
#include "sound/s3m_fixture.h"

using namespace s3mfix;

namespace {

// A loud tone from the first row on, held for the whole song.
std::vector<uint8_t> toneImage() {
    Module m;
    m.speed = 5;
    m.samples.push_back(squareSample());
    m.patterns[0].rows[0].push_back({0, 0x40, 1, -1, 0, 0});
    m.patterns[0].rows[0].push_back({1, 0x47, 1, -1, 0, 0});
    std::vector<uint8_t> file = writeS3m(m), image;
    std::string error;
    EXPECT_TRUE(convertS3mToImage(file.data(), file.size(), image, error)) << error;
    return image;
}

// Frame k of the ramp is the song's frame scaled by (255 - k) / 256.
int16_t ramped(int16_t sample, uint32_t k) {
    return static_cast<int16_t>(sample * static_cast<int32_t>(kSongEndFadeFrames - 1 - k) /
                                static_cast<int32_t>(kSongEndFadeFrames));
}

// Checks out against the song's own output `song` from frame `end` on: the
// ramp, then silence; before `end` the two are the same.
void expectRampAt(const std::vector<int16_t>& out, const std::vector<int16_t>& song, size_t end) {
    ASSERT_LE(2 * (end + kSongEndFadeFrames), song.size());
    ASSERT_GT(out.size(), 2 * (end + kSongEndFadeFrames));
    for (size_t i = 0; i < 2 * end; ++i) ASSERT_EQ(out[i], song[i]) << "frame " << i / 2 << " before the end";
    int loudest = 0;
    for (uint32_t k = 0; k < kSongEndFadeFrames; ++k) {
        for (int c = 0; c < 2; ++c) {
            const int16_t heard = song[2 * (end + k) + c];
            loudest = std::max(loudest, std::abs(static_cast<int>(heard)));
            ASSERT_EQ(out[2 * (end + k) + c], ramped(heard, k)) << "ramp frame " << k;
        }
    }
    EXPECT_GT(loudest, 4000) << "the song is playing loudly where it ends";
    for (size_t i = 2 * (end + kSongEndFadeFrames); i < out.size(); ++i) {
        ASSERT_EQ(out[i], 0) << "frame " << i / 2 << " after the ramp";
    }
}

std::vector<int16_t> tapped;

// On the virtual clock with the recorder device: the tone for `refreshes`
// refreshes, then (when `end`) the song's data is released and time goes on
// for `after` refreshes before the library closes.
std::vector<int16_t> recordTone(uint32_t refreshes, bool end, uint32_t after) {
    useLiveClock(false);
    platformOptions = PlatformOptions{};
    sndSetDefaults();
    sndDetectDevice();
    sndInit();
    std::vector<uint8_t> image = toneImage();
    SongImage* song = loadSong(image.data(), songPlayer());
    tapped.clear();
    addAudioTap(
        [](void*, const int16_t* stereo, uint32_t frames) { tapped.insert(tapped.end(), stereo, stereo + 2 * frames); },
        &tapped);
    sndPlaySong(song, 0);
    for (uint32_t i = 0; i < refreshes; ++i) idleStep();
    SndPlayerInfo* info = nullptr;
    sndGetPlayerInfo(&info);
    if (end) unloadSong(song);
    for (uint32_t i = 0; i < after; ++i) idleStep();
    sndGetPlayerInfo(&info);
    if (!end) unloadSong(song);
    sndClose();
    removeAudioTap(&tapped);
    return tapped;
}

// A device that pulls its mix as fast as it can, on a thread of its own,
// 1000 frames at a time, from the moment the song starts (so that two runs
// pull the same). It is there only while pullTone runs (the library keeps
// every device added).
constexpr uint32_t kPullFrames = 1000;
constexpr size_t kPullKept = 44100 * 30;  // frames kept of what is pulled
std::thread puller;
std::atomic<bool> pulling{false};
std::atomic<size_t> pulledFrames{0};
std::mutex pulledMutex;
std::vector<int16_t> pulled;
bool pullerThere = false;

bool pullerOpen() { return pullerThere; }
void pullerStart() {}
void startPulling() {
    pulling.store(true);
    puller = std::thread([] {
        std::vector<int16_t> block(2 * kPullFrames);
        while (pulling.load()) {
            sndPullMix(block.data(), kPullFrames);
            std::lock_guard<std::mutex> lock(pulledMutex);
            if (pulled.size() < 2 * kPullKept) pulled.insert(pulled.end(), block.begin(), block.end());
            pulledFrames.fetch_add(kPullFrames);
        }
    });
}
void pullerClose() {
    pulling.store(false);
    if (puller.joinable()) puller.join();
}
const AudioDevice pullingDevice = {"puller", pullerOpen, pullerStart, nullptr, pullerClose, true, false};

// Live, with the pulling device: the song ends once at least `frames` have
// been pulled (the device pulls on meanwhile); `total` gets all it pulled.
std::vector<int16_t> pullTone(size_t frames, size_t& total) {
    useLiveClock(true);
    platformOptions = PlatformOptions{};
    sndAddDevice(&pullingDevice);
    {
        std::lock_guard<std::mutex> lock(pulledMutex);
        pulled.clear();
    }
    pulledFrames.store(0);
    pullerThere = true;
    sndSetDefaults();
    sndDetectDevice();
    pullerThere = false;
    EXPECT_EQ(sndCurrentDevice(), &pullingDevice);
    sndInit();
    std::vector<uint8_t> image = toneImage();
    SongImage* song = loadSong(image.data(), songPlayer());
    sndPlaySong(song, 0);
    startPulling();
    while (pulledFrames.load() < frames) std::this_thread::yield();
    unloadSong(song);
    sndClose();
    total = pulledFrames.load();
    useLiveClock(false);
    std::lock_guard<std::mutex> lock(pulledMutex);
    return pulled;
}

}  // namespace

TEST(SongEnd, RecordedSoundRampsToSilenceAfterTheLastFrameMixed) {
    const std::vector<int16_t> song = recordTone(100, false, 10);
    const std::vector<int16_t> ended = recordTone(100, true, 10);
    // Everything up to the end is what the clock had reached; the ramp comes
    // on top, then the time that passed after the end is silent.
    const size_t end = refreshTime(100);
    EXPECT_EQ(ended.size(), 2 * static_cast<size_t>(refreshTime(110)));
    expectRampAt(ended, song, end);
}

TEST(SongEnd, ClosingTheLibraryEndsTheSongTheSameWay) {
    const std::vector<int16_t> song = recordTone(50, false, 10);
    useLiveClock(false);
    platformOptions = PlatformOptions{};
    sndSetDefaults();
    sndDetectDevice();
    sndInit();
    std::vector<uint8_t> image = toneImage();
    SongImage* loaded = loadSong(image.data(), songPlayer());
    tapped.clear();
    addAudioTap(
        [](void*, const int16_t* stereo, uint32_t frames) { tapped.insert(tapped.end(), stereo, stereo + 2 * frames); },
        &tapped);
    sndPlaySong(loaded, 0);
    for (int i = 0; i < 50; ++i) idleStep();
    sndClose();
    removeAudioTap(&tapped);
    EXPECT_EQ(tapped.size(), 2 * static_cast<size_t>(refreshTime(50) + kSongEndFadeFrames));
    for (size_t i = 0; i < 2 * refreshTime(50); ++i) ASSERT_EQ(tapped[i], song[i]) << i;
    for (uint32_t k = 0; k < kSongEndFadeFrames; ++k) {
        ASSERT_EQ(tapped[2 * (refreshTime(50) + k)], ramped(song[2 * (refreshTime(50) + k)], k)) << k;
    }
    unloadSong(loaded);
}

TEST(SongEnd, APullingDeviceGetsTheRampInItsNextPull) {
    size_t pulledWhenEnded = 0;
    const std::vector<int16_t> ended = pullTone(20000, pulledWhenEnded);
    // The same song ended later than all that the first run pulled.
    size_t ignored = 0;
    const std::vector<int16_t> song = pullTone(pulledWhenEnded + kPullFrames, ignored);
    size_t differs = 0;
    while (differs < ended.size() / 2 && differs < song.size() / 2 && ended[2 * differs] == song[2 * differs] &&
           ended[2 * differs + 1] == song[2 * differs + 1]) {
        ++differs;
    }
    // The ramp begins with a pull: the pull under way when the song ended
    // was the song's.
    const size_t end = differs / kPullFrames * kPullFrames;
    EXPECT_GE(end, 20000u);
    expectRampAt(ended, song, end);
}
