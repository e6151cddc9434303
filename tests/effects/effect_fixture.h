#pragma once
// Shared set-up of the effect tests: the start-up tables, the stars as the
// program makes them, and a frame buffer with guard bytes on both sides so
// that a stray write outside the 64000 bytes shows. Everything a test may
// change (maps, noise, stars, counters) is put back afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "effects/smear.h"
#include "effects/starfield.h"
#include "support/startup_blocks.h"
#include "tables/heightmap.h"
#include "tables/mathtables.h"
#include "tables/random.h"
#include "video/framebuffer.h"
#include "video/mixtables.h"

class EffectTest : public ::testing::Test {
protected:
    static constexpr int kGuard = 4096;
    static constexpr uint8_t kGuardByte = 0xA5;

    void SetUp() override {
        blocks = &useStartupBlocks();
        savedRandom = randomState;
        savedIndex = noiseIndex;
        savedCounter = frameCounter;
        std::memcpy(savedNoise.data(), noiseTable, sizeof noiseTable);
        std::memcpy(savedMaps.data(), heightMap, savedMaps.size());
        std::memcpy(savedStars, stars, sizeof stars);
        buildSmearTables();
        // The stars draw from the generator after the noise table (4096
        // draws) and the height map (16384 draws).
        randomState = 1;
        for (int i = 0; i < 4096 + 16384; ++i) nextRandom();
        initStars();
        for (int i = 0; i < 128; ++i) depthTable[i] = 0;
        buildDepthTable(depthTable);
        guarded.assign(64000 + 2 * kGuard, kGuardByte);
        FrameBuffer = guarded.data() + kGuard;
        std::fill(FrameBuffer, FrameBuffer + 64000, 0);
        frameCounter = 0;
        noiseIndex = 0;
    }

    void TearDown() override {
        EXPECT_TRUE(guardsIntact()) << "a write fell outside the frame buffer";
        FrameBuffer = blocks->frameBuffer;
        randomState = savedRandom;
        noiseIndex = savedIndex;
        frameCounter = savedCounter;
        std::memcpy(noiseTable, savedNoise.data(), sizeof noiseTable);
        std::memcpy(heightMap, savedMaps.data(), savedMaps.size());
        std::memcpy(stars, savedStars, sizeof stars);
    }

    bool guardsIntact() const {
        return std::all_of(guarded.begin(), guarded.begin() + kGuard, [](uint8_t b) { return b == kGuardByte; }) &&
               std::all_of(guarded.end() - kGuard, guarded.end(), [](uint8_t b) { return b == kGuardByte; });
    }

    static uint8_t& pixel(uint16_t phase, int x, int y) { return FrameBuffer[logicalPixel(phase, x, y)]; }
    static uint8_t& current(int x, int y) { return pixel(currentPhaseOffset(), x, y); }

    static void fillPhase(uint16_t phase, uint8_t value) {
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 160; ++x) pixel(phase, x, y) = value;
    }

    // The logical image of one phase, row by row.
    static std::vector<uint8_t> phaseImage(uint16_t phase) {
        std::vector<uint8_t> image(16000);
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 160; ++x) image[y * 160 + x] = pixel(phase, x, y);
        return image;
    }

    static void setPhaseImage(uint16_t phase, const std::vector<uint8_t>& image) {
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 160; ++x) pixel(phase, x, y) = image[y * 160 + x];
    }

    // Integer distance of a pixel from a centre, as a root, not from a map.
    static int distanceFrom(int x, int y, int cx, int cy) {
        return static_cast<int>(std::sqrt(static_cast<double>((x - cx) * (x - cx) + (y - cy) * (y - cy))));
    }

    StartupBlocks* blocks = nullptr;
    std::vector<uint8_t> guarded;
    uint16_t depthTable[128];
    uint32_t savedRandom = 0;
    uint8_t savedIndex = 0;
    uint8_t savedCounter = 0;
    std::array<uint8_t, sizeof noiseTable> savedNoise{};
    std::array<uint8_t, 32768> savedMaps{};  // heightMap and shadeMap
    Star savedStars[100];
};
