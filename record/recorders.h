#pragma once
// The recorders: every --record output is one sink of the display (the
// WAV recorder takes only the sound). openRecordings is the one place that
// maps a --record path to its recorder.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/display.h"

// The inputs that made a frame, as the raw record stores them beside it.
// The show sets them before it presents each frame.
struct FrameInputs {
    uint8_t kind;  // 0 start-up screen, 1 scene frame, 2 fade-out frame
    uint8_t scene;
    uint8_t frameCounter;
    uint8_t noiseIndex;
    int16_t songPos;
    int16_t songRow;
    uint16_t sceneTime;
    uint16_t retraceTicks;
};
void setFrameInputs(const FrameInputs& inputs);
const FrameInputs& frameInputs();

// Opens a recorder for every path, in order, and adds it to the display:
// DIR/ PNG frames, .hvraw the raw record (brightened: the picture's palettes
// were brightened), .wav the sound, anything else a video through ffmpeg.
// Extensions are matched without regard to case. False after saying on
// stderr why one of them cannot be made (those already opened are finished).
bool openRecordings(const std::vector<std::string>& paths, bool brightened);

// Each returns nullptr after saying on stderr why the output cannot be made.
std::unique_ptr<FrameSink> openRawRecord(const std::string& path, bool brightened);
std::unique_ptr<FrameSink> openPngFrames(const std::string& directory);
std::unique_ptr<FrameSink> openVideoRecord(const std::string& path);
std::unique_ptr<FrameSink> openWavRecord(const std::string& path);
// The ffmpeg command line that encodes a video record to path.
std::vector<std::string> videoRecordArguments(const std::string& path);

// A recording that cannot go on: says so on stderr and ends the program with status 1.
[[noreturn]] void recordingFailed(const std::string& path, const char* what);
