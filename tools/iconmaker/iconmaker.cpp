// Makes the program's icon from the show's own picture: one frame of the
// show, run headless as the program runs it, cropped to a square of the
// screen (WIDTH x WIDTH * 5 / 6 pixels: square with VGA's 5:6 pixels) and
// scaled to 256x256 as a PNG.
//   iconmaker OUT.png [INDEX X Y WIDTH]
// INDEX is the frame's presentation index (as in the raw record), X and Y
// the crop's top left corner.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/display.h"
#include "platform/keyboard.h"
#include "platform/video.h"
#include "record/png.h"
#include "record/recorders.h"
#include "show/program.h"
#include "host/sdl/sdlhost.h"

namespace {

constexpr int kIconSize = 256;

uint32_t wanted = 0;
bool captured = false;
uint8_t pixels[64000];
uint8_t colours[768];

void onPresented(uint32_t index) {
    if (captured || index != wanted) return;
    for (int i = 0; i < 64000; ++i) pixels[i] = videoMemory[i];
    for (int i = 0; i < 768; ++i) colours[i] = dacTable()[i];
    captured = true;
    pressKey();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 6) {
        std::fputs("usage: iconmaker OUT.png [INDEX X Y WIDTH]\n", stderr);
        return 2;
    }
    wanted = static_cast<uint32_t>(argc == 6 ? std::atol(argv[2]) : 300);
    const int left = argc == 6 ? std::atoi(argv[3]) : 80;
    const int top = argc == 6 ? std::atoi(argv[4]) : 33;
    const int cropWidth = argc == 6 ? std::atoi(argv[5]) : 160;
    const int cropHeight = cropWidth * 5 / 6;
    if (cropWidth < 6 || left < 0 || top < 0 || left + cropWidth > 320 || top + cropHeight > 200) {
        std::fputs("iconmaker: the crop does not fit the screen\n", stderr);
        return 2;
    }

    std::string name = "holvandrik";
    std::string headless = "--headless";
    char* showArgv[] = {name.data(), headless.data(), nullptr};
    setPresentObserver(onPresented);
    if (runProgram(2, showArgv, sdlProgramHost) != 0 || !captured) {
        std::fputs("iconmaker: the show did not reach the frame\n", stderr);
        return 1;
    }

    std::vector<uint8_t> icon(kIconSize * kIconSize);
    for (int y = 0; y < kIconSize; ++y) {
        for (int x = 0; x < kIconSize; ++x) {
            const int sx = left + x * cropWidth / kIconSize;
            const int sy = top + y * cropHeight / kIconSize;
            icon[y * kIconSize + x] = pixels[sy * 320 + sx];
        }
    }
    uint8_t rgb[768];
    for (int i = 0; i < 768; ++i) rgb[i] = expandColour(colours[i]);
    const std::vector<uint8_t> png = encodeIndexedPng(icon.data(), kIconSize, kIconSize, 1, 1, rgb);
    std::FILE* out = std::fopen(argv[1], "wb");
    if (!out || std::fwrite(png.data(), 1, png.size(), out) != png.size() || std::fclose(out) != 0) {
        std::fprintf(stderr, "iconmaker: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
