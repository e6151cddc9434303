#pragma once
// The show's main loop: the song position picks the scene.
#include <cstdint>

inline constexpr int8_t kSceneStartPositions[7] = {1, 13, 9, 5, 17, 21, 25};

extern int16_t songPos;
extern int16_t songRow;
extern uint8_t sceneIndex;
extern uint8_t activeScene;
extern uint16_t sceneStartTick;
extern int16_t sceneStartPos;
extern int16_t sceneTime;
// What the next presentation shows: 0 start-up screen, 1 scene frame, 2 fade-out frame.
extern uint8_t presentKind;

// Where the show's outputs begin (--part): until the first frame whose
// songPos has reached outputsFromOrder the show runs without being seen or
// heard; at that frame, before it is drawn, beginOutputs is called once
// (and then set to nullptr). nullptr: the outputs run from the start.
extern int16_t outputsFromOrder;
extern void (*beginOutputs)();

void runTimeline();
// The order at which part n (1..7, in the order the show plays its scenes)
// begins: the n-th earliest scene start; 0 for any other n.
int16_t partStartOrder(int part);
