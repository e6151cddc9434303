// The README's commands work when pasted: its example that joins the PNG
// frames with the sound is run as it stands and makes the video it says.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/show_run.h"
#include "support/text_io.h"

namespace {

namespace fs = std::filesystem;

// The indented code block that begins with `first`: its lines, without the
// indent. A block ends at a blank line; one that runs on into text (a line
// that is not indented) comes back empty.
std::vector<std::string> codeBlock(const std::string& text, const std::string& first) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    bool inBlock = false;
    while (std::getline(in, line)) {
        if (!inBlock && line == "    " + first) inBlock = true;
        if (!inBlock) continue;
        if (line.empty()) return lines;
        if (line.compare(0, 4, "    ") != 0) return {};
        lines.push_back(line.substr(4));
    }
    return lines;
}

}  // namespace

TEST(Readme, TheExampleThatJoinsTheFramesWithTheSoundMakesAFlaggedMp4) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string readme = readText(std::string(HOLVANDRIK_SOURCE_DIR) + "/README.md");
    const std::vector<std::string> block = codeBlock(readme, "build/holvandrik --record frames/ --record show.wav");
    ASSERT_EQ(block.size(), 2u) << "the example's code block, ended by a blank line";
    ASSERT_EQ(block[1].compare(0, 7, "ffmpeg "), 0) << block[1];

    // The first command, cut short by a key after 40 frames.
    const fs::path d = tempPath("readme-example");
    fs::create_directories(d);
    EXPECT_EXIT(
        {
            if (!std::freopen((d / "err").c_str(), "w", stderr)) std::_Exit(98);
            if (chdir(d.c_str()) != 0) std::_Exit(97);
            runShowWithKey({"--record", "frames/", "--record", "show.wav"}, 40, (d / "presented.log").string());
        },
        testing::ExitedWithCode(0), "");
    int status = -1;
    const std::string said = commandOutput("cd '" + d.string() + "' && " + block[1] + " -loglevel error 2>&1", &status);
    ASSERT_EQ(status, 0) << said;
    const std::string probe = commandOutput(
        "ffprobe -v error -show_entries stream=codec_name,width,height,color_space,color_primaries,color_transfer,"
        "color_range -of compact '" + (d / "show.mp4").string() + "' 2>&1", &status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(probe.find("codec_name=h264|width=1600|height=1200|color_range=tv|color_space=bt709|"
                         "color_transfer=bt709|color_primaries=bt709"),
              std::string::npos)
        << probe;
    EXPECT_NE(probe.find("codec_name=aac"), std::string::npos) << probe;
    fs::remove_all(d);
}
