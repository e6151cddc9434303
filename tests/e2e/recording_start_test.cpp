// Where recordings begin and what a start that fails leaves: a part's video
// holds the same pictures as its frames and its raw record, with the sound
// of its WAV; a recording that cannot start leaves no file behind; and the
// folder a recording goes in must be there for every recorder alike. And the
// size and quality a user chooses for the shared videos.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/show_run.h"
#include "platform/video.h"
#include "support/hvraw.h"
#include "support/text_io.h"

namespace {

namespace fs = std::filesystem;

// Every name in a folder, the folder's own files first.
std::set<std::string> namesIn(const fs::path& directory) {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(directory))
        names.insert(fs::relative(entry.path(), directory).string());
    return names;
}

}  // namespace

// --part 7 stopped by a key after 60 frames: the video has one frame for each
// presented frame, the first of them the part's first picture (no black
// frame before it), and its sound is the WAV's, sample for sample.
TEST(RecordingStart, APartsVideoHoldsItsFramesPicturesWithTheWavsSound) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const fs::path d = testDirectory();
    EXPECT_EXIT(
        {
            if (!std::freopen((d / "err").c_str(), "w", stderr)) std::_Exit(98);
            if (chdir(d.c_str()) != 0) std::_Exit(97);
            runShowWithKey({"--part", "7", "--record", "x.mkv", "--record", "x.hvraw", "--record", "frames/",
                            "--record", "x.wav"},
                           60, (d / "presented.log").string());
        },
        testing::ExitedWithCode(0), "");

    std::vector<std::vector<uint8_t>> pictures;  // the raw record's frames as RGB
    RawRecordReader reader((d / "x.hvraw").string());
    static RawFrame frame;
    while (reader.ok() && reader.next(frame)) {
        std::vector<uint8_t> rgb(64000 * 3);
        for (int i = 0; i < 64000; ++i)
            for (int c = 0; c < 3; ++c)
                rgb[static_cast<size_t>(i) * 3 + c] = expandColour(frame.palette[frame.pixels[i] * 3 + c]);
        pictures.push_back(std::move(rgb));
    }
    ASSERT_GT(pictures.size(), 50u);

    const std::string video = commandOutput("ffmpeg -v error -i '" + (d / "x.mkv").string() +
                                            "' -map 0:v -f rawvideo -pix_fmt rgb24 -");
    ASSERT_EQ(video.size() % (64000 * 3), 0u);
    ASSERT_EQ(video.size() / (64000 * 3), pictures.size()) << "video frames against raw records";
    for (size_t n = 0; n < pictures.size(); ++n) {
        EXPECT_EQ(video.compare(n * 64000 * 3, 64000 * 3, reinterpret_cast<const char*>(pictures[n].data()), 64000 * 3),
                  0)
            << "video frame " << n;
    }
    const std::string list = readText(d / "frames" / "frames.ffconcat");
    size_t listed = 0;
    for (size_t at = list.find("\nfile "); at != std::string::npos; at = list.find("\nfile ", at + 1)) ++listed;
    EXPECT_EQ(listed, pictures.size()) << "PNG frames against raw records";

    // The video's sound (lossless FLAC) is the WAV's, from the same first sample.
    const std::string sound = commandOutput("ffmpeg -v error -i '" + (d / "x.mkv").string() +
                                            "' -map 0:a -f s16le -");
    const std::string wav = readText(d / "x.wav");
    ASSERT_GT(wav.size(), 44u);
    EXPECT_EQ(sound.size(), wav.size() - 44);
    EXPECT_TRUE(sound == wav.substr(44)) << "the video's sound is not the WAV's";
    fs::remove_all(d);
}

