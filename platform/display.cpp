#include "platform/display.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/display_sinks.h"
#include "platform/options.h"
#include "platform/video.h"
#include "platform/window.h"
#include "video/palette.h"

namespace {

std::vector<std::unique_ptr<FrameSink>> sinks;
uint32_t presentations = 0;
bool showProgress = false;
void (*presentObserver)(const PresentedFrame&) = nullptr;
std::string progressName;

bool endsWith(const std::string& text, const char* tail) {
    std::string t(tail);
    return text.size() >= t.size() && text.compare(text.size() - t.size(), t.size(), t) == 0;
}

void printProgress(bool last) {
    uint64_t seconds = clockNow() / kOutputRate;
    std::fprintf(stderr, "\rrecording %s: %u frames, %u:%02u of the show%s", progressName.c_str(),
                 static_cast<unsigned>(presentations), static_cast<unsigned>(seconds / 60),
                 static_cast<unsigned>(seconds % 60), last ? "\n" : "");
    std::fflush(stderr);
}

}  // namespace

void recordingFailed(const std::string& path, const char* what) {
    if (showProgress) std::fputc('\n', stderr);
    std::fprintf(stderr, "holvandrik: cannot record %s: %s\n", path.c_str(), what);
    std::exit(1);
}

void displayOpen() {
    presentations = 0;
    sinks.clear();
    if (!clockIsVirtual()) {
        std::string error;
        if (!windowOpen(platformOptions.fullscreen, error)) {
            std::fprintf(stderr,
                         "holvandrik: cannot open a window (%s); use --record FILE to record the show, or "
                         "--headless to run it without a display\n",
                         error.c_str());
            std::exit(1);
        }
        return;
    }
    for (const std::string& path : platformOptions.recordPaths) {
        std::unique_ptr<FrameSink> sink;
        if (endsWith(path, ".wav")) continue;  // the sound library records the sound
        if (endsWith(path, "/")) {
            sink = openPngFrames(path);
        } else if (endsWith(path, ".hvraw")) {
            sink = openRawRecord(path, brightPalettes);
        } else {
            sink = openVideoRecord(path);
        }
        if (!sink) std::exit(1);
        sinks.push_back(std::move(sink));
    }
    progressName.clear();
    for (const std::string& path : platformOptions.recordPaths) {
        progressName += (progressName.empty() ? "" : ", ") + path;
    }
    showProgress = !platformOptions.recordPaths.empty() && isatty(STDERR_FILENO);
}

void displayClose() {
    bool ok = true;
    for (auto& sink : sinks) ok = sink->finish() && ok;
    sinks.clear();
    if (showProgress) printProgress(true);
    showProgress = false;
    windowClose();
    if (!ok) std::exit(1);
}

void displayPresent(const PresentedFrame& frame) {
    const uint8_t* colours = dacTable();
    if (windowIsOpen()) windowShow(videoMemory, colours);
    for (auto& sink : sinks) sink->present(presentations, frame, videoMemory, colours);
    ++presentations;
    if (presentObserver) presentObserver(frame);
    if (showProgress && presentations % 70 == 0) printProgress(false);
}

void setPresentObserver(void (*observer)(const PresentedFrame& frame)) { presentObserver = observer; }

uint32_t displayPresentations() { return presentations; }

bool displayWaitEvents(int timeoutMs) { return windowIsOpen() && windowWaitEvents(timeoutMs); }

bool displayHasWindow() { return windowIsOpen(); }

void displayWake() { windowWake(); }
