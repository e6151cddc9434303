#include "support/png_decode.h"

#include <zlib.h>

#include <cstring>
#include <string>

namespace {

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

}  // namespace

DecodedPng decodePng(const std::vector<uint8_t>& file) {
    DecodedPng png;
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (file.size() < 8 || std::memcmp(file.data(), signature, 8) != 0) return png;
    std::vector<uint8_t> packed;
    size_t at = 8;
    while (at + 12 <= file.size()) {
        uint32_t size = be32(&file[at]);
        std::string type(reinterpret_cast<const char*>(&file[at + 4]), 4);
        const uint8_t* data = &file[at + 8];
        if (crc32(0, &file[at + 4], size + 4) != be32(data + size)) return png;
        if (type == "IHDR") {
            png.width = be32(data);
            png.height = be32(data + 4);
            png.depth = data[8];
            png.colourType = data[9];
        } else if (type == "PLTE") {
            png.palette.assign(data, data + size);
        } else if (type == "IDAT") {
            packed.insert(packed.end(), data, data + size);
        }
        at += 12 + size;
    }
    const size_t stride = png.width + 1;
    std::vector<uint8_t> raw(stride * png.height);
    uLongf rawSize = static_cast<uLongf>(raw.size());
    if (uncompress(raw.data(), &rawSize, packed.data(), static_cast<uLong>(packed.size())) != Z_OK) return png;
    if (rawSize != raw.size()) return png;
    png.pixels.resize(static_cast<size_t>(png.width) * png.height);
    for (uint32_t y = 0; y < png.height; ++y) {
        const uint8_t* line = &raw[y * stride];
        for (uint32_t x = 0; x < png.width; ++x) {
            uint8_t v = line[1 + x];
            if (line[0] == 2) v = static_cast<uint8_t>(v + (y ? png.pixels[(y - 1) * png.width + x] : 0));
            else if (line[0] != 0) return png;
            png.pixels[y * png.width + x] = v;
        }
    }
    png.ok = true;
    return png;
}
