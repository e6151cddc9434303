// The three fixed texts: the start-up screen, the credits over scene 5 and
// the greetings over scene 6.
#include "text/screens.h"

#include <cstring>

#include "tables/mathtables.h"
#include "text/font.h"
#include "video/framebuffer.h"

namespace {

struct StartupLine {
    int16_t y;
    const char* text;
};

// A home computer's BASIC screen after a program has been loaded.
constexpr StartupLine kStartupLines[] = {
    {0, "BRK C64 EMULATOR"}, {16, "38400 BYTES FREE"}, {48, "READY."}, {64, "LOAD"},
    {96, "LOADING"},         {112, "READY."},          {128, "RUN"},
};

constexpr const char* kCreditLines[4] = {"CODE", "DULMOTH", "MUSIC", "SPECIAL GUEST"};

constexpr const char* kGreetingPages[2][6] = {
    {"WE GREET:", "KWO", "YUL", "MORBE", "FALKMUNDIS", "TREVALOIN"},
    {"WE GREET:", "PLUNDEX", "VERMIK", "ZUNDO", "PRAV", "LOBRE"},
};

// Table entries by an angle of any sign, reduced to its low 9 bits.
int sinAt(int angle) { return sinTable[angle & 511]; }
int cosAt(int angle) { return cosTable[angle & 511]; }

// x of a line centred on the buffer's middle column.
int centredX(const char* line) { return 160 - 8 * static_cast<int>(std::strlen(line)); }

}  // namespace

void drawStartupScreen() {
    std::memset(FrameBuffer, 245, kFrameBufferSize);
    for (const StartupLine& line : kStartupLines) drawText(0, line.y, 16, 0, "%s", line.text);
}

void drawCredits(int16_t sceneTime) {
    for (int k = 0; k < 4; ++k) {
        const int level = sinAt(sceneTime - 64 * k) / 4 + 16;
        drawText(static_cast<int16_t>(centredX(kCreditLines[k])), static_cast<int16_t>(64 + 24 * k),
                 static_cast<uint8_t>(level), 2, "%s", kCreditLines[k]);
    }
}

void drawGreetings(int16_t sceneTime, int16_t sceneOffset, int16_t songRow) {
    const int w = (64 * sceneOffset + songRow) & 127;
    if (w <= 16 || w >= 112) return;
    const int page = sceneOffset >> 1;
    if (page < 0 || page > 1) return;  // Guard: only two pages exist
    const int s2 = sinAt(2 * sceneTime);
    const int c2 = cosAt(2 * sceneTime);
    const int s4 = sinAt(4 * sceneTime);
    const int dx = s2 / 4;
    const int dy = c2 / 4;
    const uint8_t highLevel = static_cast<uint8_t>(static_cast<int16_t>(s4 + 64) >> 3);
    const uint8_t lowLevel = static_cast<uint8_t>(static_cast<int16_t>(64 - s4) >> 3);
    for (int k = 0; k < 6; ++k) {
        const char* line = kGreetingPages[page][k];
        const int x = centredX(line);
        const int y = 32 + 24 * k;
        drawText(static_cast<int16_t>(x + dx), static_cast<int16_t>(y + dy), highLevel, 1, "%s", line);
        drawText(static_cast<int16_t>(x - dx), static_cast<int16_t>(y - dy), lowLevel, 0, "%s", line);
    }
}
