// Writes the song as a Scream Tracker 3 module (tools/s3mfile): stereo, the
// channels panned by the score, the 8-bit signed samples stored unsigned.
#include "songmaker.h"
#include "tools/s3mfile/s3mfile.h"

namespace {

// Packs one pattern: per row, each channel with something in it, then 0.
std::vector<uint8_t> packPattern(const Pattern& p) {
    std::vector<uint8_t> out;
    for (int row = 0; row < kRowsPerPattern; ++row) {
        for (size_t ch = 0; ch < p.channels.size(); ++ch) {
            const Cell& c = p.channels[ch][size_t(row)];
            const bool hasNote = c.note != kNoNote || c.instrument != 0;
            if (!hasNote && c.volume < 0 && c.command == 0) continue;
            uint8_t note = 255;
            if (c.note == kNoteOff) note = 254;
            else if (c.note != kNoNote) note = uint8_t(((c.note / 12) << 4) | (c.note % 12));
            packCell(out, int(ch), hasNote, note, uint8_t(c.instrument), c.volume, uint8_t(c.command),
                     uint8_t(c.info));
        }
        out.push_back(0);
    }
    return out;
}

}  // namespace

std::vector<uint8_t> writeS3m(const Song& song) {
    S3mFile f;
    f.title = song.title;
    f.globalVolume = uint8_t(song.globalVolume);
    f.speed = uint8_t(song.speed);
    f.tempo = uint8_t(song.tempo);
    f.masterVolume = uint8_t(0x80 | song.masterVolume);  // stereo
    f.clickRemoval = 16;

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
        f.channelSettings[size_t(ch)] = uint8_t(setting);
        f.panning[size_t(ch)] = ch < song.channelCount ? uint8_t(0x20u | unsigned(song.pan[ch])) : 0;
    }
    f.hasPanning = true;
    for (int order : song.orders) f.orders.push_back(uint8_t(order));
    for (const ScoreInstrument& inst : song.instruments) {
        const SynthSample& s = inst.sample;
        S3mInstrument out;
        out.fileName = inst.fileName;
        out.name = inst.name;
        for (int8_t v : s.data) out.data.push_back(uint8_t(v + 128));
        out.loopStart = s.loops ? s.loopStart : 0;
        out.loopEnd = s.loops ? s.loopEnd : 0;
        out.volume = uint8_t(inst.volume);
        out.looped = s.loops;
        out.c2spd = s.c2spd;
        f.instruments.push_back(out);
    }
    for (const Pattern& p : song.patterns) f.patterns.push_back(packPattern(p));
    return writeS3mFile(f);
}
