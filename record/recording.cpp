// The one place that maps a --record path to its recorder, and what every
// recording shares: the frame inputs, the progress line and the way a
// failure is reported and ends the show.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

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
    if (ending == "/") return !path.empty() && isPathSeparator(path.back());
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
        if (directory != endsWith(path, "/")) return std::strerror(directory ? EISDIR : ENOTDIR);
        if (int error = writableStatus(output, false); error != 0) return std::strerror(error);
    } else if (int error = writableStatus(folder, true); error != 0) {
        return std::strerror(error);
    }
    if (const Recorder* recorder = recorderOf(path); recorder != nullptr && recorder->open == openVideo)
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
        if (std::string problem = startProblem(path); !problem.empty()) {
            reportRecordingError(path, problem);
            return false;
        }
    }
    std::vector<Made> made;
    std::vector<std::unique_ptr<FrameSink>> sinks;
    for (const std::string& path : paths) {
        Made m{outputOf(path), pathExists(outputOf(path)), "", false};
        if (endsWith(path, "/")) {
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
    if (!paths.empty() && !platformOptions.quiet && errorIsTerminal()) {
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
