#include "effects/starfield.h"

#include "effects/lights.h"
#include "effects/smear.h"
#include "tables/mathtables.h"
#include "tables/random.h"
#include "video/framebuffer.h"

Star stars[100];

namespace {

// A coordinate or depth from the shared generator, 0..255.
int16_t nextStarRandom() { return static_cast<int16_t>(nextRandom() >> 7); }

bool insideCentralSquare(int16_t x, int16_t y) { return x > -32 && x < 32 && y > -32 && y < 32; }

// The crosses are only drawn where all of their arms fit inside the image.
bool crossFits(int column, int row) { return column >= 4 && column < 156 && row >= 4 && row < 96; }

// Projects the stars at depth (z + direction * t) & 255 and draws their crosses.
void drawStarCrosses(int16_t t, int count, int direction, StarLayer form) {
    for (int i = 0; i < count; ++i) {
        const Star& star = stars[i];
        const int d = (star.z + direction * t) & 255;
        const int column = star.x * 32 / (d + 32) + 80;
        const int row = star.y * 32 / (d + 32) + 50;
        if (!crossFits(column, row)) continue;
        drawStarCross(static_cast<int16_t>(column), static_cast<int16_t>(row), static_cast<uint8_t>((255 - d) >> 4),
                      form);
    }
}

}  // namespace

void initStars() {
    for (Star& star : stars) {
        star.x = static_cast<int16_t>(nextStarRandom() - 128);
        star.y = static_cast<int16_t>(nextStarRandom() - 128);
        star.z = nextStarRandom();
        // Keep the middle of the view clear: no star sits in the central square.
        while (insideCentralSquare(star.x, star.y)) {
            star.x = static_cast<int16_t>(nextStarRandom() - 128);
            star.y = static_cast<int16_t>(nextStarRandom() - 128);
        }
    }
    // The last five lie on a circle of radius 63, 100/512 of a turn apart.
    // Kept: they are not tested against the central square (none lies in it).
    for (int i = 95; i < 100; ++i) {
        stars[i].x = sinTable[(i - 95) * 100];
        stars[i].y = cosTable[(i - 95) * 100];
    }
}

void drawStarCross(int16_t column, int16_t row, uint8_t brightness, StarLayer form) {
    const int scale = form == StarLayer::both ? 17 : 16;
    const uint16_t phase = currentPhaseOffset();
    if (row >= 4 && row + 4 <= 100 && column >= 4 && column + 4 <= 160) {
        // The whole cross inside the image (nearly every one): both arms at
        // once, with no test per pixel. The centre is in both; OR twice is once.
        uint8_t* centre = FrameBuffer + logicalPixel(phase, column, row);
        for (int k = -4; k < 4; ++k) {
            const auto value = static_cast<uint8_t>((brightness >> (k < 0 ? -k : k)) * scale);
            centre[k * 640] |= value;
            centre[k * 2] |= value;
        }
        return;
    }
    // Guard: pixels outside the logical image are left out; the drawers above
    // never place an arm there.
    for (int p = row - 4; p < row + 4; ++p) {
        if (p < 0 || p >= 100 || column < 0 || column >= 160) continue;
        const int distance = p < row ? row - p : p - row;
        FrameBuffer[logicalPixel(phase, column, p)] |= static_cast<uint8_t>((brightness >> distance) * scale);
    }
    for (int q = column - 4; q < column + 4; ++q) {
        if (q < 0 || q >= 160 || row < 0 || row >= 100) continue;
        const int distance = q < column ? column - q : q - column;
        FrameBuffer[logicalPixel(phase, q, row)] |= static_cast<uint8_t>((brightness >> distance) * scale);
    }
}

void drawIntroStars(int16_t t, int16_t curves) {
    smear(3);
    const uint16_t phase = currentPhaseOffset();
    FrameBuffer[logicalPixel(phase, 79, 49)] = 0;

    drawStarCrosses(t, 100, 1, StarLayer::both);

    // Two closed point curves around the centre whose radius breathes with t;
    // a ramp of brightness crawls along each. Every point lands in columns
    // 49..110 and rows 19..80.
    for (int curve = 0; curve < 2; ++curve) {
        if (!(curves & (1 << curve))) continue;
        for (int i = 0; i < 511; ++i) {
            int r;
            uint8_t value;
            if (curve == 0) {
                r = 128 + sinTable[(3 * i + t) & 511] - sinTable[(i + 3 * t) & 511];
                value = static_cast<uint8_t>(((i - t) & 255) >> 4);
            } else {
                r = 128 + sinTable[(3 * i - t) & 511] - sinTable[(4 * i - 2 * t) & 511];
                value = static_cast<uint8_t>((((i - 2 * t) & 255) >> 4) << 4);
            }
            const int column = ((sinTable[i] * r + 16384) >> 9) + 48;
            const int row = ((16384 - cosTable[i] * r) >> 9) + 18;
            FrameBuffer[logicalPixel(phase, column, row)] |= value;
        }
    }
}

void drawApproachingStars(int16_t t, int16_t count) {
    const int n = count < 0 ? 0 : (count > 100 ? 100 : count);
    drawStarCrosses(t, n, -1, StarLayer::high);
}

void drawFlareStars(int16_t t) {
    for (int i = 95; i < 100; ++i) {
        const Star& star = stars[i];
        const int d = (star.z - t) & 255;
        const int16_t px = static_cast<int16_t>(static_cast<int16_t>(star.x * 127) / (d + 32));
        const int16_t py = static_cast<int16_t>(static_cast<int16_t>(star.y * 127) / (d + 32));
        const int level = (255 - d) >> 3;
        if (px < -320 || px >= 320 || py < -200 || py >= 200) continue;
        const int16_t column = static_cast<int16_t>(px / 4 + 80);
        const int16_t row = static_cast<int16_t>(py / 4 + 50);
        drawLightSprite(column, row, 4, static_cast<uint8_t>(level));
        if (level > 16) {
            drawLightSprite(column, row, static_cast<uint8_t>(level / 2), static_cast<uint8_t>(level));
            drawLensFlare(px, py, static_cast<int16_t>(level - 16));
        }
    }
}
