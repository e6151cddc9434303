#pragma once
// Writes a Scream Tracker 3 module from its parts: the header, the order
// list, the pointer tables (and a channel panning table when there is one),
// then the instrument headers, the packed patterns and the sample data, each
// starting on a 16-byte paragraph. The song maker and the tests' small
// modules both write through it.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct S3mInstrument {
    std::string fileName;  // 12 characters at most
    std::string name;      // 27 characters at most
    std::vector<uint8_t> data;   // 8-bit unsigned
    std::vector<uint8_t> right;  // a stereo sample's right channel (as long as data), or empty
    uint32_t loopStart = 0;
    uint32_t loopEnd = 0;
    uint8_t volume = 64;
    bool looped = false;
    uint32_t c2spd = 8363;
    uint16_t driverWord = 0;  // what the tracker's sound driver left in the record
};

struct S3mFile {
    std::string title;  // 27 characters at most
    uint16_t flags = 0;
    uint16_t tracker = 0x1320;  // the tracker that saved it: Scream Tracker 3.20
    uint8_t globalVolume = 64;
    uint8_t speed = 6;
    uint8_t tempo = 125;
    uint8_t masterVolume = 0xB0;  // bit 7: stereo
    uint8_t clickRemoval = 0;     // channels
    std::array<uint8_t, 32> channelSettings{};  // 255: unused
    bool hasPanning = false;                    // write the table below (and say so in byte 53)
    std::array<uint8_t, 32> panning{};
    std::vector<uint8_t> orders;
    std::vector<S3mInstrument> instruments;
    // Packed patterns without their length word (packCell, then 0 after each row).
    std::vector<std::vector<uint8_t>> patterns;
    bool padEnd = true;  // the file filled out to a paragraph at its end
};

// One channel's event in a packed pattern row: the note and instrument
// (when hasNote: note 255 none, 254 off), the volume (when >= 0) and the
// command with its info (when command != 0, 1 = A ... 26 = Z).
void packCell(std::vector<uint8_t>& row, int channel, bool hasNote, uint8_t note, uint8_t instrument, int volume,
              uint8_t command, uint8_t info);

std::vector<uint8_t> writeS3mFile(const S3mFile& file);
