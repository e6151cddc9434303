// Makes the program's icon from the show's own picture: one frame of the
// show, run headless as the program runs it, cropped to a square of the
// screen (WIDTH x WIDTH * 5 / 6 pixels: square with VGA's 5:6 pixels) and
// scaled to 256x256 as a PNG, or, for OUT.ico, a Windows icon of that
// picture at 256x256 (PNG) and at 64, 48, 32, 24 and 16 pixels (bitmaps).
//   iconmaker OUT.png|OUT.ico [INDEX X Y WIDTH]
// INDEX is the frame's presentation index (as in the raw record), X and Y
// the crop's top left corner.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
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

void putLe(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A 32-bit bitmap entry of an icon: the header, the colours bottom-up, then
// the (all opaque) mask, each row padded to four bytes.
std::vector<uint8_t> iconBitmap(const std::vector<uint8_t>& indices, int size, const uint8_t* rgb) {
    std::vector<uint8_t> out;
    putLe(out, 40, 4);
    putLe(out, static_cast<uint32_t>(size), 4);
    putLe(out, static_cast<uint32_t>(size * 2), 4);  // colours and mask
    putLe(out, 1, 2);
    putLe(out, 32, 2);
    for (int i = 0; i < 6; ++i) putLe(out, 0, 4);
    for (int y = size - 1; y >= 0; --y) {
        for (int x = 0; x < size; ++x) {
            const uint8_t* c = rgb + indices[y * size + x] * 3;
            out.insert(out.end(), {c[2], c[1], c[0], 0xFF});
        }
    }
    const size_t maskRow = static_cast<size_t>((size + 31) / 32 * 4);
    out.insert(out.end(), maskRow * size, 0);
    return out;
}

// A Windows icon: the 256-pixel picture as PNG, the smaller ones as bitmaps.
template <typename Crop>
std::vector<uint8_t> windowsIcon(const std::vector<uint8_t>& png, Crop crop, const uint8_t* rgb) {
    std::vector<std::pair<int, std::vector<uint8_t>>> images = {{kIconSize, png}};
    for (int size : {64, 48, 32, 24, 16}) images.emplace_back(size, iconBitmap(crop(size), size, rgb));
    std::vector<uint8_t> out;
    putLe(out, 0, 2);
    putLe(out, 1, 2);  // an icon
    putLe(out, static_cast<uint32_t>(images.size()), 2);
    uint32_t offset = static_cast<uint32_t>(6 + 16 * images.size());
    for (const auto& [size, data] : images) {
        out.push_back(static_cast<uint8_t>(size == 256 ? 0 : size));  // 0 stands for 256
        out.push_back(static_cast<uint8_t>(size == 256 ? 0 : size));
        putLe(out, 0, 2);   // no palette, reserved
        putLe(out, 1, 2);   // planes
        putLe(out, 32, 2);  // bits per pixel
        putLe(out, static_cast<uint32_t>(data.size()), 4);
        putLe(out, offset, 4);
        offset += static_cast<uint32_t>(data.size());
    }
    for (const auto& image : images) out.insert(out.end(), image.second.begin(), image.second.end());
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 6) {
        std::fputs("usage: iconmaker OUT.png|OUT.ico [INDEX X Y WIDTH]\n", stderr);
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

    auto crop = [&](int size) {
        std::vector<uint8_t> icon(static_cast<size_t>(size) * size);
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                const int sx = left + x * cropWidth / size;
                const int sy = top + y * cropHeight / size;
                icon[y * size + x] = pixels[sy * 320 + sx];
            }
        }
        return icon;
    };
    uint8_t rgb[768];
    for (int i = 0; i < 768; ++i) rgb[i] = expandColour(colours[i]);
    const std::vector<uint8_t> png = encodeIndexedPng(crop(kIconSize).data(), kIconSize, kIconSize, 1, 1, rgb);
    const std::string outName = argv[1];
    const bool ico = outName.size() > 4 && outName.compare(outName.size() - 4, 4, ".ico") == 0;
    const std::vector<uint8_t> bytes = ico ? windowsIcon(png, crop, rgb) : png;
    std::FILE* out = std::fopen(argv[1], "wb");
    if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fclose(out) != 0) {
        std::fprintf(stderr, "iconmaker: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
