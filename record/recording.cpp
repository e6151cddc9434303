// The one place that maps a --record path to its recorder, and what every
// recording shares: the frame inputs, the progress line and the way a
// failure is reported and ends the show.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/options.h"
#include "platform/system.h"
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

bool isFramesFolder(const std::string& path) { return !path.empty() && isPathSeparator(path.back()); }

std::unique_ptr<FrameSink> openRecorder(const std::string& path, bool brightened) {
    if (isFramesFolder(path)) return openPngFrames(path);
    if (hasExtension(path, ".hvraw")) return openRawRecord(path, brightened);
    if (hasExtension(path, ".wav")) return openWavRecord(path);
    return openVideoRecord(path);
}


// The file or folder a recording writes (DIR/ without its slash), the folder
// it goes in, and the frames' list inside DIR/.
std::string outputOf(const std::string& path) {
    std::string out = path;
    while (out.size() > 1 && isPathSeparator(out.back())) out.pop_back();
    return out;
}
std::string folderOf(const std::string& output) {
    const size_t slash = output.find_last_of(kPathSeparators);
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : output.substr(0, slash);
}

// Why the recording cannot start, found before any file is touched: the
// folder it goes in is missing or cannot be written, or its program is
// missing. "" when nothing is seen in its way.
std::string startProblem(const std::string& path) {
    const std::string output = outputOf(path);
    const std::string folder = folderOf(output);
    bool directory = false;
    if (int error = pathStatus(folder, directory); error == ENOENT)
        return "the folder " + folder + " does not exist (only the frames' own folder DIR/ is made)";
    else if (error != 0)
        return std::strerror(error);
    if (!directory) return std::strerror(ENOTDIR);
    if (pathStatus(output, directory) == 0) {
        if (directory != isFramesFolder(path)) return std::strerror(directory ? EISDIR : ENOTDIR);
        if (int error = writableStatus(output, false); error != 0) return std::strerror(error);
    } else if (int error = writableStatus(folder, true); error != 0) {
        return std::strerror(error);
    }
    if (!isFramesFolder(path) && !hasExtension(path, ".hvraw") && !hasExtension(path, ".wav"))
        return videoRecordProblem();
    return "";
}

// What opening a recording may make, noted before it opens, so that a start
// that fails takes away what it made and nothing that was there.
struct Made {
    std::string output;
    bool existed;
    std::string list;  // DIR/frames.ffconcat, for frames
    bool listExisted;
};

void removeMade(const std::vector<Made>& made) {
    for (auto it = made.rbegin(); it != made.rend(); ++it) {
        if (!it->list.empty() && !it->listExisted) removeFile(it->list);
        if (it->existed) continue;
        if (it->list.empty()) {
            removeFile(it->output);
        } else {
            removeDirectory(it->output);
        }
    }
}

}  // namespace

void setFrameInputs(const FrameInputs& inputs) { currentInputs = inputs; }

const FrameInputs& frameInputs() { return currentInputs; }

bool openRecordings(const std::vector<std::string>& paths, bool brightened) {
    failed = false;
    for (const std::string& path : paths) {
        if (std::string problem = startProblem(path); !problem.empty()) {
            reportRecordingError(path, problem);
            return false;
        }
    }
    std::vector<Made> made;
    std::vector<std::unique_ptr<FrameSink>> sinks;
    for (const std::string& path : paths) {
        Made m{outputOf(path), pathExists(outputOf(path)), "", false};
        if (isFramesFolder(path)) {
            m.list = m.output + "/frames.ffconcat";
            m.listExisted = pathExists(m.list);
        }
        made.push_back(m);
        std::unique_ptr<FrameSink> sink = openRecorder(path, brightened);
        if (!sink) {
            sinks.clear();  // closes the files and ends the ffmpeg started
            removeMade(made);
            return false;
        }
        sinks.push_back(std::move(sink));
    }
    for (std::unique_ptr<FrameSink>& sink : sinks) displayAddSink(std::move(sink));
    if (!paths.empty() && errorIsTerminal()) {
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
