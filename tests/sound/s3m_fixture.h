#pragma once
// Small S3M modules written in the tests, and a harness that converts one,
// loads it and plays it through the song player, collecting the row starts.
#include <cstdint>
#include <string>
#include <vector>

#include "music/song.h"
#include "platform/endian.h"
#include "sound/s3mmodule.h"
#include "sound/s3mplayer.h"
#include "sound/sound.h"
#include "tools/s3mfile/s3mfile.h"

namespace s3mfix {

struct Cell {
    int channel;
    uint8_t note = 255;  // 255 none, 254 cut, else octave << 4 | semitone
    uint8_t instrument = 0;
    int volume = -1;  // -1 none
    char command = 0;  // 'A'..'Z', 0 none
    uint8_t info = 0;
};

struct Pattern {
    std::vector<std::vector<Cell>> rows = std::vector<std::vector<Cell>>(64);
};

struct Sample {
    std::vector<uint8_t> data;  // 8-bit unsigned
    uint32_t loopStart = 0, loopEnd = 0;
    bool looped = false;
    uint8_t volume = 64;
    uint32_t c2 = 8363;
};

struct Module {
    uint8_t speed = 6, tempo = 125, globalVolume = 64;
    uint16_t flags = 0;
    // The tracker that saved the module: 0x13xx Scream Tracker 3, 0x3xxx
    // Impulse Tracker, 0x5xxx OpenMPT.
    uint16_t tracker = 0x1320;
    int channels = 4;
    std::vector<uint8_t> orders{0};
    std::vector<Pattern> patterns{Pattern{}};
    std::vector<Sample> samples;
};

// The module as an .s3m file: no panning table, the last sample not filled
// out to a paragraph.
inline std::vector<uint8_t> writeS3m(const Module& m) {
    S3mFile f;
    f.title = "fixture";
    f.flags = m.flags;
    f.tracker = m.tracker;
    f.globalVolume = m.globalVolume;
    f.speed = m.speed;
    f.tempo = m.tempo;
    for (int c = 0; c < 32; ++c)
        f.channelSettings[c] = c < m.channels ? static_cast<uint8_t>(c % 2 ? 8 + c / 2 : c / 2) : 255;
    f.orders = m.orders;
    for (const Sample& s : m.samples) {
        S3mInstrument inst;
        inst.data = s.data;
        inst.loopStart = s.loopStart & 0xFFFF;
        inst.loopEnd = s.loopEnd & 0xFFFF;
        inst.volume = s.volume;
        inst.looped = s.looped;
        inst.c2spd = s.c2;
        f.instruments.push_back(inst);
    }
    for (const Pattern& p : m.patterns) {
        std::vector<uint8_t> packed;
        for (const auto& row : p.rows) {
            for (const Cell& c : row)
                packCell(packed, c.channel, c.note != 255 || c.instrument, c.note, c.instrument, c.volume,
                         c.command ? static_cast<uint8_t>(c.command - 'A' + 1) : 0, c.info);
            packed.push_back(0);
        }
        f.patterns.push_back(packed);
    }
    f.padEnd = false;
    return writeS3mFile(f);
}

// A looped square wave, loud enough to hear in every test.
inline Sample squareSample(uint32_t length = 64) {
    Sample s;
    for (uint32_t i = 0; i < length; ++i) s.data.push_back(i < length / 2 ? 224 : 32);
    s.looped = true;
    s.loopEnd = length;
    return s;
}

struct RowStart {
    uint64_t frame;
    int order, row;
};

// Plays a module through the converter, the loader and the player.
struct Playback {
    std::vector<uint8_t> image;
    SongImage* song = nullptr;
    std::vector<int16_t> audio;

    static std::vector<RowStart>*& sink() {
        static std::vector<RowStart>* rows = nullptr;
        return rows;
    }
    std::vector<RowStart> rows;

    bool open(const std::vector<uint8_t>& file, bool loop = false) {
        std::string error;
        if (!convertS3mToImage(file.data(), file.size(), image, error)) return false;
        song = loadSong(image.data(), songPlayer());
        sink() = &rows;
        playerSetRowListener([](uint64_t frame, int order, int row) { sink()->push_back({frame, order, row}); });
        playerSetLoopAtEnd(loop);
        return playerStart(song, 0);
    }
    explicit Playback(const Module& m, bool loop = false) { open(writeS3m(m), loop); }
    explicit Playback(const std::vector<uint8_t>& file, bool loop = false) { open(file, loop); }
    // Renders until the song ends or `limit` frames have passed.
    void run(uint64_t limit = 44100ull * 120, uint32_t block = 4096) {
        std::vector<int16_t> buffer(2 * static_cast<size_t>(block));
        uint64_t done = 0;
        while (done < limit && !playerEnded()) {
            uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(block, limit - done));
            playerRender(buffer.data(), n);
            audio.insert(audio.end(), buffer.begin(), buffer.begin() + 2 * n);
            done += n;
        }
    }
    ~Playback() {
        playerStop();
        playerSetRowListener(nullptr);
        sink() = nullptr;
        if (song) unloadSong(song);
    }
};

}  // namespace s3mfix
