// The ffmpeg command line of the video recordings, and a missing ffmpeg.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "record/recorders.h"
#include "platform/options.h"

namespace {

bool has(const std::vector<std::string>& args, const std::string& a, const std::string& b) {
    for (size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == a && args[i + 1] == b) return true;
    return false;
}

}  // namespace

TEST(VideoRecordArguments, FrameRateCodecsAndScalingPerContainer) {
    PlatformOptions saved = platformOptions;
    platformOptions.refreshNumerator = 25175000;
    platformOptions.refreshDenominator = 359200;

    auto mkv = videoRecordArguments("/videos/show.mkv");
    EXPECT_EQ(mkv.front(), "ffmpeg");  // a program and its arguments, no shell
    EXPECT_EQ(mkv.back(), "file:/videos/show.mkv");
    EXPECT_TRUE(has(mkv, "-framerate", "125875/1796"));  // 70.086 Hz exactly
    EXPECT_TRUE(has(mkv, "-video_size", "320x200"));
    EXPECT_TRUE(has(mkv, "-vf", "setsar=5/6"));  // native size, VGA's pixel shape flagged
    EXPECT_TRUE(has(mkv, "-c:v", "ffv1"));
    EXPECT_TRUE(has(mkv, "-c:a", "flac"));
    EXPECT_TRUE(has(mkv, "-f", "matroska"));
    EXPECT_TRUE(has(videoRecordArguments("/videos/SHOW.MKV"), "-c:v", "ffv1"));

    const std::string scaled =
        "scale=1600:1200:flags=neighbor:out_color_matrix=bt709:out_range=tv,format=yuv420p,setsar=1";
    for (const char* path : {"show.mp4", "show.webm"}) {
        auto args = videoRecordArguments(path);
        EXPECT_TRUE(has(args, "-vf", scaled)) << path;
        EXPECT_TRUE(has(args, "-colorspace", "bt709")) << path;  // converted and flagged with one matrix
        EXPECT_TRUE(has(args, "-color_range", "tv")) << path;
        EXPECT_TRUE(has(args, "-ar", "44100")) << path;
        EXPECT_TRUE(has(args, "-ac", "2")) << path;
    }
    EXPECT_TRUE(has(videoRecordArguments("show.mp4"), "-f", "mp4"));
    EXPECT_TRUE(has(videoRecordArguments("show.webm"), "-f", "webm"));
    for (const char* path : {"a.mkv", "a.mp4", "a.webm", "a.mov"}) {
        auto args = videoRecordArguments(path);
        EXPECT_TRUE(has(args, "-fflags", "+bitexact")) << path;
        EXPECT_TRUE(has(args, "-flags:v", "+bitexact")) << path;
        EXPECT_TRUE(has(args, "-flags:a", "+bitexact")) << path;
    }
    platformOptions.refreshNumerator = 60;
    platformOptions.refreshDenominator = 1;
    EXPECT_TRUE(has(videoRecordArguments("x.mp4"), "-framerate", "60/1"));
    platformOptions = saved;
}

// A relative name reaches ffmpeg as an absolute file: URL, whatever it looks like.
TEST(VideoRecordArguments, EveryNameIsAnAbsoluteFileUrl) {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    const std::string base = std::string(cwd) == "/" ? "/" : std::string(cwd) + "/";
    for (const char* name : {"-dash.mkv", "pipe:1.mkv", "file:c.mkv", "a:b.mp4", "with space.webm", "ünï.mkv"})
        EXPECT_EQ(videoRecordArguments(name).back(), "file:" + base + name);
}

// Natively ffmpeg writes the output the program opened (a file, or a stream
// into a pipe or a FIFO): no name of the user's reaches it at all.
TEST(VideoRecordArguments, AnOpenedOutputIsAllFfmpegGetsOfTheName) {
    for (const char* name : {"-dash.mkv", "pipe:1.mkv", "file:c.mkv", "%d.mp4"}) {
        const std::vector<std::string> args = videoRecordArguments(name, "pipe:6");
        EXPECT_EQ(args.back(), "pipe:6") << name;
        for (const std::string& a : args) EXPECT_EQ(a.find(name), std::string::npos) << name << " in " << a;
    }
}

TEST(VideoRecordDeath, MissingFfmpegIsSaidPlainly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("PATH", "/nonexistent", 1);
            std::exit(openVideoRecord("/tmp/never.mp4") == nullptr ? 3 : 0);
        },
        testing::ExitedWithCode(3), "holvandrik: cannot write /tmp/never.mp4: it needs ffmpeg, which is not installed");
}