namespace {

struct StartCase {
    const char* name;
    std::vector<std::string> arguments;  // "D/" stands for the test's folder
    const char* ffmpeg;                  // "none": no ffmpeg on PATH; "broken": one that cannot run; "": the real one
    const char* message;                 // the one line on standard error, "D/" for the folder
};

void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class FailedStart : public testing::TestWithParam<StartCase> {};

// Frames under a name longer than the system takes (4096 characters): the
// folders in it are never made.
const std::string kTooLong = [] {
    std::string name = "D/";
    for (int i = 0; i < 20; ++i) name += std::string(250, 'a') + "/";
    return name + "frames/";
}();
const std::string kTooLongMessage = "holvandrik: cannot write " + kTooLong + ": File name too long";

std::string expand(std::string text, const fs::path& d) {
    for (size_t at = text.find("D/"); at != std::string::npos; at = text.find("D/", at))
        text.replace(at, 2, d.string() + "/");
    return text;
}

}  // namespace

// A start that fails exits with status 1, says why in one line, and leaves
// the folder as it was: nothing that it made stays, nothing that was there
// is changed.
TEST_P(FailedStart, LeavesNothingBehind) {
    const StartCase& c = GetParam();
    const fs::path d = testDirectory();
    fs::create_directories(d / "old-frames");
    fs::create_directories(d / "folder.wav");
    std::ofstream(d / "old.wav") << "keep";
    std::ofstream(d / "old-frames" / "mine.txt") << "keep";
    std::vector<std::string> environment;
    if (std::string(c.ffmpeg) == "none") environment.push_back("PATH=" + (d / "nowhere").string());
    if (std::string(c.ffmpeg) == "broken") {
        fs::create_directories(d / "bin");
        std::ofstream(d / "bin" / "ffmpeg") << "#!/no/such/interpreter\n";
        fs::permissions(d / "bin" / "ffmpeg", fs::perms::owner_all);
        environment.push_back("PATH=" + (d / "bin").string() + ":" + std::getenv("PATH"));
    }
    const std::set<std::string> before = namesIn(d);
    std::vector<std::string> arguments;
    for (const std::string& a : c.arguments) arguments.push_back(expand(a, d));
    const std::string err = tempPath(std::string("failed-start-") + c.name + ".txt");
    EXPECT_EQ(runShow(arguments, environment, err), 1);
    EXPECT_EQ(readText(err), expand(c.message, d) + "\n");
    EXPECT_EQ(namesIn(d), before);
    EXPECT_EQ(readText(d / "old.wav"), "keep");
    EXPECT_EQ(readText(d / "old-frames" / "mine.txt"), "keep");
    fs::remove(err);
    fs::remove_all(d);
}

INSTANTIATE_TEST_SUITE_P(
    E2e, FailedStart,
    testing::Values(
        StartCase{"no_ffmpeg_after_a_wav",
                  {"--part", "7", "--record", "D/a.wav", "--record", "D/old.wav", "--record", "D/a.mkv"},
                  "none", "holvandrik: cannot write D/a.mkv: it needs ffmpeg, which is not installed"},
        StartCase{"ffmpeg_that_cannot_run",
                  {"--record", "D/a.wav", "--record", "D/frames/", "--record", "D/old-frames/", "--record",
                   "D/a.hvraw", "--record", "D/a.mp4"},
                  "broken", "holvandrik: cannot write D/a.mp4: cannot start ffmpeg: No such file or directory"},
        // One rule for every recorder: the folder a recording goes in must be
        // there; only the frames' own folder is made.
        StartCase{"wav_in_a_missing_folder", {"--record", "D/a.wav", "--record", "D/new/dir/show.wav"}, "",
                  "holvandrik: cannot write D/new/dir/show.wav: the folder D/new/dir does not exist (only the "
                  "frames' own folder DIR/ is made)"},
        StartCase{"frames_in_a_missing_folder", {"--record", "D/new/dir/frames/", "--record", "D/a.hvraw"}, "",
                  "holvandrik: cannot write D/new/dir/frames/: the folder D/new/dir does not exist (only the "
                  "frames' own folder DIR/ is made)"},
        StartCase{"video_in_a_missing_folder", {"--record", "D/new/a.mkv"}, "",
                  "holvandrik: cannot write D/new/a.mkv: the folder D/new does not exist (only the frames' own "
                  "folder DIR/ is made)"},
        StartCase{"frames_onto_a_file", {"--record", "D/a.wav", "--record", "D/old.wav/"}, "",
                  "holvandrik: cannot write D/old.wav/: Not a directory"},
        StartCase{"wav_onto_a_folder", {"--record", "D/a.hvraw", "--record", "D/folder.wav"}, "",
                  "holvandrik: cannot write D/folder.wav: Is a directory"},
        StartCase{"frames_under_a_name_too_long", {"--record", "D/a.wav", "--record", kTooLong}, "",
                  kTooLongMessage.c_str()}),
    [](const testing::TestParamInfo<StartCase>& param) { return std::string(param.param.name); });

