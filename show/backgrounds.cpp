#include "show/backgrounds.h"

#include <cmath>

#include "effects/lights.h"
#include "effects/starfield.h"
#include "tables/mathtables.h"

void drawRingBackground(const ObjectPose&, int16_t t, int16_t row) {
    drawApproachingStars(t, 100);
    const auto dx = w16(sinTable[t & 511] + cosTable[(2 * t) & 511]);
    const auto dy = w16(cosTable[t & 511] - sinTable[(2 * t) & 511]);
    const auto column = w16(80 + dx / 4);
    const auto lightRow = w16(50 + dy / 4);
    drawLightSprite(column, lightRow, 8, 16);
    int16_t glow = w16((64 - sinTable[((row + 16) * 8) & 511]) >> 2);
    if (glow > 31) glow = 31;
    drawLightSprite(column, lightRow, static_cast<uint8_t>(glow), 0);
    drawLensFlare(dx, dy, glow);
}

void drawDiscBackground(const ObjectPose&, int16_t t, int16_t) {
    drawApproachingStars(t, 95);
    drawFlareStars(t);
}

void drawJetTrail(const ObjectPose& pose, int16_t, int16_t) {
    for (int i = 0; i < 10; ++i) {
        int16_t x = 0;
        int16_t y = w16(pose.offsetY - 68 - 32 * i);
        int16_t z = 0;
        // Kept: the trail turns by every angle, a zero one too, which shrinks
        // it by 63/64 where the jet itself skips that rotation.
        rotatePair(x, z, pose.rollAngle);
        rotatePair(x, y, pose.yawAngle);
        rotatePair(y, z, pose.pitchAngle);
        if (y <= -128) continue;
        const auto depth = w16(y + 128);
        const auto column = w16(w16(w16(x * 64) / depth) + 80);
        const auto lightRow = w16(w16(w16(z * 64) / depth) + 50);
        int16_t radius = w16(w16(2048 - 100 * i) / depth);
        if (radius > 31) radius = 31;
        if (column < 0 || column >= 160 || lightRow < 0 || lightRow >= 100) continue;
        drawLightSprite(column, lightRow, static_cast<uint8_t>(radius), static_cast<uint8_t>(2 * radius));
    }
}

void drawCraftBeacons(const ObjectPose& pose, int16_t t, int16_t) {
    for (int i = 0; i < 4; ++i) {
        int16_t x = sinTable[128 * i];
        int16_t y = cosTable[128 * i];
        rotatePair(x, y, pose.yawAngle);
        if (y <= -128) continue;
        const auto depth = w16(y + 66);
        if (depth == 0) continue;
        const auto column = w16(w16(w16(x * 64) / depth) + 80);
        const auto lightRow = w16(w16(w16(pose.offsetZ + 32) * 64) / depth);
        if (sinTable[(t * (i + 3) * 2) & 511] > 16) {
            drawLightSprite(column, lightRow, 31, 0);
            drawBeaconFlare(column, lightRow);
        }
    }
}

void drawFigureParticles(const ObjectPose&, int16_t t, int16_t) {
    const double angle = t * kAnglePi / 511.0;
    const auto ox = static_cast<int16_t>(std::cos(angle) * 256);
    const auto oz = static_cast<int16_t>(std::sin(angle) * 256);
    for (const Star& s : stars) {
        const int16_t px = w16((s.x + ox) & 255);
        const int16_t pz = w16(((s.z - oz) & 255) - 30);
        const auto depth = w16(pz + 32);
        const auto column = w16(w16(w16((px - 128) * 64) / depth) + 80);
        const auto row = w16(w16(w16(s.y * 64) / depth) + 50);
        int16_t level = w16((255 - pz) >> 3);
        if (level > 31) level = 31;
        if (level <= 0 || column < 0 || column >= 160 || row < 0 || row >= 100) continue;
        drawLightSprite(column, row, static_cast<uint8_t>((level + 3) >> 2), static_cast<uint8_t>(level));
    }
}
