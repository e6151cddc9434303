// The canvas: every presented frame through its colour table as 320 x 200
// RGBA pixels, handed to the page, which draws the latest on its next
// animation frame, 4:3 and letterboxed.
#include <emscripten.h>

#include <cstdint>
#include <memory>

#include "host/web/web.h"
#include "platform/display.h"
#include "platform/keyboard.h"
#include "platform/video.h"

extern "C" {
// host/web/library.js
void webCanvasOpen(int fullscreen);
void webCanvasShow(uint32_t index, const uint8_t* rgba);
void webCanvasClose();
int webTakeInput();
}

namespace {

uint8_t rgba[320 * 200 * 4];

struct CanvasSink : FrameSink {
    void present(uint32_t index, const uint8_t* pixels, const uint8_t* colours) override {
        uint32_t table[256];
        for (int c = 0; c < 256; ++c) {
            table[c] = static_cast<uint32_t>(expandColour(colours[c * 3])) |
                       static_cast<uint32_t>(expandColour(colours[c * 3 + 1])) << 8 |
                       static_cast<uint32_t>(expandColour(colours[c * 3 + 2])) << 16 | 0xFF000000u;
        }
        auto* out = reinterpret_cast<uint32_t*>(rgba);
        for (int i = 0; i < 64000; ++i) out[i] = table[pixels[i]];
        webCanvasShow(index, rgba);
    }

    bool finish() override {
        webCanvasClose();
        return true;
    }
};

// The page's keys and clicks arrive between the program's waits; a key the
// page has seen makes one pending here.
bool takeEvents(int) {
    if (!webTakeInput()) return false;
    pressKey();
    return true;
}

}  // namespace

void openWebCanvas(bool fullscreen) {
    webCanvasOpen(fullscreen ? 1 : 0);
    displayAddSink(std::make_unique<CanvasSink>());
    setDisplayEventWait(takeEvents);
}
