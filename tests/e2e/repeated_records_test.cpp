// --record given more than once: every output is written, complete, and the
// same as its twin (two of a kind byte for byte; a video's sound the same
// samples as the WAV beside it; PNG frames the same pictures as the raw
// record beside it). The runs are the last part of the show (--part 7), to
// its end or to a key at a chosen presentation.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "e2e/show_run.h"
#include "platform/video.h"
#include "record/wavfile.h"
#include "show/timeline.h"
#include "support/hvraw.h"
#include "support/png_decode.h"
#include "support/sha256.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What ffmpeg writes on its standard output for the arguments.
std::vector<uint8_t> ffmpegOutput(const std::string& arguments) {
    std::vector<uint8_t> out;
    std::FILE* pipe = popen(("ffmpeg -nostdin -v error " + arguments + " 2>/dev/null").c_str(), "r");
    if (!pipe) return out;
    std::vector<uint8_t> chunk(1 << 16);
    size_t got;
    while ((got = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0)
        out.insert(out.end(), chunk.begin(), chunk.begin() + got);
    pclose(pipe);
    return out;
}

bool ffmpegInstalled() { return std::system("ffmpeg -version >/dev/null 2>&1") == 0; }

// The WAV's sample bytes, after checking that its header describes exactly
// the data that follows it.
std::vector<uint8_t> wavSamples(const std::string& path) {
    const std::vector<uint8_t> file = readBytes(path);
    EXPECT_GE(file.size(), 44u) << path;
    if (file.size() < 44) return {};
    EXPECT_EQ((file.size() - 44) % 4, 0u) << path;
    uint8_t header[44];
    wavHeader(header, (file.size() - 44) / 4);
    EXPECT_EQ(std::memcmp(header, file.data(), 44), 0) << path << ": the header does not match the data";
    return {file.begin() + 44, file.end()};
}

// Checks that the raw record holds every presentation from `first` on with
// its inputs (a --part run records from the part's first frame, which keeps
// its index in the whole show).
void expectCompleteRawRecord(const std::string& path, const std::vector<FrameInputs>& presented, size_t first) {
    RawRecordReader reader(path);
    ASSERT_TRUE(reader.ok()) << path;
    static RawFrame frame;
    size_t n = first;
    while (reader.next(frame)) {
        ASSERT_LT(n, presented.size()) << path;
        EXPECT_EQ(frame.index, n);
        EXPECT_EQ(frame.kind, presented[n].kind) << path << " frame " << n;
        EXPECT_EQ(frame.songPos, presented[n].songPos) << path << " frame " << n;
        EXPECT_EQ(frame.sceneTime, presented[n].sceneTime) << path << " frame " << n;
        ++n;
    }
    EXPECT_FALSE(reader.truncated()) << path;
    EXPECT_EQ(n, presented.size()) << path;
}

// Checks that the PNG frames are the raw record's frames, one for one,
// scaled 5x6 through their colour tables.
void expectPngFramesOfRawRecord(const std::string& directory, const std::string& rawPath) {
    RawRecordReader reader(rawPath);
    ASSERT_TRUE(reader.ok());
    static RawFrame frame;
    size_t n = 0;
    while (reader.next(frame)) {
        char name[32];
        std::snprintf(name, sizeof name, "frame%06zu.png", n++);
        const DecodedPng png = decodePng(readBytes(directory + name));
        ASSERT_TRUE(png.ok) << name;
        ASSERT_EQ(png.width, 1600u);
        ASSERT_EQ(png.height, 1200u);
        ASSERT_EQ(png.palette.size(), 768u);
        for (int i = 0; i < 768; ++i) ASSERT_EQ(png.palette[i], expandColour(frame.palette[i])) << name;
        uint8_t row[1600];
        for (uint32_t y = 0; y < 1200; ++y) {
            for (uint32_t x = 0; x < 1600; ++x) row[x] = frame.pixels[y / 6 * 320 + x / 5];
            ASSERT_EQ(std::memcmp(row, &png.pixels[y * 1600], 1600), 0) << name << " in row " << y;
        }
    }
    EXPECT_FALSE(fs::exists(directory + std::string("frame") + std::to_string(1000000 + n).substr(1) + ".png"))
        << "more PNG frames than presentations";
}

// A video's decoded frames and sound, one line per frame (ffmpeg's framemd5),
// after checking that it holds a picture for every presentation.
std::string decodedVideo(const std::string& path, size_t presentations) {
    const std::vector<uint8_t> md5 = ffmpegOutput("-i '" + path + "' -map 0 -f framemd5 -");
    std::string lines(md5.begin(), md5.end());
    size_t pictures = 0, sounds = 0;
    for (size_t at = 0; at < lines.size();) {
        const size_t end = lines.find('\n', at);
        if (lines[at] == '0') ++pictures;
        if (lines[at] == '1') ++sounds;
        at = end == std::string::npos ? lines.size() : end + 1;
    }
    // A picture for every refresh, so at least one for every presentation.
    EXPECT_GE(pictures, presentations) << path;
    EXPECT_GT(sounds, 0u) << path;
    return lines;
}

enum Kind { kWav, kRaw, kVideo, kPngFrames };

struct RepeatCase {
    const char* name;
    Kind first, second;
    int64_t pressAt;  // kNoKey: the part runs to the end of the show
};

void PrintTo(const RepeatCase& c, std::ostream* os) { *os << c.name; }

std::string pathFor(Kind kind, const std::string& directory, int n) {
    const std::string stem = directory + (n == 0 ? "a" : "b");
    switch (kind) {
        case kWav: return stem + ".wav";
        case kRaw: return stem + ".hvraw";
        case kVideo: return stem + ".mkv";
        case kPngFrames: return stem + "-frames/";
    }
    return stem;
}

class RepeatedRecord : public testing::TestWithParam<RepeatCase> {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_P(RepeatedRecord, WritesEveryFileCompleteAndTheSameAsItsTwin) {
    const RepeatCase& c = GetParam();
    if ((c.first == kVideo || c.second == kVideo) && !ffmpegInstalled()) GTEST_SKIP() << "ffmpeg is not installed";
    const std::string directory = tempPath(std::string("repeat-") + c.name) + "/";
    fs::create_directories(directory);
    const std::string a = pathFor(c.first, directory, 0);
    const std::string b = pathFor(c.second, directory, 1);
    const std::string log = directory + "presented.log";
    // A run to the end is the last part; one that a key ends (at a
    // presentation counted from the start) starts with the show.
    std::vector<std::string> arguments{"--record", a, "--record", b};
    if (c.pressAt == kNoKey) arguments.insert(arguments.begin(), {"--part", "7"});
    EXPECT_EXIT(runShowWithKey(arguments, c.pressAt, log), testing::ExitedWithCode(0), "");
    const std::vector<FrameInputs> presented = readPresentationLog(log);
    ASSERT_FALSE(presented.empty());
    // The recordings begin at the part's first frame; the show runs unseen
    // before it.
    size_t first = 0;
    if (c.pressAt == kNoKey) {
        while (first < presented.size() &&
               !(presented[first].kind == 1 && presented[first].songPos >= partStartOrder(7)))
            ++first;
    }
    if (c.pressAt == kNoKey) {
        EXPECT_EQ(presented.back().kind, 2) << "the part runs to the end of the show and its fade-out";
    } else {
        EXPECT_EQ(presented.size(), static_cast<size_t>(c.pressAt) + 1);
    }

    if (c.first == c.second && c.first != kVideo) {
        EXPECT_EQ(sha256OfFile(a), sha256OfFile(b)) << a << " and " << b << " differ";
    }
    for (const auto& [kind, path] : {std::pair{c.first, a}, std::pair{c.second, b}}) {
        SCOPED_TRACE(path);
        switch (kind) {
            case kWav:
                // The sound of the whole run: over 600 samples per presented
                // frame at about 70 frames a second.
                EXPECT_GT(wavSamples(path).size() / 4, (presented.size() - first) * 600);
                break;
            case kRaw:
                expectCompleteRawRecord(path, presented, first);
                break;
            case kVideo:
            case kPngFrames:
                break;
        }
    }
    if (c.first == kVideo && c.second == kVideo) {
        // ffmpeg stamps each file with its own identifiers: the decoded
        // pictures and sound are what must agree.
        EXPECT_EQ(decodedVideo(a, presented.size()), decodedVideo(b, presented.size()));
    }
    if (c.first == kWav && c.second == kVideo) {
        decodedVideo(b, presented.size());
        const std::vector<uint8_t> sound = ffmpegOutput("-i '" + b + "' -map 0:a -f s16le -");
        EXPECT_TRUE(sound == wavSamples(a)) << "the video's sound (" << sound.size() / 4
                                            << " samples) is not the WAV's";
    }
    if (c.first == kRaw && c.second == kPngFrames) expectPngFramesOfRawRecord(b, a);
    fs::remove_all(directory);
}

INSTANTIATE_TEST_SUITE_P(
    E2e, RepeatedRecord,
    testing::Values(RepeatCase{"two_wavs", kWav, kWav, kNoKey}, RepeatCase{"two_raw_records", kRaw, kRaw, kNoKey},
                    // Videos and PNG frames take longer to make: a shorter run.
                    RepeatCase{"two_videos", kVideo, kVideo, 300}, RepeatCase{"wav_and_video", kWav, kVideo, 300},
                    RepeatCase{"raw_record_and_png_frames", kRaw, kPngFrames, 150}),
    [](const testing::TestParamInfo<RepeatCase>& param) { return std::string(param.param.name); });

}  // namespace
