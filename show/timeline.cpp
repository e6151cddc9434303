#include "show/timeline.h"

#include "effects/smear.h"
#include "platform/keyboard.h"
#include "sound/sound.h"
#include "show/frameclock.h"
#include "show/scenes.h"
#include "video/framebuffer.h"

int16_t songPos = 0;
int16_t songRow = 0;
uint8_t activeScene = 0;
uint16_t sceneStartTick = 0;
int16_t sceneStartPos = 1;
int16_t sceneTime = 0;
FrameKind presentKind = kStartupScreenFrame;
int16_t outputsFromOrder = 0;
void (*beginOutputs)() = nullptr;

namespace {

// The show goes on until a key is pending, or until the last scene has run
// long enough in the song's last order.
bool showGoesOn() { return !keyPending() && (songPos < kLastOrder || sceneTime < kShowEndSceneTime); }

void readSongPosition() {
    SndPlayerInfo* info = nullptr;
    sndGetPlayerInfo(&info);
    songPos = info->songPos;
    songRow = info->songRow;
}

// The scene for the current position: the last table entry that names it,
// or, for a position between two entries, the scene that runs.
uint8_t chosenScene() {
    uint8_t chosen = activeScene;
    for (uint8_t k = 0; k < kSceneCount; ++k) {
        if (kScenes[k].startOrder == songPos) chosen = k;
    }
    return chosen;
}

}  // namespace

int16_t partStartOrder(int part) {
    if (part < 1 || part > kSceneCount) return 0;
    return kScenes[sceneOfPart(part)].startOrder;
}

void runTimeline() {
    retraceTicks.store(0);
    activeScene = 0;
    sceneStartTick = 0;
    sceneStartPos = 1;
    sceneTime = 0;

    presentKind = kSceneFrame;
    while (showGoesOn()) {
        readSongPosition();
        if (beginOutputs && songPos >= outputsFromOrder) {
            void (*begin)() = beginOutputs;
            beginOutputs = nullptr;
            begin();
        }
        ++frameCounter;
        sceneTime = static_cast<int16_t>(sceneTimeSince(sceneStartTick));
        if (const uint8_t chosen = chosenScene(); chosen != activeScene) {
            activeScene = chosen;
            sceneStartTick = retraceTicks.load();
            sceneStartPos = songPos;
            sceneTime = 0;
        }
        runScene(activeScene, sceneTime, songPos, songRow, sceneStartPos);
        presentFrame();
    }
    if (keyPending()) return;

    // The song reached its end: frames of smear alone dissolve the picture.
    // Kept: no key is looked at here, so a key does not shorten the fade-out
    // (only a quit request, the close button or a signal, cuts it short).
    presentKind = kFadeOutFrame;
    for (int i = 0; i < kFadeOutFrames && !quitRequested(); ++i) {
        ++frameCounter;
        smear(3);
        presentFrame();
    }
}
