#include "sound/s3mmodule.h"

#include <algorithm>
#include <cstring>

#include "sound/songimage.h"

namespace {

constexpr size_t kModuleHeaderSize = 96;
constexpr size_t kModuleInstrumentSize = 80;
constexpr int kMaxInstruments = 255;
constexpr int kMaxPatterns = 256;
constexpr uint32_t kMaxSampleFrames = 65535;

uint32_t read32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
void write32(uint8_t* p, uint32_t v) {
    writeWord(p, static_cast<uint16_t>(v));
    writeWord(p + 2, static_cast<uint16_t>(v >> 16));
}

struct ConvertedSample {
    std::vector<uint8_t> frames;  // 8-bit unsigned
    uint32_t loopStart = 0;
    uint32_t loopEnd = 0;
    bool looped = false;
    uint8_t volume = 0;
    uint32_t rate = 8363;
    bool fm = false;
    char name[28] = {};
};

// One 8-bit unsigned value from a stored sample frame.
uint8_t sampleValue(const uint8_t* p, bool is16Bit, bool isSigned) {
    uint8_t high = is16Bit ? p[1] : p[0];
    return isSigned ? static_cast<uint8_t>(high ^ 0x80) : high;
}

void convertSample(const uint8_t* data, size_t size, const uint8_t* record, bool signedSamples, ConvertedSample& out) {
    std::memcpy(out.name, record + 48, sizeof out.name);
    out.volume = static_cast<uint8_t>(std::min<int>(record[28], 64));
    out.rate = read32(record + 32);
    uint8_t type = record[0];
    if (type >= 2) {
        out.fm = true;
        return;
    }
    if (type != 1 || record[30] != 0) return;  // empty, or a packed format we do not read
    uint8_t flags = record[31];
    bool stereo = flags & 2;
    bool is16Bit = flags & 4;
    uint32_t length = read32(record + 16);
    size_t offset = ((static_cast<size_t>(record[13]) << 16) | readWord(record + 14)) * 16;
    if (offset >= size || length == 0) return;
    size_t frameBytes = is16Bit ? 2 : 1;
    size_t available = (size - offset) / frameBytes;
    bool haveRight = stereo && available >= 2 * static_cast<size_t>(length);
    if (length > available) length = static_cast<uint32_t>(available);
    if (length == 0) return;
    const uint8_t* left = data + offset;
    const uint8_t* right = left + static_cast<size_t>(length) * frameBytes;

    uint32_t loopStart = read32(record + 20);
    uint32_t loopEnd = std::min(read32(record + 24), length);
    out.looped = (flags & 1) && loopStart < loopEnd;

    // Long samples are averaged down by a whole factor so they fit.
    uint32_t factor = (length + kMaxSampleFrames - 1) / kMaxSampleFrames;
    uint32_t frames = (length + factor - 1) / factor;
    out.frames.resize(frames);
    for (uint32_t i = 0; i < frames; ++i) {
        uint32_t sum = 0, count = 0;
        for (uint32_t k = i * factor; k < std::min(length, (i + 1) * factor); ++k) {
            uint32_t v = sampleValue(left + k * frameBytes, is16Bit, signedSamples);
            if (haveRight) v = (v + sampleValue(right + k * frameBytes, is16Bit, signedSamples) + 1) / 2;
            sum += v;
            ++count;
        }
        out.frames[i] = static_cast<uint8_t>((sum + count / 2) / count);
    }
    if (out.looped) {
        out.loopStart = loopStart / factor;
        out.loopEnd = std::min(frames, (loopEnd + factor - 1) / factor);
        if (out.loopStart >= out.loopEnd) out.looped = false;
    }
    if (!out.looped) out.loopStart = out.loopEnd = 0;
    out.rate /= factor;
}

// Repacks the 64 rows of one module pattern with the image's channel numbers.
// `channelMap` gives the image channel of each module channel, or -1.
void convertPattern(const uint8_t* data, size_t size, size_t offset, const int* channelMap,
                    std::vector<uint8_t>& rows) {
    size_t p = offset + 2;  // past the stored length word
    int row = 0;
    while (row < 64 && p < size) {
        uint8_t what = data[p++];
        if (what == 0) {
            rows.push_back(0);
            ++row;
            continue;
        }
        size_t fieldBytes = ((what & 0x20) ? 2 : 0) + ((what & 0x40) ? 1 : 0) + ((what & 0x80) ? 2 : 0);
        if (fieldBytes > size - p) break;
        int channel = channelMap[what & 0x1F];
        if (channel >= 0 && fieldBytes > 0) {
            rows.push_back(static_cast<uint8_t>((what & 0xE0) | channel));
            rows.insert(rows.end(), data + p, data + p + fieldBytes);
        }
        p += fieldBytes;
    }
    for (; row < 64; ++row) rows.push_back(0);
}

}  // namespace

