#include "platform/video.h"

#include <algorithm>
#include <cstring>

#include "platform/display.h"

namespace {

uint8_t frameMemory[64000];
uint8_t dac[768];
uint8_t dacIndex = 0;      // the entry the next data byte goes to
uint8_t dacComponent = 0;  // 0 red, 1 green, 2 blue
uint8_t videoMode = kModeText;

}  // namespace

uint8_t* videoMemory = frameMemory;

void setVideoMode(uint8_t mode) {
    if (mode == kMode13h) {
        std::memset(frameMemory, 0, sizeof frameMemory);
        std::memset(dac, 0, sizeof dac);
        dacIndex = 0;
        dacComponent = 0;
        if (videoMode != kMode13h) {
            videoMode = mode;
            displayOpen();
        }
    } else if (videoMode == kMode13h) {
        videoMode = mode;
        displayClose();
    } else {
        videoMode = mode;
    }
}

uint8_t currentVideoMode() { return videoMode; }

void outPort(uint16_t port, uint8_t value) {
    if (port == kDacWriteIndexPort) {
        dacIndex = value;
        dacComponent = 0;
    } else if (port == kDacDataPort) {
        dac[dacIndex * 3 + dacComponent] = value & 63;
        if (++dacComponent == 3) {
            dacComponent = 0;
            ++dacIndex;  // wraps from 255 to 0
        }
    }
}

void outPortBytes(uint16_t port, const uint8_t* values, int count) {
    if (port != kDacDataPort) {
        for (int i = 0; i < count; ++i) outPort(port, values[i]);
        return;
    }
    // The byte goes to entry index, component component: position
    // index * 3 + component of the table, which every byte moves on by one,
    // from 767 round to 0.
    int position = dacIndex * 3 + dacComponent;
    while (count > 0) {
        const int n = std::min(count, 768 - position);
        for (int i = 0; i < n; ++i) dac[position + i] = values[i] & 63;
        values += n;
        count -= n;
        position = (position + n) % 768;
    }
    dacIndex = static_cast<uint8_t>(position / 3);
    dacComponent = static_cast<uint8_t>(position % 3);
}

const uint8_t* dacTable() { return dac; }
