// The canvas: every presented frame is kept through its colour table as
// 320 x 200 RGBA pixels, with the rows that changed; on each animation frame
// the page has the latest scaled by the crisp scaler, as the native window
// scales it, to the canvas's device pixels, 4:3 and letterboxed, and puts
// the lines that changed.
#include <emscripten.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "host/crisp.h"
#include "host/web/web.h"
#include "platform/display.h"
#include "platform/keyboard.h"
#include "platform/video.h"
#include "record/recorders.h"

extern "C" {
// host/web/library.js
void webCanvasOpen(int fullscreen);
void webCanvasShow(uint32_t index, const FrameInputs* inputs, const uint32_t* picture);
void webCanvasPut(int x, int y, int width, int height, const uint32_t* pixels, int firstLine, int lines);
void webCanvasClose();
int webTakeInput();

// Called by the page on an animation frame, with the canvas's size in
// device pixels: draws what changed since the last call.
EMSCRIPTEN_KEEPALIVE void webCanvasDraw(int width, int height);
// For a page that scales on the GPU: the crisp scaler's taps for outSize
// pixels from sourceSize (pairs of 16-bit index and weight), the very taps
// the scaler above draws with.
EMSCRIPTEN_KEEPALIVE const CrispTap* webCrispTaps(int sourceSize, int outSize);
// The latest frame as it came: 64000 colour indexes, then its colour table
// as 256 RGBA pixels (65024 bytes, for a page that converts it elsewhere).
EMSCRIPTEN_KEEPALIVE const uint8_t* webIndexedPicture();
// Whether the page takes the frames as colour indexes only (a worker draws
// them): then no RGBA picture is made here.
EMSCRIPTEN_KEEPALIVE void webTakeIndexedOnly(int indexedOnly);
}

namespace {

uint32_t picture[320 * 200];  // the latest frame, RGBA
// The latest frame's indexes and colour table, side by side.
struct IndexedPicture {
    uint8_t pixels[320 * 200];
    uint32_t colours[256];
} indexed;
static_assert(sizeof(IndexedPicture) == 65024);
bool changedRows[200];        // rows changed since the last draw
bool indexedOnly = false;
bool anyChange = false;
FrameInputs shownInputs{};

std::vector<uint32_t> scaled;   // the picture's rectangle of the canvas
std::vector<CrispTap> lineTaps;  // the source rows of its lines
int canvasWidth = -1;
int canvasHeight = -1;

struct CanvasSink : FrameSink {
    void present(uint32_t index, const uint8_t* pixels, const uint8_t* colours) override {
        uint32_t table[256];
        for (int c = 0; c < 256; ++c) {
            table[c] = static_cast<uint32_t>(expandColour(colours[c * 3])) |
                       static_cast<uint32_t>(expandColour(colours[c * 3 + 1])) << 8 |
                       static_cast<uint32_t>(expandColour(colours[c * 3 + 2])) << 16 | 0xFF000000u;
        }
        std::memcpy(indexed.pixels, pixels, sizeof indexed.pixels);
        std::memcpy(indexed.colours, table, sizeof indexed.colours);
        for (int y = 0; y < 200 && !indexedOnly; ++y) {
            uint32_t* row = picture + y * 320;
            const uint8_t* source = pixels + y * 320;
            bool changed = false;
            for (int x = 0; x < 320; ++x) {
                const uint32_t c = table[source[x]];
                changed = changed || row[x] != c;
                row[x] = c;
            }
            if (changed) {
                changedRows[y] = true;
                anyChange = true;
            }
        }
        shownInputs = frameInputs();
        webCanvasShow(index, &shownInputs, picture);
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

void webCanvasDraw(int width, int height) {
    const PictureRect r = letterbox(width, height);
    if (r.w < 1) return;
    if (width != canvasWidth || height != canvasHeight) {
        canvasWidth = width;
        canvasHeight = height;
        scaled.assign(static_cast<size_t>(r.w) * static_cast<size_t>(r.h), 0);
        lineTaps.resize(static_cast<size_t>(r.h));
        crispTaps(200, r.h, lineTaps.data());
        for (bool& row : changedRows) row = true;
        anyChange = true;
    }
    if (!anyChange) return;
    scaleCrisp(picture, r.w, r.h, scaled.data(), r.w, changedRows);
    // The lines that show a changed row, from the first to the last.
    int first = -1;
    int last = -1;
    for (int y = 0; y < r.h; ++y) {
        const CrispTap t = lineTaps[static_cast<size_t>(y)];
        if (changedRows[t.index] || (t.weight != 0 && changedRows[t.index + 1])) {
            if (first < 0) first = y;
            last = y;
        }
    }
    for (bool& row : changedRows) row = false;
    anyChange = false;
    if (first >= 0) webCanvasPut(r.x, r.y, r.w, r.h, scaled.data(), first, last - first + 1);
}

const uint8_t* webIndexedPicture() { return indexed.pixels; }

void webTakeIndexedOnly(int only) { indexedOnly = only != 0; }

const CrispTap* webCrispTaps(int sourceSize, int outSize) {
    static std::vector<CrispTap> taps;
    taps.resize(static_cast<size_t>(std::max(outSize, 1)));
    if (sourceSize > 0 && outSize > 0) crispTaps(sourceSize, outSize, taps.data());
    return taps.data();
}

void openWebCanvas(bool fullscreen) {
    // A new run's first frame is drawn whole.
    for (bool& row : changedRows) row = true;
    anyChange = true;
    webCanvasOpen(fullscreen ? 1 : 0);
    displayAddSink(std::make_unique<CanvasSink>());
    setDisplayEventWait(takeEvents);
}
