#pragma once
// The show's seven scenes: where each starts in the song and the script that
// draws its frames. The timeline and --part both derive from this table.
#include <cstdint>

// One frame of a scene's script. sceneOffset: how many orders the song has
// advanced since the scene began.
using SceneScript = void (*)(int16_t sceneTime, int16_t sceneOffset, int16_t songRow);

struct Scene {
    int8_t startOrder;  // the song order at which the scene begins
    SceneScript script;
    const char* name;   // as --help names its part
};

// In the show's own numbering (the scene numbers a raw record stores), not in
// the order they play: by their start orders they run 0, 3, 2, 1, 4, 5, 6.
inline constexpr int kSceneCount = 7;
extern const Scene kScenes[kSceneCount];

// The scene that part 1 ... kSceneCount of --part starts with: the scenes in
// the order of their start orders.
uint8_t sceneOfPart(int part);

// Runs the script of scene k (0..6) for one frame.
void runScene(uint8_t k, int16_t sceneTime, int16_t songPos, int16_t songRow, int16_t sceneStartPos);
