#include "platform/display.h"

#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/video.h"

namespace {

std::vector<std::unique_ptr<FrameSink>> sinks;
uint32_t presentations = 0;
void (*opener)() = nullptr;
void (*presentObserver)(uint32_t) = nullptr;
bool (*eventWait)(int) = nullptr;
bool held = false;
// The colour table of the last presentation: the picture that stands until
// the next one is that frame memory through these colours.
uint8_t standingColours[768];
// A later beginning of the outputs.
void (*beginner)() = nullptr;
uint64_t beginTime = 0;
bool beginAtNext = false;

void beginOutputs(bool withStandingPicture) {
    void (*begin)() = beginner;
    beginner = nullptr;
    beginAtNext = false;
    begin();
    if (!withStandingPicture || presentations == 0 || held) return;
    for (auto& sink : sinks) sink->present(presentations - 1, videoMemory, standingColours);
}

}  // namespace

void setDisplayOpener(void (*open)()) { opener = open; }

void displayAddSink(std::unique_ptr<FrameSink> sink) { sinks.push_back(std::move(sink)); }

void displayOpen() {
    presentations = 0;
    held = false;
    sinks.clear();
    if (opener) opener();
}

void displayClose() {
    bool ok = true;
    for (auto& sink : sinks) ok = sink->finish() && ok;
    sinks.clear();
    if (!ok) std::exit(1);
}

void displayBeginAt(uint64_t at, void (*begin)()) {
    beginner = begin;
    beginTime = at;
    beginAtNext = false;
}

void displayBeginAtNextPresentation() { beginAtNext = beginner != nullptr; }

bool displayBeginPending() { return beginner != nullptr; }

void displayBeforeTimeMoves() {
    if (beginner && !beginAtNext && clockNow() >= beginTime) beginOutputs(true);
}

void displayPresent() {
    if (beginner && (beginAtNext || clockNow() >= beginTime)) beginOutputs(false);
    const uint8_t* colours = dacTable();
    std::memcpy(standingColours, colours, sizeof standingColours);
    if (!held)
        for (auto& sink : sinks) sink->present(presentations, videoMemory, colours);
    ++presentations;
    if (presentObserver) presentObserver(presentations - 1);
}

bool displayWatched() { return !sinks.empty() || beginner != nullptr || presentObserver != nullptr; }

void displayHold(bool hold) { held = hold; }

void setPresentObserver(void (*observer)(uint32_t index)) { presentObserver = observer; }

uint32_t displayPresentations() { return presentations; }

void setDisplayEventWait(bool (*wait)(int timeoutMs)) { eventWait = wait; }

bool displayWaitEvents(int timeoutMs) { return eventWait && eventWait(timeoutMs); }

bool displayHasWindow() { return eventWait != nullptr; }
