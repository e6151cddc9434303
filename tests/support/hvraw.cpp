#include "support/hvraw.h"

#include <cstring>

#include "platform/endian.h"


RawRecordReader::RawRecordReader(const std::string& path) {
    file_ = std::fopen(path.c_str(), "rb");
    if (!file_) return;
    uint8_t raw[16];
    if (std::fread(raw, 1, 16, file_) != 16) return;
    std::memcpy(header_.magic, raw, 8);
    header_.flags = readDword(raw + 8);
    header_.reserved = readDword(raw + 12);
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
    frame.index = readDword(raw);
    frame.kind = raw[4];
    frame.scene = raw[5];
    frame.frameCounter = raw[6];
    frame.noiseIndex = raw[7];
    frame.songPos = static_cast<int16_t>(readWord(raw + 8));
    frame.songRow = static_cast<int16_t>(readWord(raw + 10));
    frame.sceneTime = readWord(raw + 12);
    frame.retraceTicks = readWord(raw + 14);
    std::memcpy(frame.palette, raw + 16, 768);
    std::memcpy(frame.pixels, raw + 784, 64000);
    return true;
}

bool sameInputs(const FrameInputs& a, const FrameInputs& b) {
    return a.kind == b.kind && a.scene == b.scene && a.frameCounter == b.frameCounter &&
           a.noiseIndex == b.noiseIndex && a.songPos == b.songPos && a.songRow == b.songRow &&
           a.sceneTime == b.sceneTime && a.retraceTicks == b.retraceTicks;
}
