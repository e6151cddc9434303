#include "effects/lights.h"

#include <algorithm>
#include <cmath>

#include "tables/polarmaps.h"
#include "video/framebuffer.h"
#include "video/mixtables.h"

namespace {

// Guard: radialMap covers distances up to 64 around its centre; a larger
// radius would read past its edges, so it is drawn as 64.
constexpr uint8_t kLargestRadius = 64;

// The level of a light at each distance from its centre, rebuilt per sprite.
uint8_t lightProfile[kLargestRadius];

uint8_t limitLevel(int level) { return static_cast<uint8_t>(std::clamp(level, 0, 31)); }

// The largest e with e * e < n, for 0 < n <= 2^20 (-1 for n <= 0).
int widestBelow(int n) {
    if (n <= 0) return -1;
    int e = static_cast<int>(std::sqrt(static_cast<double>(n - 1)));
    while (e * e >= n) --e;
    while ((e + 1) * (e + 1) < n) ++e;
    return e;
}

// radialMap holds the whole part of the distance, d = floor(sqrt(dx^2 + dy^2)),
// so d < r exactly when dx^2 + dy^2 < r^2: in each row the pixels of a disc
// are one run, |dx| <= widestBelow(r^2 - dy^2), and those of a ring
// (inner <= d <= outer) one or two, found without looking at the others.
struct Run {
    int from;  // first and last x, from > to when empty
    int to;
};

Run clipRun(int from, int to, int x0, int x1) { return {std::max(from, x0), std::min(to, x1 - 1)}; }

}  // namespace

void drawLightSprite(int16_t column, int16_t row, uint8_t radius, uint8_t level) {
    const int r = std::min(radius, kLargestRadius);
    const int x0 = std::max(column - r, 0);
    const int x1 = std::min(column + r, 160);
    const int y0 = std::max(row - r, 0);
    const int y1 = std::min(row + r, 100);
    if (x0 >= x1 || y0 >= y1) return;

    for (int i = 0; i < r; ++i) {
        int value;
        if (level == 0)
            value = r - i;  // a cone, one level per pixel
        else
            value = level - static_cast<int16_t>(level * i) / r;
        lightProfile[i] = static_cast<uint8_t>(std::min(value, 31));
    }

    const uint16_t phase = currentPhaseOffset();
    for (int y = y0; y < y1; ++y) {
        const int distanceRow = (y - row + 64) * 128 + 64 - column;
        uint8_t* pixels = FrameBuffer + phase + y * 640;
        const int dy = y - row;
        const int e = widestBelow(r * r - dy * dy);
        const Run run = clipRun(column - e, column + e, x0, x1);
        for (int x = run.from; x <= run.to; ++x) {
            const uint8_t d = radialMap[distanceRow + x];
            pixels[x * 2] = MixTables[2][pixels[x * 2]][lightProfile[d]];
        }
    }
}

void drawRing(int16_t column, int16_t row, uint8_t innerRadius, uint8_t outerRadius, uint8_t level,
              int8_t layer) {
    if (layer < 0 || layer > 2) return;
    const int outer = std::min(outerRadius, kLargestRadius);
    const int inner = innerRadius;
    const uint8_t target = limitLevel(level);
    const int x0 = std::max(column - outer, 0);
    const int x1 = std::min(column + outer, 160);
    const int y0 = std::max(row - outer, 0);
    const int y1 = std::min(row + outer, 100);
    if (x0 >= x1 || y0 >= y1) return;

    const MixTable& mix = MixTables[layer];
    const uint16_t phase = currentPhaseOffset();
    for (int y = y0; y < y1; ++y) {
        uint8_t* pixels = FrameBuffer + phase + y * 640;
        const int dy = y - row;
        // inner <= d <= outer: inner^2 <= dx^2 + dy^2 < (outer + 1)^2.
        const int e = widestBelow((outer + 1) * (outer + 1) - dy * dy);
        const int a = widestBelow(inner * inner - dy * dy) + 1;  // the least |dx| inside
        if (a > e) continue;
        const Run right = clipRun(column + a, column + e, x0, x1);
        for (int x = right.from; x <= right.to; ++x) pixels[x * 2] = mix[pixels[x * 2]][target];
        const Run left = clipRun(column - e, column - std::max(a, 1), x0, x1);
        for (int x = left.from; x <= left.to; ++x) pixels[x * 2] = mix[pixels[x * 2]][target];
    }
}

void drawLensFlare(int16_t dx, int16_t dy, int16_t ghostLevel) {
    for (int m = 4; m >= 1; --m) {
        const uint8_t g = limitLevel(ghostLevel / m);
        const int16_t mx = static_cast<int16_t>(dx * m);
        const int16_t my = static_cast<int16_t>(dy * m);
        drawRing(static_cast<int16_t>(80 - mx / 4), static_cast<int16_t>(50 - my / 4), static_cast<uint8_t>(12 * m),
                 static_cast<uint8_t>(16 * m), g, 0);
        drawRing(static_cast<int16_t>(80 - mx / 5), static_cast<int16_t>(50 - my / 5), static_cast<uint8_t>(10 * m),
                 static_cast<uint8_t>(13 * m), g, 1);
    }
}

void drawBeaconFlare(int16_t lightColumn, int16_t lightRow) {
    const int16_t fromX = static_cast<int16_t>(80 - lightColumn);
    const int16_t fromY = static_cast<int16_t>(50 - lightRow);
    for (int m = 1; m <= 4; ++m) {
        const uint8_t g = static_cast<uint8_t>(16 / m);
        const int16_t mx = static_cast<int16_t>(fromX * m);
        const int16_t my = static_cast<int16_t>(fromY * m);
        drawRing(static_cast<int16_t>(80 + mx / 2), static_cast<int16_t>(50 + my / 2), static_cast<uint8_t>(12 * m),
                 static_cast<uint8_t>(16 * m), g, 2);
        drawRing(static_cast<int16_t>(80 - mx / 4), static_cast<int16_t>(50 - my / 4), static_cast<uint8_t>(3 * m),
                 static_cast<uint8_t>(5 * m), g, 2);
    }
}
