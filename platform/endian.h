#pragma once
// Little-endian words and double words in memory, as the PC stores them:
// the one reader and writer for the song image, the file formats, the
// tools and the tests.
#include <cstdint>

inline uint16_t readWord(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline void writeWord(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline uint32_t readDword(const uint8_t* p) { return readWord(p) | static_cast<uint32_t>(readWord(p + 2)) << 16; }
inline void writeDword(uint8_t* p, uint32_t v) {
    writeWord(p, static_cast<uint16_t>(v));
    writeWord(p + 2, static_cast<uint16_t>(v >> 16));
}
