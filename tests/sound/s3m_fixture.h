#pragma once
// Small S3M modules written in the tests, and a harness that converts one,
// loads it and plays it through the song player, collecting the row starts.
#include <cmath>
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
    std::vector<uint8_t> right;  // a stereo sample's right channel (as long as data), or empty
    uint32_t loopStart = 0, loopEnd = 0;
    bool looped = false;
    uint8_t volume = 64;
    uint32_t c2 = 8363;
};

inline constexpr uint16_t kUltraSoundSample = 0x13;

struct Module {
    uint8_t speed = 6, tempo = 125, globalVolume = 64;
    uint8_t masterVolume = 0xB0;  // bit 7: stereo
    // The channels' pan table (0x20 | position 0..15 sets a channel's pan);
    // empty: the module has none.
    std::vector<uint8_t> panTable;
    // The word Scream Tracker 3 leaves in a saved sample's record: 1 under
    // the Sound Blaster driver, the sample's place in its memory under the
    // UltraSound's (kUltraSoundSample).
    uint16_t sampleDriverWord = 1;
    uint16_t flags = 0;
    // The tracker that saved the module: 0x13xx Scream Tracker 3, 0x3xxx
    // Impulse Tracker, 0x5xxx OpenMPT.
    uint16_t tracker = 0x1320;
    int channels = 4;
    std::vector<uint8_t> orders{0};
    std::vector<Pattern> patterns{Pattern{}};
    std::vector<Sample> samples;
};

// The module as an .s3m file, the last sample not filled out to a paragraph.
inline std::vector<uint8_t> writeS3m(const Module& m) {
    S3mFile f;
    f.title = "fixture";
    f.flags = m.flags;
    f.tracker = m.tracker;
    f.globalVolume = m.globalVolume;
    f.speed = m.speed;
    f.tempo = m.tempo;
    f.masterVolume = m.masterVolume;
    // Ultra-click removal as Scream Tracker 3 saves it (with the samples'
    // driver word, players take the module for what its tracker word says,
    // not for another tracker's).
    f.clickRemoval = 16;
    if (!m.panTable.empty()) {
        f.hasPanning = true;
        for (size_t c = 0; c < 32; ++c) f.panning[c] = c < m.panTable.size() ? m.panTable[c] : 0;
    }
    for (int c = 0; c < 32; ++c)
        f.channelSettings[c] = c < m.channels ? static_cast<uint8_t>(c % 2 ? 8 + c / 2 : c / 2) : 255;
    f.orders = m.orders;
    for (const Sample& s : m.samples) {
        S3mInstrument inst;
        inst.data = s.data;
        inst.right = s.right;
        inst.driverWord = m.sampleDriverWord;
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

// One effect of channel 0 (with a note, when `note` is given).
struct Effect {
    int row;
    char command;
    uint8_t info;
    uint8_t note = 255;
    int volume = -1;
    uint8_t instrument = 1;  // of the note
};

// Channel 0 plays `note` of `sample` on row 0 and the effects; channel 1
// breaks at row `rows` (0: no break) to end the song.
inline Module effectModule(uint16_t tracker, const Sample& sample, uint8_t note, const std::vector<Effect>& effects,
                           int speed, int rows = 0) {
    Module m;
    m.tracker = tracker;
    m.speed = static_cast<uint8_t>(speed);
    m.channels = 2;
    m.samples.push_back(sample);
    m.patterns[0].rows[0].push_back({0, note, 1, -1, 0, 0});
    for (const Effect& f : effects) {
        auto& row = m.patterns[0].rows[f.row];
        if (row.empty()) row.push_back(Cell{0});
        Cell& cell = row[0];
        cell.command = f.command;
        cell.info = f.info;
        if (f.note != 255) {
            cell.note = f.note;
            cell.instrument = f.instrument;
        }
        if (f.volume >= 0) cell.volume = f.volume;
    }
    if (rows > 0) m.patterns[0].rows[rows].push_back({1, 255, 0, -1, 'C', 0});
    return m;
}

// A looped sine of 16 frames a cycle, so that a tick holds many cycles.
inline Sample sineSample(uint32_t c2 = 8363, int frames = 16) {
    Sample s;
    for (int i = 0; i < frames; ++i)
        s.data.push_back(static_cast<uint8_t>(std::lround(128 + 100 * std::sin(2 * M_PI * i / frames))));
    s.looped = true;
    s.loopEnd = static_cast<uint32_t>(frames);
    s.c2 = c2;
    return s;
}

// A one-shot square wave of `frames` frames that ends on silence.
inline Sample oneShotSample(uint32_t frames) {
    Sample s;
    for (uint32_t i = 0; i < frames; ++i) s.data.push_back(i + 32 >= frames ? 128 : (i / 32) % 2 ? 32 : 224);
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
