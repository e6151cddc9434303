#pragma once
// A small PNG writer for indexed pictures (and the icon's RGBA ones).
#include <cstdint>
#include <vector>

// Encodes a width x height picture of palette indices as an 8-bit indexed
// PNG, every pixel enlarged to scaleX x scaleY. rgb: 256 entries of 8-bit
// red, green, blue.
std::vector<uint8_t> encodeIndexedPng(const uint8_t* indices, int width, int height, int scaleX, int scaleY,
                                      const uint8_t* rgb);

// Encodes width x height pixels of 8-bit red, green, blue, alpha as a PNG.
std::vector<uint8_t> encodeRgbaPng(const uint8_t* rgba, int width, int height);
