#include "platform/display.h"

#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/video.h"

namespace {

std::vector<std::unique_ptr<FrameSink>> sinks;
uint32_t presentations = 0;
void (*opener)() = nullptr;
void (*presentObserver)(uint32_t) = nullptr;
bool (*eventWait)(int) = nullptr;
bool held = false;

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

void displayPresent() {
    const uint8_t* colours = dacTable();
    if (!held)
        for (auto& sink : sinks) sink->present(presentations, videoMemory, colours);
    ++presentations;
    if (presentObserver) presentObserver(presentations - 1);
}

void displayHold(bool hold) { held = hold; }

void setPresentObserver(void (*observer)(uint32_t index)) { presentObserver = observer; }

uint32_t displayPresentations() { return presentations; }

void setDisplayEventWait(bool (*wait)(int timeoutMs)) { eventWait = wait; }

bool displayWaitEvents(int timeoutMs) { return eventWait && eventWait(timeoutMs); }

bool displayHasWindow() { return eventWait != nullptr; }
