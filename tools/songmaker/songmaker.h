#pragma once
// songmaker: synthesises the instruments and turns the score into an S3M module.
#include <cstdint>
#include <string>
#include <vector>

// One synthesised instrument, 8-bit signed until it is written out.
struct SynthSample {
    std::vector<int8_t> data;
    uint32_t loopStart = 0;
    uint32_t loopEnd = 0;  // one past the last looped byte
    bool loops = false;
    uint32_t c2spd = 8363;  // playback rate at note C-4
};

// An instrument as the score declares it: which recipe makes its sample.
struct ScoreInstrument {
    std::string recipe;
    std::string name;
    std::string fileName;
    int volume = 64;
    SynthSample sample;
};

// One row of one channel, as the module stores it.
inline constexpr int kNoNote = -1;
inline constexpr int kNoteOff = 254;
struct Cell {
    int note = kNoNote;  // octave * 12 + semitone, or kNoteOff
    int instrument = 0;  // 1-based, 0 = none
    int volume = -1;     // 0..64, -1 = none
    int command = 0;     // 1 = A ... 26 = Z, 0 = none
    int info = 0;
};

inline constexpr int kRowsPerPattern = 64;
inline constexpr int kMaxChannels = 32;

struct Pattern {
    std::string name;
    std::vector<std::vector<Cell>> channels;  // [channel][row]
};

struct Song {
    std::string title = "untitled";
    int speed = 6;
    int tempo = 125;
    int globalVolume = 64;
    int masterVolume = 48;
    int channelCount = 0;
    int pan[kMaxChannels] = {};  // 0 (left) .. 15 (right)
    std::vector<ScoreInstrument> instruments;
    std::vector<Pattern> patterns;
    std::vector<int> orders;
};

// The recipes the score can name; false if there is none of that name.
bool synthesise(const std::string& recipe, SynthSample& out);
std::vector<std::string> recipeNames();

// Reads the score; on an error prints "file:line: message" and returns false.
bool readScore(const std::string& path, Song& song);

// The module's bytes.
std::vector<uint8_t> writeS3m(const Song& song);
