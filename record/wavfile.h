#pragma once
// WAV files of the program's sound: 16-bit stereo PCM at kOutputRate, written
// as it comes. The header goes first with a length of 0 and is rewritten with
// the real length at the end, so the file is valid whenever it is finished,
// and a file never grows past what the format's 32-bit sizes can describe.
// A stream that cannot be sought in (a pipe, a FIFO) gets the header of a
// streamed WAV instead, whose sizes say "length unknown", and keeps it.
#include <cstdint>
#include <cstdio>

inline constexpr uint32_t kWavHeaderBytes = 44;
// The most frames a WAV file holds: its RIFF size counts the data and the 36
// header bytes after the size field in 32 bits (about 6 h 45 min at 44100 Hz).
inline constexpr uint64_t kWavMaxFrames = (0xFFFFFFFFull - 36) / 4;

// The header of a file that holds `frames` frames (at most kWavMaxFrames).
void wavHeader(uint8_t header[kWavHeaderBytes], uint64_t frames);
// The sizes of a streamed WAV's header: the length is unknown.
inline constexpr uint32_t kWavUnknownSize = 0xFFFFFFFF;

struct WavWriter {
    std::FILE* file = nullptr;
    uint64_t frames = 0;                  // frames written so far
    uint64_t maxFrames = kWavMaxFrames;   // where the file is full (tests lower it)
    int error = 0;                        // errno of the first failed write, 0 none
    bool streamed = false;                // the header says "length unknown" and is never rewritten
};

// Starts a WAV file in `file` (open for writing, positioned at its start;
// set `streamed` before for a stream).
// Returns false when the header could not be written (error says why).
bool wavBegin(WavWriter& wav, std::FILE* file);
// Appends up to `count` interleaved stereo frames; returns how many were
// taken: fewer when the file is full or a write failed, and nothing after.
uint32_t wavAppend(WavWriter& wav, const int16_t* stereo, uint32_t count);
bool wavFull(const WavWriter& wav);
// Flushes the frames and rewrites the header with the number the file holds
// (after a failed write: the whole frames that reached a regular file); a
// streamed WAV is only flushed. The file stays open. Returns false when any write failed (error says why).
bool wavEnd(WavWriter& wav);
