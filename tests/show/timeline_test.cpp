#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "effects/starfield.h"
#include "objects/mesh.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "record/recorders.h"
#include "platform/keyboard.h"
#include "sound/sound.h"
#include "platform/video.h"
#include "show/frameclock.h"
#include "show/program.h"
#include "show/timeline.h"
#include "support/startup_blocks.h"
#include "tables/mathtables.h"
#include "video/framebuffer.h"
#include "video/palette.h"

namespace {

// The song as a list of (order position, number of refreshes it lasts); the
// row runs 0..63 over each stretch, one row per rowTicks refreshes. The last
// stretch lasts for ever.
struct Stretch {
    int16_t position;
    uint32_t refreshes;
};
std::vector<Stretch> song;
uint32_t rowTicks = 1;

SndPlayerInfo scriptedPosition(uint64_t now) {
    uint64_t refresh = refreshIndexAt(now);
    for (const Stretch& s : song) {
        if (refresh < s.refreshes || &s == &song.back()) {
            return {s.position, static_cast<int16_t>((refresh / rowTicks) % 64)};
        }
        refresh -= s.refreshes;
    }
    return {0, 0};
}

std::vector<FrameInputs> seen;
int keyAtFrame = -1;      // press a key when this many frames have been presented
bool keyAtFadeOut = false;
bool checkPalettes = false;
int16_t expectedLevel = 0;
int paletteMismatches = 0;

// The fade level that the scenes' palette course gives for a frame, from the
// level the frame before left.
int16_t paletteCourse(int16_t position, int16_t row, int16_t level) {
    switch (position) {
        case 6: return row;
        case 10: return static_cast<int16_t>(64 + row);
        case 11: return static_cast<int16_t>(128 - row);
        case 13: return static_cast<int16_t>(63 - row);
        case 15: return row;
        case 19: return static_cast<int16_t>(64 + row);
        case 23: return static_cast<int16_t>(128 + row);
        default: return level;
    }
}

void observe(uint32_t) {
    const FrameInputs& f = frameInputs();
    seen.push_back(f);
    if (checkPalettes && f.kind == 1) {
        expectedLevel = paletteCourse(f.songPos, f.songRow, expectedLevel);
        const int w = expectedLevel & 63;
        const uint8_t* lower = PaletteBank + (expectedLevel >> 6) * 768;
        for (int n = 0; n < 768; ++n) {
            if (dacTable()[n] != ((lower[n] * (64 - w) + lower[768 + n] * w) >> 6)) {
                ++paletteMismatches;
                break;
            }
        }
    }
    if (static_cast<int>(seen.size()) == keyAtFrame) pressKey();
    if (keyAtFadeOut && f.kind == 2) pressKey();
}

struct TimelineTest : testing::Test {
    void SetUp() override {
        useStartupBlocks();
        brightPalettes = false;
        buildPalettes();
        setBlendedPalette(0);
        std::memset(FrameBuffer, 0, 64000);
        seen.clear();
        keyAtFrame = -1;
        keyAtFadeOut = false;
        checkPalettes = false;
        expectedLevel = 0;
        paletteMismatches = 0;
        rowTicks = 1;
        frameCounter = 0;
        meshId = kMeshNone;
        lastPresentedTick = 0;
        measuredRefreshRate = 70;
        clearKeyPending();
        useLiveClock(false);
        startRetraceTimer(onRetrace);
        sndUsePositionScript(scriptedPosition);
        setPresentObserver(observe);
    }
    void TearDown() override {
        setPresentObserver(nullptr);
        sndUsePositionScript(nullptr);
        stopRetraceTimer();
        clearKeyPending();
    }
    // The timeline starts once the song has left order 0.
    static void run(int16_t firstPosition = 1) {
        songPos = firstPosition;
        runTimeline();
    }
    static int count(uint8_t kind) {
        int n = 0;
        for (const FrameInputs& s : seen) n += s.kind == kind;
        return n;
    }
};

TEST_F(TimelineTest, EndsAtOrder28AfterSceneTime2048ThenFadesOut64Frames) {
    song = {{1, 10}, {25, 30}, {28, 1}};
    run();
    ASSERT_EQ(count(2), 64);
    const int last = static_cast<int>(seen.size()) - 65;
    ASSERT_GT(last, 0);
    EXPECT_EQ(seen[last].kind, 1);
    EXPECT_EQ(seen[last].songPos, 28);
    EXPECT_EQ(seen[last].sceneTime, 2048) << "the first frame at 2048 ends the show";
    EXPECT_LT(seen[last - 1].sceneTime, 2048);
    for (size_t i = 1; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].frameCounter, static_cast<uint8_t>(seen[i - 1].frameCounter + 1));
        EXPECT_EQ(seen[i].retraceTicks, static_cast<uint16_t>(seen[i - 1].retraceTicks + 1))
            << "one frame per refresh on the virtual clock";
    }
    EXPECT_EQ(seen[0].retraceTicks, 1) << "the first frame waits for the first tick after the reset";
    for (int i = last + 1; i < static_cast<int>(seen.size()); ++i) {
        EXPECT_EQ(seen[i].scene, 6);
        EXPECT_EQ(seen[i].sceneTime, 2048) << "the fade-out does not advance the scene time";
    }
}

