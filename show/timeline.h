#pragma once
// The show's main loop: the song position picks the scene.
#include <cstdint>

#include "record/recorders.h"

// The show ends once the song is in its last order and the scene that runs
// there has run for kShowEndSceneTime (in 1/70 s); then kFadeOutFrames frames
// of smear alone dissolve the picture.
inline constexpr int16_t kLastOrder = 28;
inline constexpr int16_t kShowEndSceneTime = 2048;
inline constexpr int kFadeOutFrames = 64;

extern int16_t songPos;
extern int16_t songRow;
// The scene that runs: chosen each frame from the song position by the
// scenes' table, its clock restarted when it changes.
extern uint8_t activeScene;
extern uint16_t sceneStartTick;
extern int16_t sceneStartPos;
extern int16_t sceneTime;
// What the next presentation shows.
extern FrameKind presentKind;

// Where the show's outputs begin (--part): until the first frame whose
// songPos has reached outputsFromOrder the show runs without being seen or
// heard; at that frame, before it is drawn, beginOutputs is called once
// (and then set to nullptr). nullptr: the outputs run from the start.
extern int16_t outputsFromOrder;
extern void (*beginOutputs)();

void runTimeline();
// The order at which part n (1..7, in the order the show plays its scenes)
// begins: the n-th earliest scene start (kScenes); 0 for any other n.
int16_t partStartOrder(int part);
