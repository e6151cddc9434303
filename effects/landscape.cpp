#include "effects/landscape.h"

#include "effects/lights.h"
#include "effects/starfield.h"
#include "tables/heightmap.h"
#include "tables/mathtables.h"
#include "video/framebuffer.h"

namespace {

// Fills rows top - 1 down to bottom of one logical column with a shade: the
// high nibble is the brightness, the low nibble the chance (in 1/16) that the
// span is one level brighter. The low layer of every byte is kept.
void fillSpan(uint8_t* column, int bottom, int top, uint8_t shade) {
    const uint8_t bump = (nextNoise() & 15) < (shade & 15) ? 16 : 0;
    const uint8_t high = static_cast<uint8_t>((shade & 240) + bump);
    for (int r = top - 1; r >= bottom; --r) {
        uint8_t& byte = column[r * 640];
        byte = static_cast<uint8_t>((byte & 15) + high);
    }
}

}  // namespace

HoveringLight hoveringLight(const Star& star, int16_t t) {
    const int ang = t & 511;
    const int cosA = cosTable[ang];
    const int sinA = sinTable[ang];
    // The lights drift with the camera and wrap within -128..127 along V.
    const int a = star.x;
    const int b = ((star.y + 128 - 2 * (t & 127)) & 255) - 128;
    const int e = -sinTable[((star.x + 2 * t) * 4) & 511] - sinTable[((star.y + 2 * t) * 2) & 511];
    const int rx = static_cast<int16_t>(a * cosA - b * sinA) / 64;
    const int rz = static_cast<int16_t>(b * cosA + a * sinA) / 64;
    HoveringLight light = {0, 0, 0, 0, false};
    if (rz <= -60) return light;
    const int column = rx * 64 / (rz + 64) + 80;
    const int row = (e + 192) * 16 / (rz + 64);
    const int radius = 512 / (rz + 64);
    light.column = static_cast<int16_t>(column);
    light.row = static_cast<int16_t>(row);
    light.radius = static_cast<uint8_t>(radius > 63 ? 63 : radius);
    light.level = static_cast<uint8_t>(27 - (rz >> 3));
    light.visible = column >= 0 && column < 160 && row >= 0 && row < 100;
    return light;
}

namespace {

// The ground's columns, calm (heights as stored) or rolling (heights halved
// and moved by waves along map columns and rows).
template <bool calm>
void drawGround(int16_t t, const uint16_t* depthTable) {
    const int ang = t & 511;
    const int cosA = cosTable[ang];
    const int sinA = sinTable[ang];
    const uint16_t posV = calm ? 0 : static_cast<uint16_t>((t & 127) * 128);
    const uint16_t phase = currentPhaseOffset();
    int columnWave[128];
    int rowWave[128];
    if (!calm) {
        for (int i = 0; i < 128; ++i) {
            columnWave[i] = sinTable[((i + t) * 8) & 511];
            rowWave[i] = sinTable[((i + t) * 4) & 511];
        }
    }

    for (int x = 0; x < 160; ++x) {
        const int sx = 2 * x + (phase & 1);
        const int16_t dU = static_cast<int16_t>(static_cast<int16_t>((sx - 160) * cosA + 128 * sinA) / 64);
        const int16_t dV = static_cast<int16_t>(static_cast<int16_t>(128 * cosA - (sx - 160) * sinA) / 64);
        uint16_t u = static_cast<uint16_t>(8 * dU);
        uint16_t v = static_cast<uint16_t>(posV - 8 * dV - 4096);
        uint8_t* column = FrameBuffer + phase + x * 2;

        int top = 100;  // topmost row drawn so far; 100: none
        int h = 100;    // screen row of the last sample
        int cell = 0;   // map element of the last sample
        for (int k = 10; k < 128; ++k) {
            if (top > h) {
                // The last sample rose above the column: fill up to it. The ray
                // stays put for this step of the depth index.
                if (k == 127) break;
                fillSpan(column, h, top, shadeMap[cell]);
                top = h;
                continue;
            }
            u = static_cast<uint16_t>(u + dU);
            v = static_cast<uint16_t>(v + dV);
            const int mapColumn = (u & 16383) >> 7;
            cell = (v & 16256) + mapColumn;
            int hv = heightMap[cell];
            if (!calm) hv = hv / 2 + columnWave[mapColumn] + rowWave[(v & 16256) >> 7];
            h = static_cast<uint16_t>(((511 - hv) / 2) * depthTable[k]) >> 8;
        }
    }
}

}  // namespace

void drawLandscape(int16_t t, const uint16_t* depthTable, uint8_t calm) {
    if (calm) {
        drawGround<true>(t, depthTable);
        return;
    }
    drawGround<false>(t, depthTable);

    // The 100 stars hover over the rolling ground as lights.
    for (const Star& star : stars) {
        const HoveringLight light = hoveringLight(star, t);
        if (light.visible) drawLightSprite(light.column, light.row, light.radius, light.level);
    }
}
