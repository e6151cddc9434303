#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "host/sdl/window.h"

namespace {

uint32_t blendChannels(uint32_t a, uint32_t b, uint32_t weight) {
    uint32_t result = 0;
    for (int shift : {0, 8, 16, 24}) {
        const uint32_t mixed = ((a >> shift & 255) * (256 - weight) + (b >> shift & 255) * weight) >> 8;
        result |= mixed << shift;
    }
    return result;
}

// Every output pixel straight from its taps: the row's two source lines are
// each scaled across, then blended down.
std::vector<uint32_t> scaledByTaps(const std::vector<uint32_t>& source, int width, int height) {
    std::vector<CrispTap> columns(static_cast<size_t>(width));
    std::vector<CrispTap> rows(static_cast<size_t>(height));
    crispTaps(320, width, columns.data());
    crispTaps(200, height, rows.data());
    auto across = [&](int row, int x) {
        const CrispTap c = columns[static_cast<size_t>(x)];
        const uint32_t a = source[static_cast<size_t>(row) * 320 + c.index];
        return c.weight ? blendChannels(a, source[static_cast<size_t>(row) * 320 + c.index + 1], c.weight) : a;
    };
    std::vector<uint32_t> out(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        const CrispTap r = rows[static_cast<size_t>(y)];
        for (int x = 0; x < width; ++x) {
            const uint32_t a = across(r.index, x);
            out[static_cast<size_t>(y) * width + x] = r.weight ? blendChannels(a, across(r.index + 1, x), r.weight) : a;
        }
    }
    return out;
}

std::vector<uint32_t> noise(uint32_t state) {
    std::vector<uint32_t> pixels(64000);
    for (uint32_t& p : pixels) {
        state = state * 1103515245u + 12345u;
        p = state ^ state >> 13;  // every channel, alpha included
    }
    return pixels;
}

// Whole-factor widths (with and without blended rows), in-between ones,
// smaller than the frame, and the frame's own size.
const int kSizes[][2] = {{960, 720}, {640, 480}, {1280, 960}, {2560, 1920}, {320, 240}, {320, 200},
                         {1440, 1080}, {1600, 1200}, {1001, 751}, {2880, 2160}, {200, 150}, {960, 600}};

TEST(WindowPicture, ScaledFrameMatchesItsTapsAtEverySize) {
    const std::vector<uint32_t> source = noise(7);
    for (const auto& size : kSizes) {
        const int width = size[0];
        const int height = size[1];
        const int pitch = width + 3;
        const std::vector<uint32_t> expected = scaledByTaps(source, width, height);
        std::vector<uint32_t> out(static_cast<size_t>(pitch) * height, 0x12345678u);
        scaleCrisp(source.data(), width, height, out.data(), pitch);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                ASSERT_EQ(out[static_cast<size_t>(y) * pitch + x], expected[static_cast<size_t>(y) * width + x])
                    << width << "x" << height << " at " << x << "," << y;
            }
            for (int x = width; x < pitch; ++x) ASSERT_EQ(out[static_cast<size_t>(y) * pitch + x], 0x12345678u);
        }
    }
}

TEST(WindowPicture, RedrawingChangedRowsGivesTheWholeNewFrame) {
    const std::vector<uint32_t> before = noise(7);
    // Rows changed as the interlaced scenes change them, and in runs and
    // at the frame's edges.
    const std::vector<std::vector<int>> changes = {
        {0, 2, 4, 6, 100, 198}, {1, 3, 5, 99, 199}, {0}, {199}, {50, 51, 52}};
    for (const auto& size : kSizes) {
        const int width = size[0];
        const int height = size[1];
        for (const std::vector<int>& rowsChanged : changes) {
            std::vector<uint32_t> after = before;
            bool changed[200] = {};
            const std::vector<uint32_t> fresh = noise(11);
            for (int row : rowsChanged) {
                changed[row] = true;
                std::copy_n(fresh.begin() + row * 320, 320, after.begin() + row * 320);
            }
            std::vector<uint32_t> out(static_cast<size_t>(width) * height);
            scaleCrisp(before.data(), width, height, out.data(), width);
            scaleCrisp(after.data(), width, height, out.data(), width, changed);
            ASSERT_EQ(out, scaledByTaps(after, width, height))
                << width << "x" << height << " from row " << rowsChanged[0];
        }
    }
}

}  // namespace
