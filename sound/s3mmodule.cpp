/*
 * Reads a Scream Tracker 3 module into memory and rebuilds it as the compact song image. The
 * conversion checks header and tables first, then numbers the channels in use, converts the
 * samples and repacks the patterns with those channel numbers. Only when nothing fatal can follow
 * does it hand out the warnings, add up the image size and write the parts in a fixed order:
 * header, orders, instrument records, patterns, one flag byte per instrument, sample data. Damage
 * that costs only a sample or a pattern leaves it silent or empty instead of failing the song.
 */
#include "sound/s3mmodule.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/system.h"
#include "sound/songimage.h"

namespace {

constexpr size_t kModuleHeaderSize = 96;
constexpr size_t kModuleInstrumentSize = 80;
constexpr int kMaxInstruments = 255;
constexpr int kMaxPatterns = 256;
// The image stores a sample's length in 16 bits too, so convertSample shrinks anything longer.
constexpr uint32_t kMaxSampleFrames = 65535;
// A song image stores a pattern's length in 16 bits.
constexpr size_t kMaxPatternBytes = 65535;
constexpr size_t kMaxModuleBytes = 256u << 20;

// A default-constructed entry is an empty, silent instrument, which is what a missing record
// leaves behind.
struct ConvertedSample {
    std::vector<uint8_t> frames;  // 8-bit unsigned
    uint32_t loopStart = 0;
    uint32_t loopEnd = 0;
    bool looped = false;
    uint8_t volume = 0;
    uint32_t rate = 8363;
    bool fm = false;
    bool packed = false;     // stored in a packed format we do not read
    bool missing = false;    // its data lies past the end of the file
    bool cutShort = false;   // the file ends inside its data
    char name[28] = {};
};

// One 8-bit unsigned value from a stored sample frame.
uint8_t sampleValue(const uint8_t* p, bool is16Bit, bool isSigned) {
    // The high byte of a little-endian 16-bit frame is its value in 8 bits. Flipping the top bit
    // moves signed values to unsigned ones: 0 becomes 128 (silence), -128 becomes 0.
    uint8_t high = is16Bit ? p[1] : p[0];
    return isSigned ? static_cast<uint8_t>(high ^ 0x80) : high;
}

// The caller must have checked that the whole record lies inside the file. Name, volume and rate
// are filled in before any early return, so FM, packed and missing samples still have a name for
// the warnings and the image.
void convertSample(const uint8_t* data, size_t size, const uint8_t* record, bool signedSamples, ConvertedSample& out) {
    std::memcpy(out.name, record + 48, sizeof out.name);
    out.volume = static_cast<uint8_t>(std::min<int>(record[28], 64));
    out.rate = readDword(record + 32);
    uint8_t type = record[0];
    if (type >= 2) {
        out.fm = true;
        return;
    }
    if (type != 1) return;  // empty
    if (record[30] != 0) {
        out.packed = true;
        return;
    }
    uint8_t flags = record[31];
    bool stereo = flags & 2;
    bool is16Bit = flags & 4;
    uint32_t length = readDword(record + 16);
    // The data's place is a 24-bit count of 16-byte units, with the high byte stored first, apart
    // from the low word: byte 13 = 1 and word 14 = 2 give 0x10002 * 16 = 0x100020.
    size_t offset = ((static_cast<size_t>(record[13]) << 16) | readWord(record + 14)) * 16;
    if (length == 0) return;
    if (offset >= size) {
        out.missing = true;
        return;
    }
    size_t frameBytes = is16Bit ? 2 : 1;
    // Counted in whole frames, so a 16-bit sample with a single byte left has none and ends up cut
    // short and empty.
    size_t available = (size - offset) / frameBytes;
    // A stereo sample stores its left frames, then its right ones; the
    // left ones are played, as a mono sample.
    out.cutShort = length > available || (stereo && available < 2 * static_cast<size_t>(length));
    if (length > available) length = static_cast<uint32_t>(available);
    if (length == 0) return;
    const uint8_t* left = data + offset;

    uint32_t loopStart = readDword(record + 20);
    // The loop end is held to the frames really present, after any cut. A loop that starts at or
    // past that point is dropped and the sample plays once.
    uint32_t loopEnd = std::min(readDword(record + 24), length);
    out.looped = (flags & 1) && loopStart < loopEnd;

    // Long samples are averaged down by a whole factor so they fit.
    uint32_t factor = (length + kMaxSampleFrames - 1) / kMaxSampleFrames;
    // Both divisions round up: 100000 frames give factor 2 and 50000 frames, while 65535 frames
    // still give factor 1 and are copied one to one.
    uint32_t frames = (length + factor - 1) / factor;
    out.frames.resize(frames);
    for (uint32_t i = 0; i < frames; ++i) {
        uint32_t sum = 0, count = 0;
        // The last group may be shorter than the factor but holds at least one frame, so the
        // division by count below is defined.
        for (uint32_t k = i * factor; k < std::min(length, (i + 1) * factor); ++k) {
            uint32_t v = sampleValue(left + k * frameBytes, is16Bit, signedSamples);
            sum += v;
            ++count;
        }
        // Adding half the count rounds to the nearest value: 10 and 13 average to (23 + 1) / 2 =
        // 12.
        out.frames[i] = static_cast<uint8_t>((sum + count / 2) / count);
    }
    if (out.looped) {
        // The start rounds down and the end up, so the shrunken loop covers all of the old one:
        // with factor 2, 101..201 becomes 50..101.
        out.loopStart = loopStart / factor;
        out.loopEnd = std::min(frames, (loopEnd + factor - 1) / factor);
        if (out.loopStart >= out.loopEnd) out.looped = false;
    }
    if (!out.looped) out.loopStart = out.loopEnd = 0;
    // Fewer frames for the same stretch of sound need a lower rate to keep the pitch: 16726 Hz at
    // factor 2 becomes 8363 Hz.
    out.rate /= factor;
}

// Repacks the 64 rows of one module pattern with the image's channel numbers.
// `channelMap` gives the image channel of each module channel, or -1; the
// instruments that heard events name are marked in `named`. Returns the
// number of rows the file holds (64 for a whole pattern; the rest are left
// empty), or -1 as soon as the rows would take more than kMaxPatternBytes.
int convertPattern(const uint8_t* data, size_t size, size_t offset, const int* channelMap,
                   std::vector<uint8_t>& rows, bool* named) {
    // The stored length is not used; the walk ends after 64 rows or at the end of the file.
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
        // p never exceeds size here, so the subtraction cannot wrap. An event whose fields are cut
        // off is dropped and ends the walk.
        if (fieldBytes > size - p) break;
        int channel = channelMap[what & 0x1F];
        // An event without fields must not be copied: on image channel 0 its byte would become 0,
        // which means end of row. Events on unused channels are left out as well, but their fields
        // are still stepped over below.
        if (channel >= 0 && fieldBytes > 0) {
            // Besides this event, 64 - row counts the end bytes still owed to the current and
            // later rows, so the padding after the loop cannot break the limit either.
            if (rows.size() + 1 + fieldBytes + (64 - row) > kMaxPatternBytes) return -1;
            rows.push_back(static_cast<uint8_t>((what & 0xE0) | channel));
            rows.insert(rows.end(), data + p, data + p + fieldBytes);
            if (what & 0x20) named[data[p + 1]] = true;
        }
        p += fieldBytes;
    }
    // A row broken off by the end of the file is not counted, but its events read so far stay in;
    // the first 0 added below closes it.
    int whole = row;
    for (; row < 64; ++row) rows.push_back(0);
    return whole;
}

