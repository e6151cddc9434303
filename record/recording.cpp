// The one place that maps a --record path to its recorder, and what every
// recording shares: the frame inputs, the progress line and the way a
// failure is reported and ends the show.
#include <unistd.h>

#include <cstdio>
#include <string_view>

#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/options.h"
#include "record/recorders.h"

namespace {

FrameInputs currentInputs{};
bool showProgress = false;
bool failed = false;

void endProgressLine() {
    if (showProgress) std::fputc('\n', stderr);
    showProgress = false;
}

// The progress line on a terminal: frames so far and the show's time.
struct Progress : FrameSink {
    std::string names;
    uint32_t frames = 0;

    void print(bool last) const {
        uint64_t seconds = clockNow() / kOutputRate;
        std::fprintf(stderr, "\rrecording %s: %u frames, %u:%02u of the show%s", names.c_str(),
                     static_cast<unsigned>(frames), static_cast<unsigned>(seconds / 60),
                     static_cast<unsigned>(seconds % 60), last ? "\n" : "");
        std::fflush(stderr);
    }

    void present(uint32_t index, const uint8_t*, const uint8_t*) override {
        frames = index + 1;
        if (frames % 70 == 0) print(false);
    }

    bool finish() override {
        if (showProgress) print(true);
        showProgress = false;
        return true;
    }
};

std::unique_ptr<FrameSink> openRaw(const std::string& path, bool brightened) { return openRawRecord(path, brightened); }
std::unique_ptr<FrameSink> openPng(const std::string& path, bool) { return openPngFrames(path); }
std::unique_ptr<FrameSink> openWav(const std::string& path, bool) { return openWavRecord(path); }
std::unique_ptr<FrameSink> openVideo(const std::string& path, bool) { return openVideoRecord(path); }

// The recorders, in the order --help lists them: what a --record path ends
// with ("/" for a folder), what it records, and how it is opened.
struct Recorder {
    const char* endings[2];
    const char* records;
    std::unique_ptr<FrameSink> (*open)(const std::string& path, bool brightened);
};

constexpr Recorder kRecorders[] = {
    {{".hvraw"}, "raw frame record (every frame with its colour table)", openRaw},
    {{"/"}, "every presented frame as a 1600x1200 PNG", openPng},
    {{".wav"}, "the sound, 44100 Hz stereo 16-bit", openWav},
    {{".mp4", ".webm"}, "video 1600x1200 with sound (needs ffmpeg)", openVideo},
    {{".mkv"}, "lossless video 320x200 (5:6 pixels) with sound (needs ffmpeg)", openVideo},
};

// A file's name needs more than its ending; a folder's is its ending.
bool endsWith(std::string_view path, std::string_view ending) {
    return hasExtension(path, ending) && (ending == "/" || path.size() > ending.size());
}

const Recorder* recorderOf(std::string_view path) {
    for (const Recorder& r : kRecorders)
        for (const char* ending : r.endings)
            if (ending != nullptr && endsWith(path, ending)) return &r;
    return nullptr;
}

std::string nameOf(const char* ending) { return std::string_view(ending) == "/" ? "DIR/" : std::string("FILE") + ending; }

std::unique_ptr<FrameSink> openRecorder(const std::string& path, bool brightened) {
    const Recorder* recorder = recorderOf(path);
    if (recorder == nullptr) {
        std::fprintf(stderr, "holvandrik: cannot record %s: --record takes %s\n", path.c_str(),
                     recordingChoices().c_str());
        return nullptr;
    }
    return recorder->open(path, brightened);
}

}  // namespace

bool knownRecording(std::string_view path) { return !path.empty() && recorderOf(path) != nullptr; }

std::string recordingChoices() {
    std::vector<std::string> names;
    for (const Recorder& r : kRecorders)
        for (const char* ending : r.endings)
            if (ending != nullptr && std::string_view(ending) != "/") names.push_back(nameOf(ending));
    for (const Recorder& r : kRecorders)
        if (std::string_view(r.endings[0]) == "/") names.push_back(nameOf(r.endings[0]));
    std::string list;
    for (size_t i = 0; i < names.size(); ++i) list += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
    return list;
}

std::string recordingUsage() {
    std::string lines;
    for (const Recorder& r : kRecorders) {
        std::string names;
        for (const char* ending : r.endings)
            if (ending != nullptr) names += (names.empty() ? "" : ", ") + nameOf(ending);
        char line[160];
        std::snprintf(line, sizeof line, "%-10s  %s\n", names.c_str(), r.records);
        lines += line;
    }
    return lines;
}

void setFrameInputs(const FrameInputs& inputs) { currentInputs = inputs; }

const FrameInputs& frameInputs() { return currentInputs; }

bool openRecordings(const std::vector<std::string>& paths, bool brightened) {
    failed = false;
    for (const std::string& path : paths) {
        std::unique_ptr<FrameSink> sink = openRecorder(path, brightened);
        if (!sink) return false;
        displayAddSink(std::move(sink));
    }
    if (!paths.empty() && isatty(STDERR_FILENO)) {
        auto progress = std::make_unique<Progress>();
        for (const std::string& path : paths) progress->names += (progress->names.empty() ? "" : ", ") + path;
        showProgress = true;
        displayAddSink(std::move(progress));
    }
    return true;
}

void reportRecordingError(const std::string& path, const std::string& cause) {
    endProgressLine();
    std::fprintf(stderr, "holvandrik: cannot write %s: %s\n", path.c_str(), cause.c_str());
}

void recordingFailed(const std::string& path, const std::string& cause) {
    reportRecordingError(path, cause);
    failed = true;
    pressKey();
}

bool recordingHasFailed() { return failed; }

void reportRecordingStopped(uint64_t recorded, uint64_t whole) {
    endProgressLine();
    const uint64_t a = recorded / kOutputRate;
    const uint64_t b = whole / kOutputRate;
    std::fprintf(stderr, "holvandrik: stopped after %u:%02u of %u:%02u\n", static_cast<unsigned>(a / 60),
                 static_cast<unsigned>(a % 60), static_cast<unsigned>(b / 60), static_cast<unsigned>(b % 60));
}
