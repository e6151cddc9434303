#include "support/hvraw.h"

#include <cstring>

namespace {
uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t u32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
}  // namespace

RawRecordReader::RawRecordReader(const std::string& path) {
    file_ = std::fopen(path.c_str(), "rb");
    if (!file_) return;
    uint8_t raw[16];
    if (std::fread(raw, 1, 16, file_) != 16) return;
    std::memcpy(header_.magic, raw, 8);
    header_.flags = u32(raw + 8);
    header_.reserved = u32(raw + 12);
    ok_ = std::memcmp(header_.magic, "HVRAW001", 8) == 0;
}

RawRecordReader::~RawRecordReader() {
    if (file_) std::fclose(file_);
}

bool RawRecordReader::next(RawFrame& frame) {
    static uint8_t raw[kRawFrameSize];
    const size_t got = std::fread(raw, 1, kRawFrameSize, file_);
    if (got != kRawFrameSize) {
        truncated_ = got != 0;
        return false;
    }
    frame.index = u32(raw);
    frame.kind = raw[4];
    frame.scene = raw[5];
    frame.frameCounter = raw[6];
    frame.noiseIndex = raw[7];
    frame.songPos = static_cast<int16_t>(u16(raw + 8));
    frame.songRow = static_cast<int16_t>(u16(raw + 10));
    frame.sceneTime = u16(raw + 12);
    frame.retraceTicks = u16(raw + 14);
    std::memcpy(frame.palette, raw + 16, 768);
    std::memcpy(frame.pixels, raw + 784, 64000);
    return true;
}
