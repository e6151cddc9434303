/*
 * Records two known frames and reads the outputs back. The fixture fills pixels and colours by
 * formula, gives each frame its inputs and presents it; the tests then recompute the formula
 * against the raw record and the PNG files. Colour rounding and the PNG encoder are also tested
 * without the fixture. The last tests use paths that cannot be made and check the message, and in
 * one case the exit status.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/show_run.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "record/recorders.h"
#include "platform/options.h"
#include "record/png.h"
#include "platform/video.h"
#include "support/hvraw.h"
#include "support/png_decode.h"
#include "video/palette.h"

namespace {

namespace fs = std::filesystem;

// Opens the picture on the virtual clock with the given outputs, and shows
// two frames with distinct pixels, colour tables and inputs.
struct RecordTest : testing::Test {
    fs::path directory;

    void SetUp() override {
        // Named by test process: runs side by side never meet.
        directory = keptTempPath(testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what a run that never reached TearDown may have left.
        fs::remove_all(directory);
        fs::create_directories(directory);
    }
    void TearDown() override {
        platformOptions = PlatformOptions{};
        brightPalettes = false;
        fs::remove_all(directory);
    }

    // Pixel i holds column + 3 * row + n, cut to a byte: pixel 321 of frame 0 is 1 + 3 = 4. Colour
    // byte i is (i + n) % 64, within the six bits the DAC keeps, and 768 bytes bring its index
    // back to entry 0.
    static void drawFrame(int n) {
        for (int i = 0; i < 64000; ++i) videoMemory[i] = static_cast<uint8_t>(i % 320 + i / 320 * 3 + n);
        outPort(kDacWriteIndexPort, 0);
        for (int i = 0; i < 768; ++i) outPort(kDacDataPort, static_cast<uint8_t>((i + n) % 64));
    }

    void record(const std::vector<std::string>& paths, bool bright) {
        platformOptions = PlatformOptions{};
        platformOptions.headless = true;
        platformOptions.recordPaths = paths;
        brightPalettes = bright;
        useLiveClock(false);
        // The opener captures nothing and reads the globals set above, so they must be filled in
        // first. Its exit on failure is what the death test waits for.
        setDisplayOpener([] {
            if (!openRecordings(platformOptions.recordPaths, brightPalettes)) std::exit(1);
        });
        // Entering the mode clears frame memory and the colour table, so drawing has to come after
        // it.
        setVideoMode(kMode13h);
        FrameInputs startup{};
        startup.retraceTicks = 17;
        startup.noiseIndex = 3;
        drawFrame(0);
        setFrameInputs(startup);
        displayPresent();
        // Filled in by position with a different value in each field, so two swapped fields show
        // on reading back; -2 and 0xFEDC also show a wrong sign.
        FrameInputs scene{2, 6, 0xAB, 0xCD, -2, 63, 0xFEDC, 0x1234};
        drawFrame(1);
        setFrameInputs(scene);
        displayPresent();
        setVideoMode(kModeText);
        setDisplayOpener(nullptr);
    }
};

// A file that cannot be opened gives an empty vector, so callers check the size or the decoder's
// result first.
std::vector<uint8_t> readFile(const fs::path& path) {
    std::vector<uint8_t> bytes;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        uint8_t chunk[65536];
        size_t got;
        while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
        std::fclose(f);
    }
    return bytes;
}

}  // namespace

TEST(ColourExpansion, SixBitsBecomeEightRounded) {
    const uint8_t cases[][2] = {{0, 0}, {1, 4}, {2, 8}, {31, 125}, {32, 130}, {62, 251}, {63, 255}};
    for (const auto& c : cases) EXPECT_EQ(expandColour(c[0]), c[1]) << int(c[0]);
    // Rounds v * 255 / 63 to the nearest whole number: v = 32 gives (16320 + 63) / 126 = 130,
    // where plain division gives 129.
    for (int v = 0; v < 64; ++v) EXPECT_EQ(expandColour(static_cast<uint8_t>(v)), (v * 255 * 2 + 63) / 126) << v;
}

TEST_F(RecordTest, RawRecordHoldsEveryPresentationWithItsInputs) {
    const fs::path path = directory / "show.hvraw";
    record({path.string()}, true);
    EXPECT_EQ(fs::file_size(path), 16u + 2u * kRawFrameSize);
    RawRecordReader reader(path.string());
    ASSERT_TRUE(reader.ok());
    EXPECT_EQ(reader.header().flags, 1u);
    EXPECT_EQ(reader.header().reserved, 0u);

    static RawFrame frame;
    ASSERT_TRUE(reader.next(frame));
    EXPECT_EQ(frame.index, 0u);
    EXPECT_EQ(frame.kind, 0);
    EXPECT_EQ(frame.noiseIndex, 3);
    EXPECT_EQ(frame.retraceTicks, 17);
    EXPECT_EQ(frame.pixels[321], static_cast<uint8_t>(1 + 3));
    EXPECT_EQ(frame.palette[767], 767 % 64);

    ASSERT_TRUE(reader.next(frame));
    EXPECT_EQ(frame.index, 1u);
    EXPECT_EQ(frame.kind, 2);
    EXPECT_EQ(frame.scene, 6);
    EXPECT_EQ(frame.frameCounter, 0xAB);
    EXPECT_EQ(frame.noiseIndex, 0xCD);
    EXPECT_EQ(frame.songPos, -2);
    EXPECT_EQ(frame.songRow, 63);
    EXPECT_EQ(frame.sceneTime, 0xFEDC);
    EXPECT_EQ(frame.retraceTicks, 0x1234);
    for (int i = 0; i < 768; ++i) ASSERT_EQ(frame.palette[i], (i + 1) % 64) << i;
    for (int i = 0; i < 64000; ++i) ASSERT_EQ(frame.pixels[i], static_cast<uint8_t>(i % 320 + i / 320 * 3 + 1)) << i;
    // The file must end right after the second record: no third frame, and no partial one.
    EXPECT_FALSE(reader.next(frame));
    EXPECT_FALSE(reader.truncated());
}

TEST_F(RecordTest, RawRecordHeaderWithoutBrightening) {
    const fs::path path = directory / "plain.hvraw";
    record({path.string()}, false);
    const std::vector<uint8_t> bytes = readFile(path);
    ASSERT_GE(bytes.size(), 16u);
    // Eight characters, then the flags and the reserved field, both zero because nothing was
    // brightened.
    const uint8_t header[16] = {'H', 'V', 'R', 'A', 'W', '0', '0', '1', 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(bytes.data(), header, 16), 0);
    // The second record's header, little-endian.
    const uint8_t* r = bytes.data() + 16 + kRawFrameSize;
    // Index 1 takes four bytes; -2 is 0xFFFE and so FE FF, and 0xFEDC becomes DC FE.
    const uint8_t expected[16] = {1, 0, 0, 0, 2, 6, 0xAB, 0xCD, 0xFE, 0xFF, 63, 0, 0xDC, 0xFE, 0x34, 0x12};
    EXPECT_EQ(std::memcmp(r, expected, 16), 0);
}

TEST_F(RecordTest, PngFramesAreScaledFiveBySixThroughTheColourTable) {
    const fs::path frames = directory / "frames";
    record({frames.string() + "/"}, false);
    EXPECT_FALSE(fs::exists(frames / "frame000002.png"));
    for (int n = 0; n < 2; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "frame%06d.png", n);
        DecodedPng png = decodePng(readFile(frames / name));
        ASSERT_TRUE(png.ok) << name;
        EXPECT_EQ(png.width, 1600u);
        EXPECT_EQ(png.height, 1200u);
        EXPECT_EQ(png.depth, 8);
        // Colour type 3 is indexed: the pixels stay palette indices, and only the palette goes
        // through expandColour.
        EXPECT_EQ(png.colourType, 3);
        ASSERT_EQ(png.palette.size(), 768u);
        for (int i = 0; i < 768; ++i) {
            ASSERT_EQ(png.palette[i], expandColour(static_cast<uint8_t>((i + n) % 64))) << name << " " << i;
        }
        for (uint32_t y = 0; y < 1200; ++y) {
            for (uint32_t x = 0; x < 1600; ++x) {
                // Five columns and six rows share a source pixel: the last, at 1599,1199, gives
                // 199 * 320 + 319 = 63999.
                const uint32_t i = y / 6 * 320 + x / 5;
                ASSERT_EQ(png.pixels[y * 1600 + x], static_cast<uint8_t>(i % 320 + i / 320 * 3 + n))
                    << name << " at " << x << "," << y;
            }
        }
    }
}

TEST(PngEncoder, OddScalesAndSizes) {
    const uint8_t indices[6] = {1, 2, 3, 4, 5, 6};
    uint8_t rgb[768] = {};
    // Red of entry 1. Being above 63, it shows that the encoder takes eight-bit colours and leaves
    // them as they are.
    rgb[3] = 200;
    for (auto [sx, sy] : {std::pair{1, 1}, std::pair{3, 2}, std::pair{1, 7}}) {
        DecodedPng png = decodePng(encodeIndexedPng(indices, 3, 2, sx, sy, rgb));
        ASSERT_TRUE(png.ok);
        ASSERT_EQ(png.width, 3u * sx);
        ASSERT_EQ(png.height, 2u * sy);
        EXPECT_EQ(png.palette[3], 200);
        for (uint32_t y = 0; y < png.height; ++y) {
            for (uint32_t x = 0; x < png.width; ++x) {
                // At 3x2 the corner pixel 8,3 reads indices[1 * 3 + 2], which is 6.
                EXPECT_EQ(png.pixels[y * png.width + x], indices[y / sy * 3 + x / sx]) << sx << "x" << sy;
            }
        }
    }
}

TEST_F(RecordTest, UnwritableRecordEndsTheProgramWithStatusOne) {
    // This style starts the binary again for a death test, so SetUp and the lines before the
    // statement run in the child too. The patterns match only the end of the path.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string raw = (directory / "missing" / "show.hvraw").string();
    EXPECT_EXIT(record({raw}, false), testing::ExitedWithCode(1), "cannot write .*missing/show.hvraw");
    // A plain file where a folder is needed fails with a different cause from a missing folder.
    const fs::path blocked = directory / "file";
    std::FILE* file = std::fopen(blocked.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    EXPECT_EXIT(record({(blocked / "frames").string() + "/"}, false), testing::ExitedWithCode(1),
                "cannot write .*file/frames/: Not a directory");
}

// Every recorder, whatever its extension's case, names the path and the cause
// in the same words.
TEST_F(RecordTest, AnOutputThatCannotBeMadeIsNamedWithItsCause) {
    const fs::path blocked = directory / "file";
    std::FILE* file = std::fopen(blocked.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    const std::string missing = (directory / "missing").string();
    const std::string noFolder = "the folder " + missing + " does not exist (only the frames' own folder DIR/ is made)";
    const struct {
        std::string path;
        std::string cause;
    } cases[] = {
        {missing + "/x.wav", noFolder},   {missing + "/x.WAV", noFolder},   {missing + "/x.hvraw", noFolder},
        {missing + "/x.HvRaw", noFolder}, {missing + "/x.mkv", noFolder},   {missing + "/x.MP4", noFolder},
        {missing + "/frames/", noFolder},
        {blocked.string() + "/x.wav", "Not a directory"},    {blocked.string() + "/frames/", "Not a directory"},
        {blocked.string() + "/x.webm", "Not a directory"},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        // Called directly, since the opener in record() would end the test process on failure.
        const bool opened = openRecordings({c.path}, false);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(opened) << c.path;
        EXPECT_EQ(err, "holvandrik: cannot write " + c.path + ": " + c.cause + "\n");
    }
    // Refusing missing/frames/ must not leave its parent folder behind.
    EXPECT_FALSE(fs::exists(missing));
}
