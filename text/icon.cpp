#include "text/icon.h"

#include <algorithm>
#include <cmath>

#include "platform/video.h"
#include "text/logo.h"
#include "video/palette.h"

namespace {

// The logo's first letter: the columns from the first drawn one to the gap
// after it.
struct Letter {
    int from = 0;
    int to = 0;  // one past the last column
};

Letter firstLetter() {
    auto empty = [](int x) {
        for (int y = 0; y < 32; ++y)
            if (logoB[y * 128 + x] != 0) return false;
        return true;
    };
    Letter letter;
    while (letter.from < 128 && empty(letter.from)) ++letter.from;
    letter.to = letter.from;
    while (letter.to < 128 && !empty(letter.to)) ++letter.to;
    return letter;
}

// Where the letter stands in the icon (in icon widths), as the show shows
// the logo: doubled in width, with VGA's 5:6 pixels.
constexpr double kLetterTop = 0.12;
constexpr double kLetterHeight = 0.78;
constexpr double kLetterLeft = 0.10;

// The light, its cone's and its white core's radius, and its star cross.
constexpr double kLightX = 0.72;
constexpr double kLightY = 0.27;
constexpr double kLightRadius = 0.55;
constexpr double kCoreRadius = 0.16;
constexpr double kCrossLength = 0.30;
constexpr double kCrossWidth = 0.035;

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

}  // namespace

std::vector<uint8_t> drawIcon(int size) {
    // The show's second palette (the low layer gold, the high one silver,
    // both white), built as the show builds it, not brightened.
    uint8_t bank[3072];
    uint8_t* const savedBank = PaletteBank;
    const bool savedBright = brightPalettes;
    PaletteBank = bank;
    brightPalettes = false;
    buildPalettes();
    PaletteBank = savedBank;
    brightPalettes = savedBright;

    const Letter letter = firstLetter();
    const double letterWidth = kLetterHeight * (letter.to - letter.from) * 2 * 5 / (32.0 * 6);
    // The dark edge around the letter: one pixel at the small sizes.
    const double edge = std::max(1.0, size / 40.0) / size;
    auto inLetter = [&](double u, double v) -> int {
        const double lx = (u - kLetterLeft) / letterWidth;
        const double ly = (v - kLetterTop) / kLetterHeight;
        if (lx < 0 || lx >= 1 || ly < 0 || ly >= 1) return 0;
        const int x = letter.from + static_cast<int>(lx * (letter.to - letter.from));
        const int y = static_cast<int>(ly * 32);
        return logoB[y * 128 + x];
    };
    // Eight points around a sample, at the edge's distance.
    double around[8][2];
    for (int k = 0; k < 8; ++k) {
        const double a = k * 3.14159265358979 / 4;
        around[k][0] = edge * std::cos(a);
        around[k][1] = edge * std::sin(a);
    }
    auto nearLetter = [&](double u, double v) {
        for (const auto& offset : around)
            if (inLetter(u + offset[0], v + offset[1]) != 0) return true;
        return false;
    };

    // Each pixel is the mean of 4 x 4 samples, each a byte of the two layers
    // through the palette.
    constexpr int kSamples = 4;
    std::vector<uint8_t> rgba(static_cast<size_t>(size) * size * 4);
    for (int py = 0; py < size; ++py) {
        for (int px = 0; px < size; ++px) {
            int sum[3] = {0, 0, 0};
            for (int sy = 0; sy < kSamples; ++sy) {
                for (int sx = 0; sx < kSamples; ++sx) {
                    const double u = (px + (sx + 0.5) / kSamples) / size;
                    const double v = (py + (sy + 0.5) / kSamples) / size;
                    // The light: a cone in the low layer with a white core
                    // in both, and its star cross in both.
                    const double dx = u - kLightX;
                    const double dy = v - kLightY;
                    const double d = std::sqrt(dx * dx + dy * dy);
                    double low = 15 * clamp01(1 - d / kLightRadius);
                    double high = 15 * clamp01(1 - d / kCoreRadius);
                    const double cross =
                        std::max(clamp01(1 - std::fabs(dx) / kCrossLength) * clamp01(1 - std::fabs(dy) / kCrossWidth),
                                 clamp01(1 - std::fabs(dy) / kCrossLength) * clamp01(1 - std::fabs(dx) / kCrossWidth));
                    high = std::max(high, 15 * cross);
                    low = std::max(low, 15 * cross);
                    // The letter in the high layer, its edge dark in both.
                    if (const int weight = inLetter(u, v); weight != 0) {
                        high = 4 + weight * 11.0 / 15;
                        low = std::min(low, 4.0);
                    } else if (nearLetter(u, v)) {
                        high = 0;
                        low = 0;
                    }
                    const int index = (std::clamp(static_cast<int>(high + 0.5), 0, 15) << 4) |
                                      std::clamp(static_cast<int>(low + 0.5), 0, 15);
                    for (int c = 0; c < 3; ++c) sum[c] += expandColour(bank[768 + index * 3 + c]);
                }
            }
            uint8_t* out = &rgba[(static_cast<size_t>(py) * size + px) * 4];
            for (int c = 0; c < 3; ++c)
                out[c] = static_cast<uint8_t>((sum[c] + kSamples * kSamples / 2) / (kSamples * kSamples));
            out[3] = 255;
        }
    }
    return rgba;
}
