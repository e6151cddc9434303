#pragma once
// The recorders: every --record output is one sink of the display (the
// WAV recorder takes only the sound). openRecordings is the one place that
// maps a --record path to its recorder.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/display.h"

// The inputs that made a frame, as the raw record stores them beside it.
// The show sets them before it presents each frame.
// What a presented frame shows, as the raw record stores it.
enum FrameKind : uint8_t { kStartupScreenFrame = 0, kSceneFrame = 1, kFadeOutFrame = 2 };

struct FrameInputs {
    uint8_t kind;  // a FrameKind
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

// Opens a recorder for every path, in order, and adds them to the display,
// by the recorders' table in recording.cpp: DIR/ PNG frames, .hvraw the raw
// record (brightened: the picture's palettes were brightened), .wav the
// sound, .mp4, .webm and .mkv a video through ffmpeg. Extensions are matched
// without regard to case. The folder a recording goes in must be there
// (DIR/ itself is made). False after saying on stderr why one of them cannot
// be made: then none is added, and every file and folder that opening them
// made is removed again (what was there before is left).
bool openRecordings(const std::vector<std::string>& paths, bool brightened);
// Whether a --record path names one of the recorders (a file's name needs
// more than its extension).
bool knownRecording(std::string_view path);
// What --record takes, for a message: "FILE.hvraw, FILE.wav, ... or DIR/".
std::string recordingChoices();
// One line for each recorder, for --help: what it takes and what it records.
std::string recordingUsage();

// Each returns nullptr after saying on stderr why the output cannot be made.
std::unique_ptr<FrameSink> openRawRecord(const std::string& path, bool brightened);
// Beside the frames, frames.ffconcat lists them with the time each one
// stands, for ffmpeg's concat demuxer.
std::unique_ptr<FrameSink> openPngFrames(const std::string& directory);
std::unique_ptr<FrameSink> openVideoRecord(const std::string& path);
// Why a video record cannot start here ("" when it can): ffmpeg is missing.
std::string videoRecordProblem();
std::unique_ptr<FrameSink> openWavRecord(const std::string& path);
// The ffmpeg command line that encodes a video record for path into output
// (ffmpeg's name for it), by default path as an absolute file: URL, so that
// no name reads as an option or a protocol.
std::vector<std::string> videoRecordArguments(const std::string& path, const std::string& output = "");
// Test hook: how long ffmpeg may read nothing while frames or sound wait for
// it before the video record fails (default kVideoStallMs).
inline constexpr int kVideoStallMs = 60000;
void setVideoStallTimeout(int milliseconds);

// The stretch of the show the run covers, in clock time, for the progress
// line: from where the outputs began to where the run ends (end 0: not known yet).
void setRecordingSpan(uint64_t start, uint64_t end);

// Every recorder says why an output failed in this one form:
// "holvandrik: cannot write PATH: CAUSE".
void reportRecordingError(const std::string& path, const std::string& cause);
// A recording that cannot go on: reports it, and ends the show as a key
// would. The failed recorder takes nothing more; every recording is finished
// as the program ends, which it then does with status 1.
void recordingFailed(const std::string& path, const std::string& cause);
// Whether recordingFailed was called since the recordings were opened.
bool recordingHasFailed();
// For a recording cut short: "holvandrik: stopped after M:SS of M:SS", the
// time recorded and the length of the whole show, in sample frames; with a
// length of 0, the show had not got past its start-up screen:
// "holvandrik: stopped during the start-up screen, after M:SS".
void reportRecordingStopped(uint64_t recorded, uint64_t whole);
