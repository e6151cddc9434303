#include "tables/polarmaps.h"

#include <cmath>

#include "tables/mathtables.h"

uint8_t* angleMap = nullptr;
uint8_t* distanceMap = nullptr;
uint8_t* radialMap = nullptr;

void buildPolarMaps() {
    for (int row = 0; row < 256; ++row) {
        for (int column = 0; column < 256; ++column) {
            uint8_t angle = 64;
            if (row != 0)
                angle = static_cast<uint8_t>(static_cast<int>(std::atan2(column, row) / kAnglePi * 128) & 255);
            angleMap[row * 256 + column] = angle;

            const double distance = std::sqrt(static_cast<double>(column * column + row * row));
            const int whole = static_cast<int>(distance);
            distanceMap[row * 256 + column] = static_cast<uint8_t>(whole > 255 ? 255 : whole);
        }
    }
}

void buildRadialMap() {
    for (int row = 0; row < 128; ++row) {
        for (int column = 0; column < 128; ++column) {
            const int dx = column - 64;
            const int dy = row - 64;
            radialMap[row * 128 + column] = static_cast<uint8_t>(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
        }
    }
}
