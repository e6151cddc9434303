#pragma once
// The textured tunnel; smears by itself (mask 1).
#include <cstdint>

void drawTunnel(int16_t t);

// The view of one frame: pitch and yaw (1024 per turn), the rotated corner and
// start directions (x, y, z) and the per-pixel steps between rays.
struct TunnelView {
    int16_t pitch;
    int16_t yaw;
    int16_t corner[3];
    int16_t start[3];
    int16_t columnStep[3];
    int16_t rowStep[3];
};

TunnelView tunnelView(int16_t t);
// Mixes the texel of every pixel's ray into the high layer of the current phase.
void drawTunnelRays(const TunnelView& view, int16_t t);
// The wall texel 0..15 that a ray with these components sees at time t.
uint8_t tunnelTexel(int16_t rayX, int16_t rayY, int16_t rayZ, int16_t t);
