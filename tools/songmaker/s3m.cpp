// Writes the song as a Scream Tracker 3 module: header, order list, pointer
// tables and channel panning, then the instrument headers, the packed
// patterns and the 8-bit unsigned sample data, each on a 16-byte paragraph.
#include <algorithm>
#include <cstring>

#include "platform/endian.h"
#include "songmaker.h"

namespace {

void put8(std::vector<uint8_t>& b, size_t at, unsigned v) { b[at] = uint8_t(v); }
void putText(std::vector<uint8_t>& b, size_t at, const std::string& text, size_t room) {
    std::memcpy(&b[at], text.data(), std::min(text.size(), room - 1));
}
void alignParagraph(std::vector<uint8_t>& b) { b.resize((b.size() + 15) / 16 * 16, 0); }

// Packs one pattern: per row, each channel with something in it, then 0.
std::vector<uint8_t> packPattern(const Pattern& p) {
    std::vector<uint8_t> out = {0, 0};
    for (int row = 0; row < kRowsPerPattern; ++row) {
        for (size_t ch = 0; ch < p.channels.size(); ++ch) {
            const Cell& c = p.channels[ch][size_t(row)];
            uint8_t what = uint8_t(ch);
            bool hasNote = c.note != kNoNote || c.instrument != 0;
            if (hasNote) what |= 0x20;
            if (c.volume >= 0) what |= 0x40;
            if (c.command != 0) what |= 0x80;
            if ((what & 0xE0) == 0) continue;
            out.push_back(what);
            if (hasNote) {
                uint8_t note = 255;
                if (c.note == kNoteOff) note = 254;
                else if (c.note != kNoNote) note = uint8_t(((c.note / 12) << 4) | (c.note % 12));
                out.push_back(note);
                out.push_back(uint8_t(c.instrument));
            }
            if (c.volume >= 0) out.push_back(uint8_t(c.volume));
            if (c.command != 0) {
                out.push_back(uint8_t(c.command));
                out.push_back(uint8_t(c.info));
            }
        }
        out.push_back(0);
    }
    writeWord(&out[0], unsigned(out.size()));  // the length counts its own two bytes
    return out;
}

}  // namespace

std::vector<uint8_t> writeS3m(const Song& song) {
    const size_t orders = song.orders.size();
    const size_t instruments = song.instruments.size();
    const size_t patterns = song.patterns.size();
    std::vector<uint8_t> b(96 + orders + 2 * instruments + 2 * patterns + 32, 0);

    putText(b, 0, song.title, 28);
    put8(b, 28, 0x1A);
    put8(b, 29, 16);  // a module
    writeWord(&b[32], unsigned(orders));
    writeWord(&b[34], unsigned(instruments));
    writeWord(&b[36], unsigned(patterns));
    writeWord(&b[38], 0);       // no flags
    writeWord(&b[40], 0x1320);  // made as by Scream Tracker 3.20
    writeWord(&b[42], 2);       // unsigned samples
    std::memcpy(&b[44], "SCRM", 4);
    put8(b, 48, unsigned(song.globalVolume));
    put8(b, 49, unsigned(song.speed));
    put8(b, 50, unsigned(song.tempo));
    put8(b, 51, 0x80 | unsigned(song.masterVolume));  // stereo
    put8(b, 52, 16);   // click removal channels
    put8(b, 53, 252);  // the panning table below is to be used

    // Channel settings: left channels take the slots L1..L8, right ones R1..R8.
    int nextLeft = 0, nextRight = 8;
    for (int ch = 0; ch < kMaxChannels; ++ch) {
        unsigned setting = 255;
        if (ch < song.channelCount) {
            bool left = song.pan[ch] < 8;
            if (left && nextLeft > 7) left = false;
            if (!left && nextRight > 15) left = true;
            setting = unsigned(left ? nextLeft++ : nextRight++);
        }
        put8(b, size_t(64 + ch), setting);
    }
    for (size_t i = 0; i < orders; ++i) put8(b, 96 + i, unsigned(song.orders[i]));
    const size_t instrumentPointers = 96 + orders;
    const size_t patternPointers = instrumentPointers + 2 * instruments;
    const size_t panTable = patternPointers + 2 * patterns;
    for (int ch = 0; ch < kMaxChannels; ++ch)
        put8(b, panTable + size_t(ch), ch < song.channelCount ? 0x20u | unsigned(song.pan[ch]) : 0u);
    alignParagraph(b);

    std::vector<size_t> headerAt(instruments);
    for (size_t i = 0; i < instruments; ++i) {
        headerAt[i] = b.size();
        writeWord(&b[instrumentPointers + 2 * i], unsigned(b.size() / 16));
        b.resize(b.size() + 80, 0);
    }
    for (size_t p = 0; p < patterns; ++p) {
        writeWord(&b[patternPointers + 2 * p], unsigned(b.size() / 16));
        std::vector<uint8_t> packed = packPattern(song.patterns[p]);
        b.insert(b.end(), packed.begin(), packed.end());
        alignParagraph(b);
    }
    for (size_t i = 0; i < instruments; ++i) {
        const ScoreInstrument& inst = song.instruments[i];
        const SynthSample& s = inst.sample;
        const size_t h = headerAt[i];
        const size_t dataAt = b.size();
        put8(b, h, 1);  // a sampled instrument
        putText(b, h + 1, inst.fileName, 13);
        put8(b, h + 13, unsigned(dataAt / 16 >> 16));
        writeWord(&b[h + 14], unsigned(dataAt / 16 & 0xFFFF));
        writeDword(&b[h + 16], uint32_t(s.data.size()));
        writeDword(&b[h + 20], s.loops ? s.loopStart : 0);
        writeDword(&b[h + 24], s.loops ? s.loopEnd : 0);
        put8(b, h + 28, unsigned(inst.volume));
        put8(b, h + 30, 0);  // not packed
        put8(b, h + 31, s.loops ? 1 : 0);
        writeDword(&b[h + 32], s.c2spd);
        putText(b, h + 48, inst.name, 28);
        std::memcpy(&b[h + 76], "SCRS", 4);
        for (int8_t v : s.data) b.push_back(uint8_t(v + 128));
        alignParagraph(b);
    }
    return b;
}
