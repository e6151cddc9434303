#pragma once
// Reads back the PNG pictures the program writes (indexed, 8 bits, filters
// none and up): enough of PNG to check a recording.
#include <cstdint>
#include <vector>

struct DecodedPng {
    uint32_t width = 0, height = 0;
    uint8_t depth = 0, colourType = 0;
    std::vector<uint8_t> palette;
    std::vector<uint8_t> pixels;  // one index per pixel, filters undone
    bool ok = false;
};

DecodedPng decodePng(const std::vector<uint8_t>& file);
