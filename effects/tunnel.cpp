#include "effects/tunnel.h"

#include <cmath>

#include "effects/smear.h"
#include "tables/heightmap.h"
#include "tables/mathtables.h"
#include "tables/polarmaps.h"
#include "video/framebuffer.h"
#include "video/mixtables.h"

namespace {

struct Direction {
    int16_t x;
    int16_t y;
    int16_t z;
};

// The view before rotation: a 160 x 100 image at distance 6144 with 48 units
// per pixel; corner, right and down span 128 pixels each.
constexpr Direction kDirCorner = {-3072, -3072, 6144};
constexpr Direction kDirRight = {3072, -3072, 6144};
constexpr Direction kDirDown = {-3072, 3072, 6144};
constexpr Direction kDirStart = {-3840, -2400, 6144};

// Pitch about the x axis by alpha, then yaw about the y axis by beta, each
// intermediate truncated toward zero.
Direction rotate(const Direction& d, double alpha, double beta) {
    const int pitchedZ = static_cast<int>(d.z * std::cos(alpha) + d.y * std::sin(alpha));
    const int pitchedY = static_cast<int>(d.y * std::cos(alpha) - d.z * std::sin(alpha));
    const int turnedX = static_cast<int>(d.x * std::cos(beta) + pitchedZ * std::sin(beta));
    const int turnedZ = static_cast<int>(pitchedZ * std::cos(beta) - d.x * std::sin(beta));
    return {static_cast<int16_t>(turnedX), static_cast<int16_t>(pitchedY), static_cast<int16_t>(turnedZ)};
}

// floor(difference / 128) for differences within +-16384.
int16_t stepOf(int16_t to, int16_t from) {
    const int16_t difference = static_cast<int16_t>(to - from);
    return static_cast<int16_t>(((difference + 16384) >> 7) - 128);
}

Direction stepBetween(const Direction& to, const Direction& from) {
    return {stepOf(to.x, from.x), stepOf(to.y, from.y), stepOf(to.z, from.z)};
}

}  // namespace

TunnelView tunnelView(int16_t t) {
    const int a = static_cast<int>(std::cos(static_cast<double>(t) * kAnglePi / 384) * 64 + 1024) & 1023;
    const int b = (2 * t) & 1023;
    const double alpha = a * kAnglePi / 512;
    const double beta = b * kAnglePi / 512;
    const Direction corner = rotate(kDirCorner, alpha, beta);
    const Direction right = rotate(kDirRight, alpha, beta);
    const Direction down = rotate(kDirDown, alpha, beta);
    const Direction start = rotate(kDirStart, alpha, beta);
    const Direction column = stepBetween(right, corner);
    const Direction row = stepBetween(down, corner);
    TunnelView view;
    view.pitch = static_cast<int16_t>(a);
    view.yaw = static_cast<int16_t>(b);
    view.corner[0] = corner.x, view.corner[1] = corner.y, view.corner[2] = corner.z;
    view.start[0] = start.x, view.start[1] = start.y, view.start[2] = start.z;
    view.columnStep[0] = column.x, view.columnStep[1] = column.y, view.columnStep[2] = column.z;
    view.rowStep[0] = row.x, view.rowStep[1] = row.y, view.rowStep[2] = row.z;
    return view;
}

uint8_t tunnelTexel(int16_t rayX, int16_t rayY, int16_t rayZ, int16_t t) {
    const int u = ((rayX + 16384) >> 6) - 256;
    const int v = ((rayY + 16384) >> 6) - 256;
    const int w = ((rayZ + 16384) >> 7) - 128;
    // Fold into the first quadrant; -1 folds onto 0.
    const int au = (u >= 0 ? u : ~u) & 255;
    const int av = (v >= 0 ? v : ~v) & 255;
    const int dist = distanceMap[av * 256 + au];
    if (dist <= 4) return 0;  // looking down the tube: its dark far end
    const int q = angleMap[av * 256 + au];
    int angle;
    if (v < 0)
        angle = u < 0 ? 256 - q : q;
    else
        angle = u < 0 ? 128 + q : 128 - q;
    const int tu = (angle >> 1) & 127;
    const int dz = static_cast<int>(w * static_cast<double>(reciprocalTable[dist & 127]));
    const int tv = (dz + t) & 127;
    return static_cast<uint8_t>(heightMap[tv * 128 + tu] >> 4);
}

void drawTunnel(int16_t t) {
    smear(1);
    const TunnelView view = tunnelView(t);
    const uint16_t phase = currentPhaseOffset();
    const MixTable& mix = MixTables[1];
    for (int y = 0; y < 100; ++y) {
        int16_t px = static_cast<int16_t>(view.start[0] + y * view.rowStep[0]);
        int16_t py = static_cast<int16_t>(view.start[1] + y * view.rowStep[1]);
        int16_t pz = static_cast<int16_t>(view.start[2] + y * view.rowStep[2]);
        uint8_t* pixels = FrameBuffer + phase + y * 640;
        for (int x = 0; x < 160; ++x) {
            uint8_t& byte = pixels[x * 2];
            byte = mix[byte][tunnelTexel(px, py, pz, t)];
            px = static_cast<int16_t>(px + view.columnStep[0]);
            py = static_cast<int16_t>(py + view.columnStep[1]);
            pz = static_cast<int16_t>(pz + view.columnStep[2]);
        }
    }
}
