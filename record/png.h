#pragma once
// A small PNG writer for indexed pictures.
#include <cstdint>
#include <vector>

// Encodes a width x height picture of palette indices as an 8-bit indexed
// PNG, every pixel enlarged to scaleX x scaleY. rgb: 256 entries of 8-bit
// red, green, blue.
std::vector<uint8_t> encodeIndexedPng(const uint8_t* indices, int width, int height, int scaleX, int scaleY,
                                      const uint8_t* rgb);
// Encodes a width x height picture of 8-bit red, green, blue as a truecolour PNG.
std::vector<uint8_t> encodeRgbPng(const uint8_t* rgb, int width, int height);
