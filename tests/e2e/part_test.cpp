// --part N shows and plays what the whole show shows and plays from that
// part on: its raw record holds, byte for byte, the whole show's records from
// the part's first frame to the end, and its sound is the end of the whole
// show's sound. The two runs go side by side, each writing its raw record
// into a pipe, so that no record of 800 MB is ever stored.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "e2e/show_run.h"
#include "show/timeline.h"
#include "support/hvraw.h"

extern char** environ;

namespace {

// The parts in the order the show plays them, and their scenes.
constexpr uint8_t kPartScenes[7] = {0, 3, 2, 1, 4, 5, 6};

// The program with the arguments, running on beside the test.
pid_t startShow(const std::vector<std::string>& arguments, const std::string& outputPath) {
    std::string program = programPath();
    std::vector<std::string> args = arguments;
    std::vector<char*> argv{program.data()};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return failed ? -1 : pid;
}

// Waits for a run to end and returns its exit status (-1 when it did not
// exit normally). Then the pipe it writes is opened and closed once for
// writing, so that a reader still waiting for the run to open it (the run
// failed before it did) finds the end of the pipe rather than waiting for ever.
struct ShowRun {
    pid_t pid = -1;
    std::string pipe;
    int status = -1;
    std::thread waiter;

    void start(const std::vector<std::string>& arguments, const std::string& pipePath, const std::string& output) {
        pipe = pipePath;
        pid = startShow(arguments, output);
        waiter = std::thread([this] {
            int s = 0;
            if (pid > 0 && waitpid(pid, &s, 0) == pid) status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
            const int fd = open(pipe.c_str(), O_RDWR | O_NONBLOCK);
            if (fd >= 0) close(fd);
        });
    }
    void finish() {
        if (waiter.joinable()) waiter.join();
    }
    ~ShowRun() { finish(); }
};

std::vector<char> wavData(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The program's WAV files have a 44-byte header.
    if (bytes.size() < 44) return {};
    return std::vector<char>(bytes.begin() + 44, bytes.end());
}

bool sameFrame(const RawFrame& a, const RawFrame& b) {
    return a.index == b.index && sameInputs(a, b) && std::memcmp(a.palette, b.palette, sizeof a.palette) == 0 &&
           std::memcmp(a.pixels, b.pixels, sizeof a.pixels) == 0;
}

class StartingPart : public testing::TestWithParam<int> {};

TEST_P(StartingPart, ShowsAndSoundsAsTheWholeShowFromThatPartOn) {
    const int part = GetParam();
    const std::string name = "part" + std::to_string(part);
    const std::string wholeRecord = tempPath(name + "-whole.hvraw");
    const std::string partRecord = tempPath(name + "-part.hvraw");
    const std::string wholeSound = tempPath(name + "-whole.wav");
    const std::string partSound = tempPath(name + "-part.wav");
    const std::string wholeOutput = tempPath(name + "-whole.txt");
    const std::string partOutput = tempPath(name + "-part.txt");
    ASSERT_EQ(mkfifo(wholeRecord.c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(partRecord.c_str(), 0600), 0);

    ShowRun whole, fromPart;
    whole.start({"--record", wholeRecord, "--record", wholeSound}, wholeRecord, wholeOutput);
    fromPart.start({"--part", std::to_string(part), "--record", partRecord, "--record", partSound}, partRecord,
                   partOutput);

    static RawFrame wholeFrame, partFrame, previous;
    int64_t compared = 0;
    int64_t differing = 0;
    int64_t firstDifference = -1;
    bool partEnded = false;
    {
        RawRecordReader wholeReader(wholeRecord);
        RawRecordReader partReader(partRecord);
        ASSERT_TRUE(wholeReader.ok());
        ASSERT_TRUE(partReader.ok());
        EXPECT_EQ(partReader.header().flags, wholeReader.header().flags);
        ASSERT_TRUE(partReader.next(partFrame));

        // The part's record begins at its first frame, with the index that
        // frame has in the whole show's record.
        EXPECT_EQ(partFrame.kind, 1);
        EXPECT_EQ(partFrame.scene, kPartScenes[part - 1]);
        EXPECT_EQ(partFrame.songPos, partStartOrder(part));
        EXPECT_EQ(partFrame.songRow, 0);
        EXPECT_EQ(partFrame.sceneTime, 0);
        bool found = false;
        while (!found && wholeReader.next(wholeFrame)) {
            if (wholeFrame.index == partFrame.index) {
                found = true;
            } else {
                previous = wholeFrame;
            }
        }
        ASSERT_TRUE(found) << "no frame " << partFrame.index << " in the whole show";
        EXPECT_LT(previous.songPos, partStartOrder(part)) << "the frame before is already the part's";
        for (;;) {
            ++compared;
            if (!sameFrame(partFrame, wholeFrame)) {
                if (firstDifference < 0) firstDifference = partFrame.index;
                ++differing;
            }
            const bool morePart = partReader.next(partFrame);
            const bool moreWhole = wholeReader.next(wholeFrame);
            if (!morePart || !moreWhole) {
                EXPECT_EQ(morePart, moreWhole) << "one record ends before the other";
                partEnded = !morePart;
                break;
            }
        }
        EXPECT_FALSE(partReader.truncated());
        // Read on to the end, so that the whole show's run can finish.
        while (wholeReader.next(wholeFrame)) {
        }
    }
    whole.finish();
    fromPart.finish();
    EXPECT_EQ(whole.status, 0);
    EXPECT_EQ(fromPart.status, 0);
    EXPECT_TRUE(partEnded);
    EXPECT_EQ(differing, 0) << "of " << compared << " frames; the first at index " << firstDifference;
    EXPECT_GT(compared, 1000);
    EXPECT_EQ(wholeFrame.kind, 2) << "both end with the fade-out";

    // The sound: the part's is the end of the whole show's, from a moment no
    // later than the part's first frame.
    const std::vector<char> wholeData = wavData(wholeSound);
    const std::vector<char> partData = wavData(partSound);
    ASSERT_GT(partData.size(), 0u);
    ASSERT_LT(partData.size(), wholeData.size());
    EXPECT_TRUE(std::equal(partData.begin(), partData.end(), wholeData.end() - static_cast<long>(partData.size())))
        << "the part's sound is not the end of the whole show's";
    // Each presented frame stands for at least one refresh of 629 frames.
    EXPECT_GE(partData.size() / 4, static_cast<size_t>(compared) * 629);

    for (const std::string& path : {wholeRecord, partRecord, wholeSound, partSound, wholeOutput, partOutput}) {
        std::filesystem::remove(path);
    }
}

INSTANTIATE_TEST_SUITE_P(E2e, StartingPart, testing::Range(1, 8),
                         [](const testing::TestParamInfo<int>& param) { return "part" + std::to_string(param.param); });

}  // namespace