namespace {

struct VideoCase {
    const char* name;
    std::vector<std::string> arguments;
    const char* output;
    const char* stream;  // what ffprobe says of the video stream
};

void PrintTo(const VideoCase& c, std::ostream* os) { *os << c.name; }

class VideoChoices : public testing::TestWithParam<VideoCase> {};

// The size of a recording of the start-up screen and 20 frames.
long recordVideo(const fs::path& d, std::vector<std::string> arguments, const std::string& output) {
    arguments.insert(arguments.end(), {"--record", output});
    EXPECT_EXIT(
        {
            if (!std::freopen((d / "err").c_str(), "w", stderr)) std::_Exit(98);
            if (chdir(d.c_str()) != 0) std::_Exit(97);
            runShowWithKey(arguments, 20, (d / "presented.log").string());
        },
        testing::ExitedWithCode(0), "");
    const std::string err = readText(d / "err");
    EXPECT_EQ(err.find("cannot"), std::string::npos) << err;
    std::error_code missing;
    const auto size = fs::file_size(d / output, missing);
    return missing ? -1 : static_cast<long>(size);
}

}  // namespace

// --video-size and --video-quality shape the .mp4 and the .webm (the .mkv
// stays exact); the picture is 4:3 at any size, and every video has a title.
TEST_P(VideoChoices, ShapeTheSharedVideosAndEveryVideoHasATitle) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const VideoCase& c = GetParam();
    const fs::path d = testDirectory();
    recordVideo(d, c.arguments, c.output);
    const std::string probe = commandOutput(
        "ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width,"
        "height,sample_aspect_ratio,display_aspect_ratio:format_tags=title -of "
        "compact=p=0:nk=1 '" +
        (d / c.output).string() + "' 2>&1");
    EXPECT_EQ(probe, std::string(c.stream) + "\nHOLVANDRIK\n");
    fs::remove_all(d);
}

INSTANTIATE_TEST_SUITE_P(
    E2e, VideoChoices,
    testing::Values(
        VideoCase{"default_mp4", {}, "x.mp4",
                  "h264|1600|1200|1:1|4:3"},
        VideoCase{"smaller_mp4", {"--video-size", "960x720", "--video-quality", "low"}, "x.mp4",
                  "h264|960|720|1:1|4:3"},
        VideoCase{"wide_webm", {"--video-size=1280x720", "--video-quality=best"}, "x.webm",
                  "vp9|1280|720|3:4|4:3"},
        VideoCase{"exact_mkv", {"--video-size", "640x480", "--video-quality", "low"}, "x.mkv",
                  "ffv1|320|200|5:6|4:3"}),
    [](const testing::TestParamInfo<VideoCase>& param) { return std::string(param.param.name); });

// The named qualities make files from large to small, for each encoder.
TEST(VideoQuality, EachStepDownMakesASmallerFile) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const fs::path d = testDirectory();
    // Every run first, then the sizes: a death test's child runs the test
    // again up to its own run, and must get there.
    std::vector<long> sizes;
    for (const char* output : {"x.mp4", "x.webm"})
        for (const char* quality : {"best", "high", "medium", "low"})
            sizes.push_back(recordVideo(d, {"--video-size", "640x480", "--video-quality", quality}, output));
    for (size_t i = 0; i < sizes.size(); ++i) {
        EXPECT_GT(sizes[i], 0) << i;
        if (i % 4 != 0) {
            EXPECT_LT(sizes[i], sizes[i - 1]) << (i < 4 ? "mp4" : "webm") << ", step " << i % 4;
        }
    }
    fs::remove_all(d);
}
