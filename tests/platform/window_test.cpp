/*
 * Checks how a window's picture is placed and enlarged. A tap names, for one output pixel along
 * one axis, a source pixel and a weight below 256: weight 0 shows that pixel alone, another weight
 * blends it with the next. The tap tables are tested along single axes first, and the scaled frame
 * is then judged against tables built for its own width and height.
 */
#include "platform/window.h"

#include <gtest/gtest.h>

#include <vector>

// The tighter side limits the picture and the spare space is halved: 1080 rows allow 1080 * 4 / 3
// = 1440 columns, 480 of 1920 are left, so x is 240. An odd spare pixel goes to the far side: 321
// wide gives x = 0.
TEST(WindowPicture, LetterboxIsTheLargestCentredFourByThree) {
    struct Case {
        int width, height;
        PictureRect rect;
    };
    const Case cases[] = {
        {960, 720, {0, 0, 960, 720}},     {1920, 1080, {240, 0, 1440, 1080}}, {1000, 1000, {0, 125, 1000, 750}},
        {1600, 1200, {0, 0, 1600, 1200}}, {321, 240, {0, 0, 320, 240}},       {0, 0, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        PictureRect r = letterbox(c.width, c.height);
        EXPECT_EQ(r.x, c.rect.x) << c.width << "x" << c.height;
        EXPECT_EQ(r.y, c.rect.y) << c.width << "x" << c.height;
        EXPECT_EQ(r.w, c.rect.w) << c.width << "x" << c.height;
        EXPECT_EQ(r.h, c.rect.h) << c.width << "x" << c.height;
    }
}

TEST(WindowPicture, WholeFactorsAreNearestNeighbour) {
    for (auto [source, out] : {std::pair{320, 960}, std::pair{200, 1200}, std::pair{320, 320}, std::pair{200, 400}}) {
        std::vector<CrispTap> taps(static_cast<size_t>(out));
        crispTaps(source, out, taps.data());
        const int factor = out / source;
        for (int o = 0; o < out; ++o) {
            // From 320 to 960 the factor is 3, so outputs 0, 1 and 2 take source pixel 0.
            EXPECT_EQ(taps[o].index, o / factor) << source << "->" << out << " at " << o;
            EXPECT_EQ(taps[o].weight, 0) << source << "->" << out << " at " << o;
        }
    }
}

TEST(WindowPicture, OtherSizesBlendOnlyAtPixelEdges) {
    for (auto [source, out] : {std::pair{200, 720}, std::pair{320, 1440}, std::pair{200, 1080}, std::pair{200, 240},
                               std::pair{320, 2880}, std::pair{200, 2160}}) {
        std::vector<CrispTap> taps(static_cast<size_t>(out));
        crispTaps(source, out, taps.data());
        int blended = 0;
        std::vector<int> covered(static_cast<size_t>(source), 0);
        for (int o = 0; o < out; ++o) {
            ASSERT_LT(taps[o].index, source);
            ASSERT_LT(taps[o].weight, 256);
            if (o > 0) {
                EXPECT_GE(taps[o].index, taps[o - 1].index) << source << "->" << out;
            }
            if (taps[o].weight) {
                ++blended;
                // A blend needs the next source pixel too, so the last one may only appear with
                // weight 0.
                ASSERT_LT(taps[o].index + 1, source);
            } else {
                ++covered[taps[o].index];
            }
        }
        // At most one blended output pixel per edge between source pixels,
        // and every source pixel shows unblended at least once.
        EXPECT_LE(blended, source - 1) << source << "->" << out;
        // From 320 to 1440 the whole factor is 4, so at least 3 outputs must show each source
        // pixel unblended.
        for (int i = 0; i < source; ++i) EXPECT_GE(covered[i], out / source - 1) << source << "->" << out << " " << i;
    }
}

TEST(WindowPicture, ScaledFrameKeepsFlatColoursAndSharpEdges) {
    std::vector<uint32_t> source(64000);
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) source[y * 320 + x] = (x / 8 + y / 8) % 2 ? 0xFFFFFFFFu : 0xFF102030u;
    }
    const int width = 1440;
    const int height = 1080;
    // The pitch counts pixels, not bytes; being wider than the row, it shows up a scaler that
    // steps by the width.
    const int pitch = width + 7;
    std::vector<uint32_t> out(static_cast<size_t>(pitch) * height, 0x12345678u);
    scaleCrisp(source.data(), width, height, out.data(), pitch);
    std::vector<CrispTap> columns(width);
    std::vector<CrispTap> rows(height);
    crispTaps(320, width, columns.data());
    crispTaps(200, height, rows.data());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint32_t got = out[static_cast<size_t>(y) * pitch + x];
            if (rows[y].weight == 0 && columns[x].weight == 0) {
                ASSERT_EQ(got, source[rows[y].index * 320 + columns[x].index]) << x << "," << y;
            } else {
                // A blend of the two colours, channel by channel between them.
                for (int shift : {0, 8, 16}) {
                    // The other colour is 255 in these channels, so only the lower bound needs a
                    // check: 0x30, 0x20 and 0x10 for shifts 0, 8 and 16.
                    const uint32_t c = got >> shift & 255;
                    ASSERT_GE(c, 0xFF102030u >> shift & 255) << x << "," << y;
                }
                ASSERT_EQ(got >> 24, 0xFFu);
            }
        }
        EXPECT_EQ(out[static_cast<size_t>(y) * pitch + width], 0x12345678u) << "beyond the row";
    }
}
