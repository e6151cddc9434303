#include "tables/heightmap.h"

#include <algorithm>
#include <cstring>

#include "tables/random.h"

uint8_t* heightMap = nullptr;
uint8_t* shadeMap = nullptr;

namespace {

uint8_t& cell(int x, int y) { return heightMap[(y & 127) * 128 + (x & 127)]; }

uint8_t clampByte(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// One pass of the midpoint subdivision with cells of size s.
void subdivide(int s) {
    const int half = s / 2;
    for (int y = 0; y < 128; y += s) {
        for (int x = 0; x < 128; x += s) {
            const int nw = cell(x, y);
            const int ne = cell(x + s, y);
            const int sw = cell(x, y + s);
            const int se = cell(x + s, y + s);
            const auto jitter = [s] { return (nextRandom() * (4 * s + 1)) / 32768 - 2 * s; };
            int j = jitter();
            cell(x + half, y) = clampByte((nw + ne) / 2 + j);
            j = jitter();
            cell(x, y + half) = clampByte((nw + sw) / 2 + j);
            j = jitter();
            cell(x + half, y + half) = clampByte((nw + ne + sw + se) / 4 + j);
        }
    }
}

}  // namespace

void buildHeightMaps() {
    std::memset(heightMap, 0, 16384);

    for (int y = 0; y < 128; y += 8)
        for (int x = 0; x < 128; x += 8)
            cell(x, y) = static_cast<uint8_t>((nextRandom() * 256) / 32768);

    // Kept: the pass with cells of size 1 is not run: the odd cells stay 0
    // until the normalisation lifts them to 1.
    for (int s = 8; s >= 2; s /= 2)
        subdivide(s);

    int lo = 255;
    int hi = 0;
    for (int i = 0; i < 16384; ++i) {
        lo = std::min<int>(lo, heightMap[i]);
        hi = std::max<int>(hi, heightMap[i]);
    }
    const int range = hi - lo;
    for (int i = 0; i < 16384; ++i) {
        // Guard: a map whose cells are all equal has no range to stretch:
        // every cell then counts as the lowest one.
        const int v = range > 0 ? ((heightMap[i] - lo) * 255) / range : 0;
        heightMap[i] = static_cast<uint8_t>(std::clamp(v, 1, 255));
    }

    for (int y = 0; y < 128; ++y) {
        for (int x = 0; x < 128; ++x) {
            const int h = cell(x, y);
            const int right = cell(x + 1, y);
            const int left = cell(x - 1, y);
            int shade = h / 4 + 4 * right + 64 - 4 * left;
            if (shade > 240) shade = 240;
            if (shade < 0) shade = 0;
            shadeMap[y * 128 + x] = static_cast<uint8_t>(shade);
        }
    }
}
