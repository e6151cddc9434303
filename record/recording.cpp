// The one place that maps a --record path to its recorder, and what every
// recording shares: the frame inputs, the progress line and the way a
// failure is reported and ends the show.
#include <unistd.h>

#include <cstdio>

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

std::unique_ptr<FrameSink> openRecorder(const std::string& path, bool brightened) {
    if (hasExtension(path, "/")) return openPngFrames(path);
    if (hasExtension(path, ".hvraw")) return openRawRecord(path, brightened);
    if (hasExtension(path, ".wav")) return openWavRecord(path);
    return openVideoRecord(path);
}

}  // namespace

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
    if (whole == 0) {
        std::fprintf(stderr, "holvandrik: stopped during the start-up screen, after %u:%02u\n",
                     static_cast<unsigned>(a / 60), static_cast<unsigned>(a % 60));
        return;
    }
    std::fprintf(stderr, "holvandrik: stopped after %u:%02u of %u:%02u\n", static_cast<unsigned>(a / 60),
                 static_cast<unsigned>(a % 60), static_cast<unsigned>(b / 60), static_cast<unsigned>(b % 60));
}
