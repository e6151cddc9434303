#pragma once
// The 100 stars, chosen once at start-up, and the drawers that use them.
#include <cstdint>

struct Star {
    int16_t x;
    int16_t y;
    int16_t z;
};

extern Star stars[100];

enum class StarLayer : uint8_t { both, high };

void initStars();
void drawStarCross(int16_t column, int16_t row, uint8_t brightness, StarLayer form);
// Renders the whole current phase (smears by itself); bits 0 and 1 of curves
// switch on the low and the high curve.
void drawIntroStars(int16_t t, int16_t curves);
void drawApproachingStars(int16_t t, int16_t count);
void drawFlareStars(int16_t t);