// "3, 7, 12" (with "and N more" past the first few).
std::string listOf(const std::vector<std::string>& items) {
    constexpr size_t kShown = 8;
    std::string text;
    for (size_t i = 0; i < items.size() && i < kShown; ++i) text += (i ? ", " : "") + items[i];
    if (items.size() > kShown) text += " and " + std::to_string(items.size() - kShown) + " more";
    return text;
}

std::string sampleLabel(int index, const ConvertedSample& s) {
    // The name may fill all 28 bytes without a terminator, hence the bounded length.
    std::string name(s.name, strnlen(s.name, sizeof s.name));
    while (!name.empty() && name.back() == ' ') name.pop_back();
    // Control characters would break up the one-line warning.
    for (char& c : name)
        if (static_cast<unsigned char>(c) < 32) c = ' ';
    return std::to_string(index + 1) + (name.empty() ? "" : " \"" + name + "\"");
}

}  // namespace

// Returns false with `error` set and both `image` and `warnings` empty, since every failure comes
// before either is filled. `warnings` may be null.
bool convertS3mToImage(const uint8_t* data, size_t size, std::vector<uint8_t>& image, std::string& error,
                       std::vector<std::string>* warnings) {
    image.clear();
    if (warnings) warnings->clear();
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
    // These limits also keep the arrays below in range: with 255 instruments, named[i + 1] reaches
    // at most named[255].
    if (orderCount > kMaxOrders || instrumentCount > kMaxInstruments || patternCount > kMaxPatterns) {
        error = "too many orders, instruments or patterns for an S3M module";
        return false;
    }
    if (patternCount == 0) {
        error = "the module has no patterns";
        return false;
    }
    // The tables lie back to back after the header: 32 orders, 10 instruments and 5 patterns end
    // at 96 + 32 + 2 * 15 = 158. The optional 32-byte pan table starts there, and is read only
    // when byte 53 announces it.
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
    // Channels in use are numbered without gaps: if only 0, 1 and 4 are used, they become 0, 1 and
    // 2. Muted channels keep a number, so their events stay in the patterns.
    for (int c = 0; c < 32; ++c) {
        uint8_t setting = data[64 + c];
        channelMap[c] = -1;
        if (setting == 0xFF || (setting & 0x7F) >= 32) continue;
        int pan = 128;
        // Pan positions 0..15 span hard left (0) to hard right (256).
        // A mono module plays its channels in the centre, but for those its
        // pan table places.
        if ((setting & 0x7F) < 16 && stereo) pan = (setting & 0x7F) < 8 ? (3 * 256 + 7) / 15 : (12 * 256 + 7) / 15;
        // Applied last, so a pan table entry with bit 0x20 set overrides the left or right
        // default. The rounded scaling puts position 3 at 51 and position 12 at 205.
        if (defaultPanning && (panning[c] & 0x20)) pan = ((panning[c] & 0x0F) * 256 + 7) / 15;
        channelMap[c] = channelCount;
        // Halving around the centre makes 0..256 fit a signed byte as -64..64. A muted channel
        // stores the mark in place of its pan.
        channelPan[channelCount] = (setting & 0x80) ? kSongChannelMuted : static_cast<int8_t>((pan - 128) / 2);
        ++channelCount;
    }

    // 0xFE entries are skipped markers and 0xFF ends the list, so a list with nothing else before
    // its end has no pattern to start on.
    int firstOrder = 0;
    while (firstOrder < orderCount && orders[firstOrder] == 0xFE) ++firstOrder;
    if (firstOrder == orderCount || orders[firstOrder] == 0xFF) {
        error = "the order list names no pattern to play";
        return false;
    }

    // What is missing or cannot be played is left out, with one warning
    // line for each kind of damage.
    std::vector<std::string> recordsMissing, samplesMissing, samplesCut, samplesPacked, patternsMissing,
        patternsCut, ordersMissing, fmNamed;

    std::vector<ConvertedSample> samples(instrumentCount);
    for (int i = 0; i < instrumentCount; ++i) {
        // Pointers count 16-byte units from the start of the file.
        size_t at = static_cast<size_t>(readWord(instrumentPointers + 2 * i)) * 16;
        if (at == 0) continue;  // no record: an empty instrument
        if (at + kModuleInstrumentSize > size) {
            recordsMissing.push_back(std::to_string(i + 1));
            continue;
        }
        ConvertedSample& sample = samples[i];
        convertSample(data, size, data + at, signedSamples, sample);
        if (sample.missing) samplesMissing.push_back(sampleLabel(i, sample));
        if (sample.cutShort) samplesCut.push_back(sampleLabel(i, sample));
        if (sample.packed) samplesPacked.push_back(sampleLabel(i, sample));
    }

    // Scream Tracker 3 keeps a sample's place in the UltraSound's memory in
    // the word at 40 of its record (1 under the other drivers).
    bool ultraSound = false;
    for (int i = 0; i < instrumentCount; ++i) {
        size_t at = static_cast<size_t>(readWord(instrumentPointers + 2 * i)) * 16;
        if (at != 0 && at + kModuleInstrumentSize <= size && data[at] == 1 && readWord(data + at + 40) > 1)
            ultraSound = true;
    }

    bool named[256] = {};
    std::vector<std::vector<uint8_t>> patterns(patternCount);
    for (int i = 0; i < patternCount; ++i) {
        size_t at = static_cast<size_t>(readWord(patternPointers + 2 * i)) * 16;
        // Each 0 byte is an empty row, so 64 of them make a whole empty pattern.
        if (at == 0) {
            patterns[i].assign(64, 0);
            continue;
        }
        if (at + 2 > size) {
            patternsMissing.push_back(std::to_string(i));
            patterns[i].assign(64, 0);
            continue;
        }
        int whole = convertPattern(data, size, at, channelMap, patterns[i], named);
        if (whole < 0) {
            error = "pattern " + std::to_string(i) + " is too long for a song image (its rows take more than " +
                    std::to_string(kMaxPatternBytes) + " bytes)";
            return false;
        }
        if (whole < 64)
            patternsCut.push_back(std::to_string(i) + " (the file ends in row " + std::to_string(whole) + ")");
    }
    // This has to wait until all patterns are converted, because only they tell which instruments
    // are named. Events number instruments from 1.
    for (int i = 0; i < instrumentCount; ++i)
        if (samples[i].fm && named[i + 1]) fmNamed.push_back(sampleLabel(i, samples[i]));

    std::vector<bool> listed(256);
    for (int i = firstOrder; i < orderCount && orders[i] != 0xFF; ++i)
        if (orders[i] != 0xFE && orders[i] >= patternCount && !listed[orders[i]]) {
            listed[orders[i]] = true;
            ordersMissing.push_back(std::to_string(orders[i]));
        }

    if (warnings) {
        auto warn = [&](const std::vector<std::string>& items, const std::string& what) {
            if (!items.empty()) warnings->push_back(what + ": " + listOf(items));
        };
        warn(recordsMissing, "instruments missing (their records lie past the end of the file)");
        warn(samplesMissing, "samples missing (their data lies past the end of the file)");
        warn(samplesCut, "samples cut short (the file ends inside their data)");
        warn(samplesPacked, "samples in a packed format, which is not read (they stay silent)");
        warn(patternsMissing, "patterns missing (they lie past the end of the file; they play empty)");
        warn(patternsCut, "patterns cut short (the rest of their rows play empty)");
        warn(ordersMissing, "the order list names patterns the module does not have (they play empty)");
        warn(fmNamed, "FM (AdLib) instruments, which are not played");
    }

    // Assemble the image.
    size_t total = kSongHeaderSize + orderCount + kSongInstrumentSize * instrumentCount + instrumentCount;
    for (auto& p : patterns) total += 2 + p.size();
    for (auto& s : samples) total += s.frames.size();
    image.assign(total, 0);
    uint8_t* out = image.data();
    std::memcpy(out, "SCRM", 4);
    std::memcpy(out + kSongTitleOffset, data, kSongTitleSize);
    out[kSongTitleOffset + kSongTitleSize - 1] = 0;
    writeWord(out + kOrderCountOffset, orderCount);
    writeWord(out + kInstrumentCountOffset, instrumentCount);
    writeWord(out + kPatternCountOffset, patternCount);
    writeWord(out + kChannelCountOffset, channelCount);
    // The other module flags are dropped.
    uint16_t flags = moduleFlags & (kSongFlagAmigaLimits | kSongFlagFastSlides);
    if (trackerVersion == 0x1300) flags |= kSongFlagFastSlides;  // version 3.00 always slides fast
    if ((trackerVersion & 0xF000) == 0x3000) flags |= kSongFlagImpulseTracker;
    else if ((trackerVersion & 0xF000) == 0x1000 && ultraSound) flags |= kSongFlagUltraSound;
    writeWord(out + kSongFlagsOffset, flags);
    out[kSongGlobalVolumeOffset] = static_cast<uint8_t>(std::min<int>(data[48], 64));
    out[kSongInitialSpeedOffset] = data[49];
    out[kSongInitialTempoOffset] = data[50];
    out[kSongMasterVolumeOffset] = data[51];
    std::memcpy(out + kSongPanningOffset, channelPan, kSongMaxChannels);

    size_t p = kSongHeaderSize;
    std::memcpy(out + p, orders, orderCount);
    p += orderCount;
    for (int i = 0; i < instrumentCount; ++i, p += kSongInstrumentSize) {
        const ConvertedSample& s = samples[i];
        uint8_t* r = out + p;
        r[kInstrumentTypeOffset] = s.fm ? kSongInstrumentFm : 0;
        std::memcpy(r + kInstrumentNameOffset, s.name, sizeof s.name);
        r[kInstrumentNameOffset + kInstrumentNameSize - 1] = 0;
        // None of these casts loses anything: convertSample keeps the frames within 65535, and the
        // loop points lie within the frames.
        writeWord(r + kSampleLength, static_cast<uint16_t>(s.frames.size()));
        writeWord(r + kLoopStart, s.loopStart);
        writeWord(r + kLoopEnd, s.loopEnd);
        r[kLoopFlag] = s.looped ? 1 : 0;
        r[kVolume] = s.volume;
        writeDword(r + kC2Rate, s.rate);
    }
    for (auto& rows : patterns) {
        // The length leaves out its own two bytes; convertPattern has kept it within 16 bits.
        writeWord(out + p, static_cast<uint16_t>(rows.size()));
        std::memcpy(out + p + 2, rows.data(), rows.size());
        p += 2 + rows.size();
    }
    // The flag tells whether the instrument has any sample data.
    for (int i = 0; i < instrumentCount; ++i) out[p++] = samples[i].frames.empty() ? 0 : 1;
    for (auto& s : samples) {
        uint8_t previous = 0;
        for (uint8_t v : s.frames) {
            // Samples are stored as differences modulo 256, each starting from 0: 128, 130, 127
            // become 128, 2, 253. Adding them up in a byte gives the values back.
            out[p++] = static_cast<uint8_t>(v - previous);
            previous = v;
        }
    }
    return true;
}

// On failure `bytes` may still hold the part read so far, so use it only when this returns true.
// An empty file counts as read and is turned down by the conversion.
bool readS3mFile(const char* path, std::vector<uint8_t>& bytes, std::string& error) {
    bytes.clear();
    std::FILE* f = openFile(path, "rb");
    if (f == nullptr) {
        error = std::string("cannot read ") + path + ": " + std::strerror(errno);
        return false;
    }
    uint8_t chunk[1 << 16];
    size_t got;
    // Cleared so that an old error is not reported as the cause of a failed read.
    errno = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
        // Checked before the chunk is added, so memory use stays bounded even for an endless
        // input.
        if (bytes.size() + got > kMaxModuleBytes) {
            std::fclose(f);
            error = std::string("cannot read ") + path + ": larger than any S3M module (" +
                    std::to_string(kMaxModuleBytes >> 20) + " MiB)";
            return false;
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    bool failed = std::ferror(f) != 0;
    // Saved before fclose, which may change errno.
    int cause = errno;
    std::fclose(f);
    if (failed) {
        error = std::string("cannot read ") + path + ": " + std::strerror(cause != 0 ? cause : EIO);
        return false;
    }
    return true;
}
