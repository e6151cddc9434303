#include "tools/s3mfile/s3mfile.h"

#include <algorithm>
#include <cstring>

#include "platform/endian.h"

namespace {

void putText(std::vector<uint8_t>& b, size_t at, const std::string& text, size_t room) {
    std::memcpy(&b[at], text.data(), std::min(text.size(), room - 1));
}

void alignParagraph(std::vector<uint8_t>& b) { b.resize((b.size() + 15) / 16 * 16, 0); }

}  // namespace

void packCell(std::vector<uint8_t>& row, int channel, bool hasNote, uint8_t note, uint8_t instrument, int volume,
              uint8_t command, uint8_t info) {
    uint8_t what = static_cast<uint8_t>(channel);
    if (hasNote) what |= 0x20;
    if (volume >= 0) what |= 0x40;
    if (command != 0) what |= 0x80;
    row.push_back(what);
    if (hasNote) {
        row.push_back(note);
        row.push_back(instrument);
    }
    if (volume >= 0) row.push_back(static_cast<uint8_t>(volume));
    if (command != 0) {
        row.push_back(command);
        row.push_back(info);
    }
}

std::vector<uint8_t> writeS3mFile(const S3mFile& file) {
    const size_t orders = file.orders.size();
    const size_t instruments = file.instruments.size();
    const size_t patterns = file.patterns.size();
    std::vector<uint8_t> b(96 + orders + 2 * instruments + 2 * patterns + (file.hasPanning ? 32 : 0), 0);

    putText(b, 0, file.title, 28);
    b[28] = 0x1A;
    b[29] = 16;  // a module
    writeWord(&b[32], static_cast<uint16_t>(orders));
    writeWord(&b[34], static_cast<uint16_t>(instruments));
    writeWord(&b[36], static_cast<uint16_t>(patterns));
    writeWord(&b[38], file.flags);
    writeWord(&b[40], file.tracker);
    writeWord(&b[42], 2);  // unsigned samples
    std::memcpy(&b[44], "SCRM", 4);
    b[48] = file.globalVolume;
    b[49] = file.speed;
    b[50] = file.tempo;
    b[51] = file.masterVolume;
    b[52] = file.clickRemoval;
    b[53] = file.hasPanning ? 252 : 0;
    std::copy(file.channelSettings.begin(), file.channelSettings.end(), b.begin() + 64);
    std::copy(file.orders.begin(), file.orders.end(), b.begin() + 96);
    const size_t instrumentPointers = 96 + orders;
    const size_t patternPointers = instrumentPointers + 2 * instruments;
    if (file.hasPanning)
        std::copy(file.panning.begin(), file.panning.end(), b.begin() + patternPointers + 2 * patterns);

    // Every part begins on a paragraph.
    std::vector<size_t> headerAt(instruments);
    for (size_t i = 0; i < instruments; ++i) {
        alignParagraph(b);
        headerAt[i] = b.size();
        writeWord(&b[instrumentPointers + 2 * i], static_cast<uint16_t>(b.size() / 16));
        b.resize(b.size() + 80, 0);
    }
    for (size_t p = 0; p < patterns; ++p) {
        alignParagraph(b);
        writeWord(&b[patternPointers + 2 * p], static_cast<uint16_t>(b.size() / 16));
        const size_t start = b.size();
        b.resize(start + 2, 0);
        b.insert(b.end(), file.patterns[p].begin(), file.patterns[p].end());
        writeWord(&b[start], static_cast<uint16_t>(b.size() - start));  // the length counts its own two bytes
    }
    for (size_t i = 0; i < instruments; ++i) {
        const S3mInstrument& inst = file.instruments[i];
        const size_t h = headerAt[i];
        alignParagraph(b);
        const size_t dataAt = b.size();
        b[h] = 1;  // a sampled instrument
        putText(b, h + 1, inst.fileName, 13);
        b[h + 13] = static_cast<uint8_t>(dataAt / 16 >> 16);
        writeWord(&b[h + 14], static_cast<uint16_t>(dataAt / 16 & 0xFFFF));
        writeDword(&b[h + 16], static_cast<uint32_t>(inst.data.size()));
        writeDword(&b[h + 20], inst.loopStart);
        writeDword(&b[h + 24], inst.loopEnd);
        b[h + 28] = inst.volume;
        b[h + 30] = 0;  // not packed
        b[h + 31] = static_cast<uint8_t>((inst.looped ? 1 : 0) | (inst.right.empty() ? 0 : 2));
        writeDword(&b[h + 32], inst.c2spd);
        writeWord(&b[h + 40], inst.driverWord);
        putText(b, h + 48, inst.name, 28);
        std::memcpy(&b[h + 76], "SCRS", 4);
        b.insert(b.end(), inst.data.begin(), inst.data.end());
        b.insert(b.end(), inst.right.begin(), inst.right.end());
    }
    if (file.padEnd) alignParagraph(b);
    return b;
}
