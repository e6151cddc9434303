#pragma once
// A WAV file of 16-bit stereo sound, written as the sound comes; the header
// is completed when the file is closed. Shared by the program's sound
// recording and s3m-render.
#include <cstdint>
#include <cstdio>
#include <string>

// A WAV file's sizes are 32-bit: the most whole stereo frames it can hold.
inline constexpr uint64_t kWavMaxFrames = (0xFFFFFFFFull - 36) / 4;

struct WavFile {
    std::FILE* file = nullptr;
    std::string path;
    uint32_t rate = 44100;
    uint64_t frames = 0;     // frames written
    uint64_t maxFrames = kWavMaxFrames;
    bool full = false;       // the format's limit was reached; later frames are dropped
    int error = 0;           // errno of the first failed write, 0 while none failed
};

// Creates the file with a header for no data. False with errno's cause in
// wav.error when it cannot be made.
bool wavOpen(WavFile& wav, const std::string& path, uint32_t rate);
// Appends frames; frames past the format's limit are dropped (wav.full).
// False when a write failed (wav.error says why).
bool wavWrite(WavFile& wav, const int16_t* stereo, uint64_t frames);
// Completes the header to match the data and closes the file; false when
// that or an earlier write failed (wav.error says why).
bool wavClose(WavFile& wav);
// The 44-byte header for `frames` frames of 16-bit stereo at `rate`.
void wavHeader(uint8_t* header, uint32_t rate, uint64_t frames);
