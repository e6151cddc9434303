// The ffmpeg command line of the video recordings, and a missing ffmpeg.
#include <gtest/gtest.h>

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

    auto mkv = videoRecordArguments("show.mkv");
    EXPECT_EQ(mkv.front(), "ffmpeg");  // a program and its arguments, no shell
    EXPECT_EQ(mkv.back(), "show.mkv");
    EXPECT_TRUE(has(mkv, "-framerate", "125875/1796"));  // 70.086 Hz exactly
    EXPECT_TRUE(has(mkv, "-video_size", "320x200"));
    EXPECT_TRUE(has(mkv, "-vf", "setsar=5/6"));  // native size, VGA's pixel shape flagged
    EXPECT_TRUE(has(mkv, "-c:v", "ffv1"));
    EXPECT_TRUE(has(mkv, "-c:a", "flac"));

    for (const char* path : {"show.mp4", "show.webm"}) {
        auto args = videoRecordArguments(path);
        EXPECT_TRUE(has(args, "-vf", "scale=1600:1200:flags=neighbor,setsar=1")) << path;
        EXPECT_TRUE(has(args, "-ar", "44100")) << path;
        EXPECT_TRUE(has(args, "-ac", "2")) << path;
    }
    platformOptions.refreshNumerator = 60;
    platformOptions.refreshDenominator = 1;
    EXPECT_TRUE(has(videoRecordArguments("x.mp4"), "-framerate", "60/1"));
    platformOptions = saved;
}

TEST(VideoRecordDeath, MissingFfmpegIsSaidPlainly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("PATH", "/nonexistent", 1);
            std::exit(openVideoRecord("/tmp/never.mp4") == nullptr ? 3 : 0);
        },
        testing::ExitedWithCode(3), "needs ffmpeg, which is not installed");
}
