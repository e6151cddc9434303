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

// The low 16 bits of v as a signed number: the wrap-around of a product,
// shift or sum that the show computes in 16-bit arithmetic.
inline int16_t w16(int v) { return static_cast<int16_t>(v); }

// noiseIndex = noiseIndex + 1 (mod 256), then returns noiseTable[noiseIndex].
inline uint8_t nextNoise() { return noiseTable[++noiseIndex]; }