bool convertS3mToImage(const uint8_t* data, size_t size, std::vector<uint8_t>& image, std::string& error) {
    image.clear();
    if (size < kModuleHeaderSize) {
        error = "file too short for an S3M module header";
        return false;
    }
    if (std::memcmp(data + 44, "SCRM", 4) != 0) {
        error = "not an S3M module (no SCRM signature)";
        return false;
    }
    int orderCount = readWord(data + 32);
    int instrumentCount = readWord(data + 34);
    int patternCount = readWord(data + 36);
    uint16_t moduleFlags = readWord(data + 38);
    uint16_t trackerVersion = readWord(data + 40);
    bool signedSamples = readWord(data + 42) == 1;
    if (orderCount > kMaxOrders || instrumentCount > kMaxInstruments || patternCount > kMaxPatterns) {
        error = "too many orders, instruments or patterns for an S3M module";
        return false;
    }
    size_t tables = kModuleHeaderSize + orderCount + 2 * static_cast<size_t>(instrumentCount + patternCount);
    bool defaultPanning = data[53] == 0xFC;
    if (tables + (defaultPanning ? 32 : 0) > size) {
        error = "order list or pointer tables run past the end of the file";
        return false;
    }
    const uint8_t* orders = data + kModuleHeaderSize;
    const uint8_t* instrumentPointers = orders + orderCount;
    const uint8_t* patternPointers = instrumentPointers + 2 * instrumentCount;
    const uint8_t* panning = data + tables;

    // Channels in use, their panning (0..256) and whether they are heard.
    int channelMap[32];
    int channelCount = 0;
    int8_t channelPan[kSongMaxChannels] = {};
    bool stereo = data[51] & 0x80;
    for (int c = 0; c < 32; ++c) {
        uint8_t setting = data[64 + c];
        channelMap[c] = -1;
        if (setting == 0xFF || (setting & 0x7F) >= 32) continue;
        int pan = 128;
        // Pan positions 0..15 span hard left (0) to hard right (256).
        if ((setting & 0x7F) < 16) pan = (setting & 0x7F) < 8 ? (3 * 256 + 7) / 15 : (12 * 256 + 7) / 15;
        if (defaultPanning && (panning[c] & 0x20)) pan = ((panning[c] & 0x0F) * 256 + 7) / 15;
        if (!stereo) pan = 128;
        channelMap[c] = channelCount;
        channelPan[channelCount] = (setting & 0x80) ? kSongChannelMuted : static_cast<int8_t>((pan - 128) / 2);
        ++channelCount;
    }

    std::vector<ConvertedSample> samples(instrumentCount);
    for (int i = 0; i < instrumentCount; ++i) {
        size_t at = static_cast<size_t>(readWord(instrumentPointers + 2 * i)) * 16;
        if (at == 0) continue;  // no record: an empty instrument
        if (at + kModuleInstrumentSize > size) {
            error = "instrument " + std::to_string(i + 1) + " lies outside the file";
            return false;
        }
        convertSample(data, size, data + at, signedSamples, samples[i]);
    }

    std::vector<std::vector<uint8_t>> patterns(patternCount);
    for (int i = 0; i < patternCount; ++i) {
        size_t at = static_cast<size_t>(readWord(patternPointers + 2 * i)) * 16;
        if (at == 0) {
            patterns[i].assign(64, 0);
            continue;
        }
        if (at + 2 > size) {
            error = "pattern " + std::to_string(i) + " lies outside the file";
            return false;
        }
        convertPattern(data, size, at, channelMap, patterns[i]);
    }

    // Assemble the image.
    size_t total = kSongHeaderSize + orderCount + kSongInstrumentSize * instrumentCount + instrumentCount;
    for (auto& p : patterns) total += 2 + p.size();
    for (auto& s : samples) total += s.frames.size();
    image.assign(total, 0);
    uint8_t* out = image.data();
    std::memcpy(out, "SCRM", 4);
    std::memcpy(out + 10, data, 28);
    out[37] = 0;
    writeWord(out + kOrderCountOffset, orderCount);
    writeWord(out + kInstrumentCountOffset, instrumentCount);
    writeWord(out + kPatternCountOffset, patternCount);
    writeWord(out + kChannelCountOffset, channelCount);
    uint16_t flags = moduleFlags & (kSongFlagAmigaLimits | kSongFlagFastSlides);
    if (trackerVersion == 0x1300) flags |= kSongFlagFastSlides;  // version 3.00 always slides fast
    writeWord(out + 50, flags);
    out[52] = static_cast<uint8_t>(std::min<int>(data[48], 64));
    out[53] = data[49];
    out[54] = data[50];
    out[55] = data[51];
    std::memcpy(out + kSongPanningOffset, channelPan, kSongMaxChannels);

    size_t p = kSongHeaderSize;
    std::memcpy(out + p, orders, orderCount);
    p += orderCount;
    for (int i = 0; i < instrumentCount; ++i, p += kSongInstrumentSize) {
        const ConvertedSample& s = samples[i];
        uint8_t* r = out + p;
        r[0] = s.fm ? kSongInstrumentFm : 0;
        std::memcpy(r + 13, s.name, sizeof s.name);
        r[13 + 31] = 0;
        writeWord(r + kSampleLength, static_cast<uint16_t>(s.frames.size()));
        writeWord(r + kLoopStart, s.loopStart);
        writeWord(r + kLoopEnd, s.loopEnd);
        r[kLoopFlag] = s.looped ? 1 : 0;
        r[kVolume] = s.volume;
        write32(r + kC2Rate, s.rate);
    }
    for (auto& rows : patterns) {
        writeWord(out + p, static_cast<uint16_t>(rows.size()));
        std::memcpy(out + p + 2, rows.data(), rows.size());
        p += 2 + rows.size();
    }
    for (int i = 0; i < instrumentCount; ++i) out[p++] = samples[i].frames.empty() ? 0 : 1;
    for (auto& s : samples) {
        uint8_t previous = 0;
        for (uint8_t v : s.frames) {
            out[p++] = static_cast<uint8_t>(v - previous);
            previous = v;
        }
    }
    return true;
}