TEST_F(TimelineTest, ScenesFollowTheSongPositions) {
    // Every position from 1 to 28 for three refreshes, then back to 1 and to
    // a position between two scene starts.
    song.clear();
    for (int16_t p = 1; p <= 28; ++p) song.push_back({p, 3});
    song.push_back({1, 3});
    song.push_back({3, 3});
    song.push_back({25, 3});
    keyAtFrame = 3 * 31;
    run();
    ASSERT_EQ(seen.size(), 3u * 31);
    const uint8_t expectedScene[29] = {0, 0, 0, 0, 0, 3, 3, 3, 3, 2, 2, 2, 2, 1, 1,
                                       1, 1, 4, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6};
    for (size_t i = 0; i < seen.size(); ++i) {
        const FrameInputs& s = seen[i];
        const uint8_t scene = i < 28 * 3 ? expectedScene[s.songPos] : i < 30 * 3 ? 0 : 6;
        EXPECT_EQ(s.scene, scene) << "frame " << i << " at position " << s.songPos;
    }
    // Each scene change restarts the scene clock; scene 0 counts from the start.
    for (size_t i : {size_t{0}, size_t{4 * 3}, size_t{8 * 3}, size_t{28 * 3}, size_t{30 * 3}}) {
        EXPECT_EQ(seen[i].sceneTime, 0) << "frame " << i;
    }
    EXPECT_EQ(seen[4 * 3 - 1].sceneTime, 11);
    EXPECT_EQ(seen[29 * 3].sceneTime, 3) << "position 3 keeps the scene that runs";
    EXPECT_EQ(count(2), 0) << "a key ends the show without the fade-out";
}

TEST_F(TimelineTest, KeyPendingBeforeTheFirstFrameDrawsNothing) {
    song = {{1, 1}};
    pressKey();
    run();
    EXPECT_TRUE(seen.empty());
}

TEST_F(TimelineTest, KeyDuringTheFadeOutDoesNotShortenIt) {
    song = {{25, 1}, {28, 1}};
    keyAtFadeOut = true;
    run(25);
    EXPECT_EQ(count(2), 64);
    EXPECT_EQ(seen.back().kind, 2);
}

TEST_F(TimelineTest, PaletteFollowsTheCourseOfTheShow) {
    song.clear();
    for (int16_t p = 1; p <= 28; ++p) song.push_back({p, 128});
    rowTicks = 2;
    checkPalettes = true;
    run();
    EXPECT_EQ(count(2), 64);
    EXPECT_EQ(paletteMismatches, 0);
    EXPECT_EQ(expectedLevel, 191) << "the show ends at the look of palette 0";
}

}  // namespace

TEST(Timeline, PartsBeginEveryFourOrdersInPlayOrder) {
    const int16_t expected[7] = {1, 5, 9, 13, 17, 21, 25};
    for (int part = 1; part <= 7; ++part) EXPECT_EQ(partStartOrder(part), expected[part - 1]) << part;
    EXPECT_EQ(partStartOrder(0), 0);
}
