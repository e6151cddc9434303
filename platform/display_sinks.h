#pragma once
// The outputs presented frames go to. Each kind of output is one sink; the
// display keeps a list of them.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/display.h"

// A 6-bit colour value as 8 bits, rounded.
inline uint8_t expandColour(uint8_t value) { return static_cast<uint8_t>((value * 255 + 31) / 63); }

struct FrameSink {
    virtual ~FrameSink() = default;
    // index counts the presentations from 0, the start-up screen. pixels: the
    // 64000 bytes of the frame memory; colours: the 768-byte colour table.
    virtual void present(uint32_t index, const PresentedFrame& frame, const uint8_t* pixels,
                         const uint8_t* colours) = 0;
    // Completes the output. False when that failed (already said on stderr).
    virtual bool finish() = 0;
};

// Each returns nullptr after saying on stderr why the output cannot be made.
std::unique_ptr<FrameSink> openRawRecord(const std::string& path, bool brightened);
std::unique_ptr<FrameSink> openPngFrames(const std::string& directory);
std::unique_ptr<FrameSink> openVideoRecord(const std::string& path);
// The ffmpeg command line that encodes a video record to path.
std::vector<std::string> videoRecordArguments(const std::string& path);

// A recording that cannot go on: says so on stderr and ends the program with status 1.
[[noreturn]] void recordingFailed(const std::string& path, const char* what);
