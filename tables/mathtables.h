#pragma once
// Trigonometric, noise, reciprocal and depth tables. Table angles run 512
// steps per turn (reduce with & 511); the amplitude is 63.
#include <cstdint>

inline constexpr double kAnglePi = 3.14159;

extern int8_t sinTable[512];
extern int8_t cosTable[512];
extern uint8_t noiseTable[4096];
extern uint8_t noiseIndex;  // advanced only by nextNoise, never reset
extern float reciprocalTable[128];

void buildTrigTables();
void buildNoiseTable();
void buildReciprocalTable();
void buildDepthTable(uint16_t* depthTable);  // fills elements 1..127 of a 128-entry table

// noiseIndex = noiseIndex + 1 (mod 256), then returns noiseTable[noiseIndex].
inline uint8_t nextNoise() { return noiseTable[++noiseIndex]; }
