// The one place that maps a --record path to its recorder, and what every
// recording shares: the frame inputs, the progress line and the way a
// failure is reported and ends the show.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>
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

// The stretch of the show the run covers, in clock time: from where the
// outputs began to where the run will end (0 while that is not known).
uint64_t spanStart = 0;
uint64_t spanEnd = 0;

// "2:05" (or "0:01.6" under ten seconds, when tenths is set).
std::string clockText(double seconds, bool tenths = false) {
    char text[32];
    if (seconds < 0) seconds = 0;
    if (tenths && seconds < 10) {
        std::snprintf(text, sizeof text, "0:%04.1f", seconds);
    } else {
        const auto whole = static_cast<unsigned long>(seconds + 0.5);
        std::snprintf(text, sizeof text, "%lu:%02lu", whole / 60, whole % 60);
    }
    return text;
}

std::string sizeText(uint64_t bytes) {
    char text[32];
    if (bytes < 1000000) {
        std::snprintf(text, sizeof text, "%.0f KB", static_cast<double>(bytes) / 1e3);
    } else if (bytes < 1000000000) {
        std::snprintf(text, sizeof text, bytes < 10000000 ? "%.1f MB" : "%.0f MB", static_cast<double>(bytes) / 1e6);
    } else {
        std::snprintf(text, sizeof text, "%.2f GB", static_cast<double>(bytes) / 1e9);
    }
    return text;
}

// On a terminal, one line that keeps itself up to date while the show is
// recorded or runs headless: the show's time done of the whole, the speed
// against real time, the time left and the bytes written; at the end one
// line of what was written, how long it took and how big it is. The last
// of the display's outputs, so that it sees the others finished.
struct Progress : FrameSink {
    struct Output {
        std::string path;
        const FrameSink* sink;
    };
    std::vector<Output> outputs;
    std::chrono::steady_clock::time_point began = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point printed{};
    bool any = false;

    uint64_t bytesOf(const Output& output) const {
        const uint64_t bytes = output.sink->bytesWritten();
        if (bytes != kBytesOfTheFile) return bytes;
        std::error_code error;
        // (The name is UTF-8 on every system.)
        const std::u8string name(output.path.begin(), output.path.end());
        const auto size = std::filesystem::file_size(std::filesystem::path(name), error);
        return error ? 0 : static_cast<uint64_t>(size);
    }

    double wallSeconds() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    }

    double doneSeconds() const {
        const uint64_t now = clockNow();
        return now > spanStart ? static_cast<double>(now - spanStart) / kOutputRate : 0.0;
    }

    void print() {
        const double done = doneSeconds();
        const double wall = wallSeconds();
        std::string line = outputs.empty() ? "running" : "recording";
        line += ": " + clockText(done);
        if (spanEnd > spanStart) {
            const double whole = static_cast<double>(spanEnd - spanStart) / kOutputRate;
            char percent[16];
            std::snprintf(percent, sizeof percent, " (%.0f%%)", std::min(100.0, 100.0 * done / whole));
            line += " of " + clockText(whole) + percent;
            if (wall > 0.2 && done > 0) {
                const double speed = done / wall;
                char text[48];
                std::snprintf(text, sizeof text, ", %.*fx real time", speed < 10 ? 2 : 0, speed);
                line += text;
                line += ", " + clockText((whole - done) / speed) + " left";
            }
        }
        if (!outputs.empty()) {
            uint64_t bytes = 0;
            for (const Output& output : outputs) bytes += bytesOf(output);
            line += ", " + sizeText(bytes);
        }
        // Back to the line's start; the rest of the old line is cleared.
        std::fprintf(stderr, "\rholvandrik: %s\x1b[K", line.c_str());
        std::fflush(stderr);
        any = true;
    }

    void present(uint32_t, const uint8_t*, const uint8_t*) override {
        const auto now = std::chrono::steady_clock::now();
        if (now - printed < std::chrono::milliseconds(250)) return;
        printed = now;
        print();
    }

    bool finish() override {
        if (!showProgress) return true;
        showProgress = false;
        if (any) std::fputs("\r\x1b[K", stderr);
        const double wall = wallSeconds();
        const double done = doneSeconds();
        std::string line;
        if (outputs.empty()) {
            line = "ran";
        } else {
            line = "wrote";
            for (size_t i = 0; i < outputs.size(); ++i) {
                line += i == 0 ? " " : i + 1 == outputs.size() ? " and " : ", ";
                line += outputs[i].path + " (" + sizeText(bytesOf(outputs[i])) + ")";
            }
            line += ":";
        }
        char speed[48] = "";
        if (wall > 0 && done > 0)
            std::snprintf(speed, sizeof speed, " (%.*fx real time)", done / wall < 10 ? 2 : 0, done / wall);
        std::fprintf(stderr, "holvandrik: %s %s of the show in %s%s\n", line.c_str(), clockText(done, true).c_str(),
                     clockText(wall, true).c_str(), speed);
        std::fflush(stderr);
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

std::string nameOf(const char* ending) {
    return std::string_view(ending) == "/" ? "DIR/" : std::string("FILE") + ending;
}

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
    std::unique_ptr<Progress> progress;
    if ((!paths.empty() || platformOptions.headless) && !platformOptions.quiet && errorIsTerminal()) {
        progress = std::make_unique<Progress>();
        for (size_t i = 0; i < sinks.size(); ++i) progress->outputs.push_back({paths[i], sinks[i].get()});
    }
    for (std::unique_ptr<FrameSink>& sink : sinks) displayAddSink(std::move(sink));
    if (progress) {
        showProgress = true;
        spanStart = clockNow();
        displayAddSink(std::move(progress));
    }
    return true;
}

void setRecordingSpan(uint64_t start, uint64_t end) {
    spanStart = start;
    spanEnd = end;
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
