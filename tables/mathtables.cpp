#include "tables/mathtables.h"

#include <cmath>

#include "tables/random.h"

int8_t sinTable[512];
int8_t cosTable[512];
uint8_t noiseTable[4096];
uint8_t noiseIndex = 0;
float reciprocalTable[128];

void buildTrigTables() {
    for (int i = 0; i < 512; ++i) {
        const double x = (i * kAnglePi) / 256;
        // Kept: truncation toward zero; the quarter turns come out as 62, not 63.
        sinTable[i] = static_cast<int8_t>(std::sin(x) * 63);
        cosTable[i] = static_cast<int8_t>(std::cos(x) * 63);
    }
}

void buildNoiseTable() {
    for (int i = 0; i < 4096; ++i) {
        const int32_t r = nextRandom();
        noiseTable[i] = static_cast<uint8_t>((r * 256) / 32768);
    }
}

void buildReciprocalTable() {
    for (int i = 1; i < 128; ++i)
        reciprocalTable[i] = static_cast<float>(8.0 / i);
}

void buildDepthTable(uint16_t* depthTable) {
    for (uint16_t i = 1; i < 128; ++i)
        depthTable[i] = static_cast<uint16_t>(2048u / i);
}
