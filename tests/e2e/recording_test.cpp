// Recordings as a user makes them: every format twice with the same bytes,
// high refresh rates, file names that look like options or protocols, the
// frames' timing list, a recording cut short by a key or a signal, a full
// disk, and an ffmpeg that dies, stalls or is left behind.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/show_run.h"
#include "platform/clock.h"
#include "record/recorders.h"
#include "sound/sound.h"
#include "support/hvraw.h"
#include "support/text_io.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// 70.086 Hz, the default refresh rate.
constexpr double kRefreshHz = 25175000.0 / 359200.0;
// The sound's ramp to silence after the show's last refresh.
constexpr double kEndRampSeconds = kSongEndFadeFrames / 44100.0;

void writeText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::string quoted(const fs::path& path) {
    std::string q = "'";
    for (char c : path.string()) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// A video whose every frame ffmpeg decodes without a word: its codec and
// the number of its frames (-1 when it does not decode).
struct VideoInfo {
    std::string codec;
    long frames = -1;
};
VideoInfo probeVideo(const fs::path& path) {
    VideoInfo info;
    int status = -1;
    const std::string out = commandOutput("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                          "stream=codec_name,nb_read_frames -of default=nw=1 " + quoted(path) + " 2>&1",
                                          &status);
    std::smatch m;
    if (status != 0 || !std::regex_match(out, m, std::regex("codec_name=(\\w+)\nnb_read_frames=([0-9]+)\n")))
        return info;
    info.codec = m[1];
    info.frames = std::stol(m[2]);
    return info;
}

// A WAV file whose header matches the data in it: the sound's length in
// seconds, or -1.
double wavSeconds(const fs::path& path) {
    const std::string bytes = readText(path);
    if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(36, 4, "data") != 0) return -1;
    auto u32 = [&](size_t at) {
        return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8 |
                                     static_cast<uint8_t>(bytes[at + 2]) << 16 |
                                     static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3])) << 24);
    };
    if (u32(4) != bytes.size() - 8 || u32(40) != bytes.size() - 44 || u32(40) % 4 != 0) return -1;
    return u32(40) / 4.0 / kOutputRate;
}

int countOf(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The program run in this process (a death-test child) with a key at
// presentation `keyAt`, its standard error to errPath, in `directory`.
[[noreturn]] void recordInProcess(const fs::path& directory, const std::vector<std::string>& arguments, int64_t keyAt,
                                  const fs::path& errPath) {
    if (!std::freopen(errPath.c_str(), "w", stderr)) std::_Exit(98);
    if (chdir(directory.c_str()) != 0) std::_Exit(97);
    runShowWithKey(arguments, keyAt, (directory / "presented.log").string());
}

struct ChildOptions {
    fs::path directory;          // the working directory
    rlim_t fileSizeLimit = 0;    // RLIMIT_FSIZE (SIGXFSZ as the test inherits it); 0: none
    std::string path;            // PATH, when not empty
    int standardOutput = -1;     // the child's standard output, when not -1
};

// The program as a child process in its own process group; its standard
// output (unless given) and error go to directory/output.
pid_t startProgram(const std::vector<std::string>& arguments, const ChildOptions& options) {
    std::string program = programPath();
    std::vector<std::string> args = arguments;
    std::vector<char*> argv{program.data()};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string output = (options.directory / "output").string();
    std::string pathEntry = "PATH=" + options.path;
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e)
        if (options.path.empty() || std::strncmp(*e, "PATH=", 5) != 0) envp.push_back(*e);
    if (!options.path.empty()) envp.push_back(pathEntry.data());
    envp.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        if (chdir(options.directory.c_str()) != 0) _exit(97);
        signal(SIGXFSZ, SIG_DFL);
        signal(SIGPIPE, SIG_DFL);
        if (options.fileSizeLimit) {
            const rlimit limit{options.fileSizeLimit, options.fileSizeLimit};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(options.standardOutput >= 0 ? options.standardOutput : fd, 1);
        dup2(fd, 2);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(96);
    }
    return pid;
}

// Waits for the child: its exit status, or -1 when a signal ended it.
int waitProgram(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int pidfdOpen(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

// Reads a raw record from a FIFO while the program writes it: after
// `frames` frames calls `then`, and reads on until the program has ended.
// Returns false when the program wrote no such frames in 60 s.
template <typename Then>
bool readRecordFifo(const fs::path& fifo, pid_t pid, size_t frames, Then then) {
    const int fd = open(fifo.c_str(), O_RDWR | O_CLOEXEC);  // never blocks, never sees an end
    const int exited = pidfdOpen(pid);
    if (fd < 0 || exited < 0) return false;
    const size_t wanted = 16 + frames * kRawFrameSize;
    size_t got = 0;
    bool called = false;
    std::vector<char> buffer(1 << 20);
    for (;;) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {exited, POLLIN, 0}};
        if (poll(fds, 2, 60000) <= 0) break;
        if (fds[0].revents & POLLIN) {
            const ssize_t n = read(fd, buffer.data(), buffer.size());
            if (n > 0) got += static_cast<size_t>(n);
        } else if (fds[1].revents & POLLIN) {
            break;
        }
        if (!called && got >= wanted) {
            called = true;
            then();
        }
    }
    close(fd);
    close(exited);
    return called;
}

// Makes ffmpeg, for this test, the given shell script: the PATH that finds it first.
std::string fakeFfmpeg(const fs::path& directory, const std::string& script) {
    const fs::path bin = directory / "bin";
    fs::create_directories(bin);
    writeText(bin / "ffmpeg", "#!/bin/sh\n" + script + "\n");
    fs::permissions(bin / "ffmpeg", fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    return bin.string() + ":" + (path ? path : "/usr/bin:/bin");
}

class RecordingChild : public testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// --- The same command gives the same bytes, in every format ---------------

struct FormatCase {
    const char* name;
    const char* output;  // a --record path; a directory ends with "/"
};

class SameBytes : public RecordingChild, public testing::WithParamInterface<FormatCase> {};

// Every file of an output, in order of name, as one hash.
std::string outputDigest(const fs::path& output) {
    std::vector<fs::path> files;
    if (fs::is_directory(output)) {
        for (const auto& entry : fs::directory_iterator(output)) files.push_back(entry.path());
        std::sort(files.begin(), files.end());
    } else {
        files.push_back(output);
    }
    std::string digest;
    for (const fs::path& file : files) {
        const FileHash h = hashFile(file.string());
        digest += file.filename().string() + ":" + std::to_string(h.size) + ":" + std::to_string(h.hash) + "\n";
    }
    return digest;
}

TEST_P(SameBytes, TwoRunsOfOneCommandWriteTheSameFiles) {
    const FormatCase& c = GetParam();
    const fs::path directory = testDirectory();
    std::string digests[2];
    for (int run = 0; run < 2; ++run) {
        const fs::path runDirectory = directory / std::to_string(run);
        fs::create_directories(runDirectory);
        EXPECT_EXIT(recordInProcess(runDirectory, {"--record", c.output}, 20, runDirectory / "err"),
                    testing::ExitedWithCode(0), "");
        EXPECT_EQ(countOf(readText(runDirectory / "err"), "cannot write"), 0) << readText(runDirectory / "err");
        digests[run] = outputDigest(runDirectory / c.output);
    }
    EXPECT_FALSE(digests[0].empty());
    EXPECT_EQ(digests[0], digests[1]);
    fs::remove_all(directory);
}

INSTANTIATE_TEST_SUITE_P(E2e, SameBytes,
                         testing::Values(FormatCase{"wav", "x.wav"}, FormatCase{"hvraw", "x.hvraw"},
                                         FormatCase{"frames", "frames/"}, FormatCase{"mkv", "x.mkv"},
                                         FormatCase{"mp4", "x.mp4"}, FormatCase{"webm", "x.webm"}),
                         [](const testing::TestParamInfo<FormatCase>& param) { return std::string(param.param.name); });

// --- High refresh rates ----------------------------------------------------

class HighRefreshRate : public RecordingChild, public testing::WithParamInterface<FormatCase> {};

// At 1000 Hz a frame carries 44 sound frames: ffmpeg needs sound well ahead
// of the frames it has taken, and the record must feed it rather than wait
// for it (a test that would hang ends by its alarm instead).
TEST_P(HighRefreshRate, FeedsFfmpegWithoutStallingAndTheVideoLastsAsLongAsTheSound) {
    const fs::path directory = testDirectory();
    EXPECT_EXIT(
        {
            alarm(120);
            recordInProcess(directory, {"--refresh", "1000", "--record", GetParam().output, "--record",
                                        "x.wav"},
                            300, directory / "err");
        },
        testing::ExitedWithCode(0), "");
    const std::string err = readText(directory / "err");
    EXPECT_EQ(countOf(err, "cannot write"), 0) << err;
    // Every refresh a frame, the last one standing to the end of the sound.
    const VideoInfo video = probeVideo(directory / GetParam().output);
    const double sound = wavSeconds(directory / "x.wav");
    ASSERT_GT(sound, 0.4);
    // The sound ends with its ramp to silence after the last picture's refresh.
    EXPECT_NEAR(video.frames, (sound - kEndRampSeconds) * 1000 + 1, 0.5) << err;
    fs::remove_all(directory);
}

INSTANTIATE_TEST_SUITE_P(E2e, HighRefreshRate,
                         testing::Values(FormatCase{"mkv", "x.mkv"}, FormatCase{"mp4", "x.mp4"}),
                         [](const testing::TestParamInfo<FormatCase>& param) { return std::string(param.param.name); });

// --- File names --------------------------------------------------------------

TEST_F(RecordingChild, EveryNameOnTheCommandLineIsAFileOfThatName) {
    const fs::path directory = testDirectory();
    const std::vector<std::string> videos = {"-dash.mkv", "a:b.mkv", "pipe:1.mkv", "file:c.mkv",
                                             "with space ö.mkv", "UPPER.MKV"};
    std::vector<std::string> arguments;
    for (const std::string& name : videos) arguments.insert(arguments.end(), {"--record", name});
    arguments.insert(arguments.end(), {"--record", "sound.WAV", "--record", "raw.HvRaw"});
    EXPECT_EXIT(recordInProcess(directory, arguments, 5, directory / "err"), testing::ExitedWithCode(0), "");
    const std::string err = readText(directory / "err");
    EXPECT_EQ(countOf(err, "cannot write"), 0) << err;
    for (const std::string& name : videos) EXPECT_EQ(probeVideo(directory / name).codec, "ffv1") << name;
    EXPECT_GT(wavSeconds(directory / "sound.WAV"), 2.8);
    EXPECT_EQ(readText(directory / "raw.HvRaw").compare(0, 8, "HVRAW001"), 0);
    // Nothing went where an option or a protocol would have sent it.
    for (const char* stray : {"c.mkv", "1.mkv", "b.mkv", "pipe", "file"}) EXPECT_FALSE(fs::exists(directory / stray));
    fs::remove_all(directory);
}

// --- The frames' timing --------------------------------------------------------

TEST_F(RecordingChild, FramesListSaysHowLongEachFrameStands) {
    const fs::path directory = testDirectory();
    EXPECT_EXIT(recordInProcess(directory, {"--record", "frames/", "--record", "x.wav"}, 30,
                                directory / "err"),
                testing::ExitedWithCode(0), "");
    std::istringstream list(readText(directory / "frames" / "frames.ffconcat"));
    std::string line;
    ASSERT_TRUE(std::getline(list, line));
    EXPECT_EQ(line, "ffconcat version 1.0");
    std::vector<double> durations;
    for (int frame = 0; std::getline(list, line); ++frame) {
        char name[32];
        std::snprintf(name, sizeof name, "file frame%06d.png", frame);
        ASSERT_EQ(line, name);
        EXPECT_TRUE(fs::exists(directory / "frames" / line.substr(5)));
        ASSERT_TRUE(std::getline(list, line));
        ASSERT_EQ(line.compare(0, 9, "duration "), 0) << line;
        durations.push_back(std::stod(line.substr(9)));
    }
    // The start-up screen and every frame after it, 31 in all; the start-up
    // screen stands for the 200 refreshes of the calibration, the song's
    // first order (28 refreshes) and one more, each scene frame for one refresh.
    ASSERT_EQ(durations.size(), 31u);
    EXPECT_NEAR(durations[0], 230 / kRefreshHz, 1e-6);
    for (size_t n = 1; n + 1 < durations.size(); ++n) EXPECT_NEAR(durations[n], 1 / kRefreshHz, 1e-6) << n;
    // The last frame stands to the end of the sound and for its own refresh,
    // as in a video record.
    double total = 0;
    for (double d : durations) total += d;
    EXPECT_NEAR(total, wavSeconds(directory / "x.wav") - kEndRampSeconds + 1 / kRefreshHz, 1e-4);
    // ffmpeg plays the list at the refresh rate with one picture a refresh.
    const std::string frames =
        commandOutput("ffmpeg -v error -i " + quoted(directory / "frames" / "frames.ffconcat") +
                      " -vf fps=125875/1796 -f framecrc - 2>&1 | grep -vc '^#'");
    EXPECT_NEAR(std::stod(frames), total * kRefreshHz, 2.5);
    fs::remove_all(directory);
}

// --- A key or a signal cuts a recording short --------------------------------

struct KeyCase {
    const char* name;
    std::vector<std::string> arguments;
    int64_t keyAt;
    const char* message;  // on standard error, "" for none
};

class KeyStops : public RecordingChild, public testing::WithParamInterface<KeyCase> {};

TEST_P(KeyStops, TheRecordingSaysHowMuchOfTheShowItHolds) {
    const KeyCase& c = GetParam();
    const fs::path directory = testDirectory();
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.end(), {"--record", "x.wav"});
    EXPECT_EXIT(recordInProcess(directory, arguments, c.keyAt, directory / "err"), testing::ExitedWithCode(0), "");
    EXPECT_EQ(readText(directory / "err"), c.message);
    EXPECT_GT(wavSeconds(directory / "x.wav"), 1.4);
    fs::remove_all(directory);
}

INSTANTIATE_TEST_SUITE_P(
    E2e, KeyStops,
    testing::Values(
        // 200 refreshes of calibration, the song's first order (0.4 s), 100 frames.
        KeyCase{"whole_show", {}, 100, "holvandrik: stopped after 0:04 of 3:07\n"},
        // A part's recording begins at the part's first frame.
        KeyCase{"last_part", {"--part", "7"}, 100, "holvandrik: stopped after 0:01 of 0:30\n"},
        KeyCase{"last_part_at_60_hz", {"--part", "7", "--refresh", "60"}, 1000,
                "holvandrik: stopped after 0:16 of 0:30\n"},
        // A key during the fade-out: the show ran its course.
        KeyCase{"fade_out", {"--part", "7"}, kKeyAtFadeOut, ""}),
    [](const testing::TestParamInfo<KeyCase>& param) { return std::string(param.param.name); });

// The length the message names is the length of a run that is not cut short.
TEST_F(RecordingChild, TheWholeShowLastsAsLongAsTheStoppedRecordingSays) {
    const fs::path directory = testDirectory();
    for (const char* refresh : {"70.086", "60"}) {
        EXPECT_EQ(runShow({"--part", "7", "--refresh", refresh, "--record", (directory / "x.wav").string()}), 0);
        const auto seconds = static_cast<int>(wavSeconds(directory / "x.wav"));
        char expected[64];
        std::snprintf(expected, sizeof expected, "of %d:%02d\n", seconds / 60, seconds % 60);
        EXPECT_EXIT(recordInProcess(directory, {"--part", "7", "--refresh", refresh, "--record", "y.wav"}, 100,
                                    directory / "err"),
                    testing::ExitedWithCode(0), "");
        const std::string err = readText(directory / "err");
        EXPECT_NE(err.find(expected), std::string::npos) << refresh << ": " << err;
    }
    fs::remove_all(directory);
}

struct SignalCase {
    const char* name;
    int signal;
    bool toGroup;  // as a terminal sends Ctrl+C: to the whole process group
    int status;
};

class SignalStops : public testing::TestWithParam<SignalCase> {};

TEST_P(SignalStops, TheRecordingsAreFinishedAndTheStatusNamesTheSignal) {
    const SignalCase& c = GetParam();
    const fs::path directory = testDirectory();
    ASSERT_EQ(mkfifo((directory / "fifo.hvraw").c_str(), 0600), 0);
    const pid_t pid = startProgram({"--record", "x.wav", "--record", "x.mkv", "--record", "fifo.hvraw"},
                                   {directory, 0, ""});
    ASSERT_GT(pid, 0);
    const bool signalled =
        readRecordFifo(directory / "fifo.hvraw", pid, 48, [&] { kill(c.toGroup ? -pid : pid, c.signal); });
    EXPECT_EQ(waitProgram(pid), c.status);
    EXPECT_TRUE(signalled);
    const std::string err = readText(directory / "output");
    EXPECT_TRUE(std::regex_match(err, std::regex("holvandrik: stopped after 0:0[3-9] of 3:07\n"))) << err;
    const double sound = wavSeconds(directory / "x.wav");
    EXPECT_GT(sound, 3.0);
    const VideoInfo video = probeVideo(directory / "x.mkv");
    EXPECT_EQ(video.codec, "ffv1");
    EXPECT_NEAR(video.frames, sound * kRefreshHz + 1, 1.0);
    fs::remove_all(directory);
}

INSTANTIATE_TEST_SUITE_P(E2e, SignalStops,
                         testing::Values(SignalCase{"sigterm", SIGTERM, false, 143},
                                         SignalCase{"sighup", SIGHUP, false, 129},
                                         SignalCase{"ctrl_c", SIGINT, true, 130}),
                         [](const testing::TestParamInfo<SignalCase>& param) { return std::string(param.param.name); });

// An ffmpeg that would run on by itself (this one never reads, so the end of
// its input does not end it) is ended with the program.
TEST(FfmpegChild, DoesNotOutliveTheProgram) {
    const fs::path directory = testDirectory();
    ASSERT_EQ(mkfifo((directory / "started").c_str(), 0600), 0);
    const std::string path = fakeFfmpeg(directory, "echo $$ > started; exec sleep 600");
    const pid_t pid = startProgram({"--record", "x.mkv"}, {directory, 0, path});
    ASSERT_GT(pid, 0);
    const int started = open((directory / "started").c_str(), O_RDWR | O_CLOEXEC);
    pollfd ready{started, POLLIN, 0};
    ASSERT_EQ(poll(&ready, 1, 30000), 1) << "ffmpeg did not start";
    char text[32] = {};
    ASSERT_GT(read(started, text, sizeof text - 1), 0);
    close(started);
    const int ffmpeg = pidfdOpen(static_cast<pid_t>(std::atoi(text)));
    ASSERT_GE(ffmpeg, 0);
    kill(pid, SIGKILL);
    EXPECT_EQ(waitProgram(pid), -1);
    pollfd exited{ffmpeg, POLLIN, 0};
    EXPECT_EQ(poll(&exited, 1, 30000), 1) << "ffmpeg is still running";
    close(ffmpeg);
    fs::remove_all(directory);
}

// --- Failures ------------------------------------------------------------------

struct FailureCase {
    const char* name;
    std::vector<std::string> arguments;
    rlim_t fileSizeLimit;
    const char* ffmpegScript;  // "" for the real ffmpeg
    const char* fullDisk;      // a name made a link to /dev/full, or ""
    const char* message;       // the one failure line
    const char* kept;          // a recording that must be complete (.wav or .hvraw)
    const char* removed = "";  // an unfinished video that must be gone
};

// A complete recording: a WAV whose header matches its data and that holds
// at least the start-up screen's sound, or a raw record of whole frames.
bool complete(const fs::path& path) {
    if (path.extension() == ".wav") return wavSeconds(path) > 2.8;
    RawRecordReader reader(path.string());
    static RawFrame frame;
    int frames = 0;
    while (reader.ok() && reader.next(frame)) ++frames;
    return reader.ok() && !reader.truncated() && frames >= 1;
}

class Failure : public testing::TestWithParam<FailureCase> {};

TEST_P(Failure, IsNamedOnceAndEveryOtherRecordingIsFinished) {
    const FailureCase& c = GetParam();
    const fs::path directory = testDirectory();
    if (*c.fullDisk) fs::create_symlink("/dev/full", directory / c.fullDisk);
    const std::string path = *c.ffmpegScript ? fakeFfmpeg(directory, c.ffmpegScript) : "";
    const pid_t pid = startProgram(c.arguments, {directory, c.fileSizeLimit, path});
    ASSERT_GT(pid, 0);
    EXPECT_EQ(waitProgram(pid), 1);
    const std::string err = readText(directory / "output");
    EXPECT_EQ(countOf(err, "holvandrik:"), 1) << err;
    EXPECT_NE(err.find(std::string(c.message) + "\n"), std::string::npos) << err;
    EXPECT_TRUE(complete(directory / c.kept)) << c.kept;
    if (*c.removed) {
        EXPECT_FALSE(fs::exists(directory / c.removed));
    }
    fs::remove_all(directory);
}

INSTANTIATE_TEST_SUITE_P(
    E2e, Failure,
    testing::Values(
        FailureCase{"raw_record_on_a_full_disk", {"--record", "x.wav", "--record", "full.hvraw"}, 0,
                    "", "full.hvraw", "holvandrik: cannot write full.hvraw: No space left on device", "x.wav"},
        FailureCase{"wav_on_a_full_disk", {"--record", "full.wav", "--record", "x.hvraw"}, 0, "",
                    "full.wav", "holvandrik: cannot write full.wav: No space left on device", "x.hvraw"},
        // Past `ulimit -f`: SIGXFSZ does not end the program, the write fails.
        FailureCase{"raw_record_past_the_file_size_limit", {"--record", "x.wav", "--record", "big.hvraw"}, 5000000,
                    "", "", "holvandrik: cannot write big.hvraw: File too large", "x.wav"},
        // A video that ffmpeg did not finish does not stay.
        FailureCase{"ffmpeg_dies",
                    {"--record", "x.mkv", "--record", "x.wav"},
                    0,
                    "head -c 2000000 <&3 >/dev/null; echo 'fake ffmpeg gives up' >&2; exit 3",
                    "",
                    "fake ffmpeg gives up\nholvandrik: cannot write x.mkv: ffmpeg ended with status 3 (see its message "
                    "above); the unfinished video was removed",
                    "x.wav",
                    "x.mkv"},
        FailureCase{"ffmpeg_dies_without_a_word",
                    {"--record", "x.mkv", "--record", "x.wav"},
                    0,
                    "head -c 2000000 <&3 >/dev/null; exit 3",
                    "",
                    "holvandrik: cannot write x.mkv: ffmpeg ended with status 3 without a message; the unfinished "
                    "video was removed",
                    "x.wav",
                    "x.mkv"},
        FailureCase{"video_past_the_file_size_limit",
                    {"--record", "x.wav", "--record", "big.mkv"},
                    1000000,
                    "",
                    "",
                    "holvandrik: cannot write big.mkv: ffmpeg was ended by signal 25 (File size limit exceeded); the "
                    "unfinished video was removed",
                    "x.wav",
                    "big.mkv"}),
    [](const testing::TestParamInfo<FailureCase>& param) { return std::string(param.param.name); });

// A disk that fills: the file-size limit stands in for it.
TEST(FullDisk, TheWavEndsAtTheFirstFailedWriteWithAHeaderThatMatchesItsData) {
    const fs::path directory = testDirectory();
    const pid_t pid = startProgram({"--record", "x.wav"}, {directory, 1000000, ""});
    ASSERT_GT(pid, 0);
    EXPECT_EQ(waitProgram(pid), 1);
    EXPECT_EQ(readText(directory / "output"), "holvandrik: cannot write x.wav: File too large\n");
    EXPECT_LE(fs::file_size(directory / "x.wav"), 1000000u);
    EXPECT_GT(wavSeconds(directory / "x.wav"), 5.0);
    fs::remove_all(directory);
}

TEST(FullDisk, APngFrameThatCannotBeWrittenIsRemovedAndTheListEndsBeforeIt) {
    const fs::path directory = testDirectory();
    // The start-up screen's frame is small, the first scene frame is not.
    const pid_t pid = startProgram({"--record", "frames/"}, {directory, 20000, ""});
    ASSERT_GT(pid, 0);
    EXPECT_EQ(waitProgram(pid), 1);
    EXPECT_EQ(readText(directory / "output"), "holvandrik: cannot write frames/frame000001.png: File too large\n");
    EXPECT_TRUE(fs::exists(directory / "frames" / "frame000000.png"));
    EXPECT_FALSE(fs::exists(directory / "frames" / "frame000001.png"));
    const std::string list = readText(directory / "frames" / "frames.ffconcat");
    EXPECT_TRUE(std::regex_match(list, std::regex("ffconcat version 1.0\nfile frame000000.png\nduration [0-9.]+\n")))
        << list;
    fs::remove_all(directory);
}

// ffmpeg alive but reading nothing: the record gives up instead of waiting.
TEST_F(RecordingChild, AnFfmpegThatReadsNothingFailsTheVideoAndNotTheSound) {
    const fs::path directory = testDirectory();
    const std::string path = fakeFfmpeg(directory, "exec sleep 600");
    EXPECT_EXIT(
        {
            alarm(120);
            setenv("PATH", path.c_str(), 1);
            setVideoStallTimeout(300);
            recordInProcess(directory, {"--record", "x.mkv", "--record", "x.wav"}, kNoKey,
                            directory / "err");
        },
        testing::ExitedWithCode(1), "");
    EXPECT_EQ(readText(directory / "err"), "holvandrik: cannot write x.mkv: ffmpeg took nothing for 0.3 s and was "
                                           "stopped; the unfinished video was removed\n");
    EXPECT_FALSE(fs::exists(directory / "x.mkv"));
    EXPECT_GT(wavSeconds(directory / "x.wav"), 2.8);
    fs::remove_all(directory);
}

// --- Signals, streams and files in use -------------------------------------

// Waits at most `seconds` for the child: its exit status, -1 when a signal
// ended it, or -2 when it was still running (it is then killed).
int waitProgramFor(pid_t pid, int seconds) {
    const int exited = pidfdOpen(pid);
    pollfd ready{exited, POLLIN, 0};
    const bool ended = exited >= 0 && poll(&ready, 1, seconds * 1000) == 1;
    if (exited >= 0) close(exited);
    if (!ended) kill(pid, SIGKILL);
    const int status = waitProgram(pid);
    return ended ? status : -2;
}

// A line from a FIFO the test holds open (O_RDWR), within 60 s; "" when none came.
std::string readLine(int fd) {
    std::string line;
    char c;
    pollfd ready{fd, POLLIN, 0};
    while (poll(&ready, 1, 60000) == 1 && read(fd, &c, 1) == 1 && c != '\n') line += c;
    return line;
}

// The FIFOs a fake ffmpeg and the test talk through: the fake writes lines
// into "events" and waits for a line from "go".
struct Talk {
    int events = -1;
    int go = -1;
    explicit Talk(const fs::path& directory) {
        mkfifo((directory / "events").c_str(), 0600);
        mkfifo((directory / "go").c_str(), 0600);
        events = open((directory / "events").c_str(), O_RDWR | O_CLOEXEC);
        go = open((directory / "go").c_str(), O_RDWR | O_CLOEXEC);
    }
    ~Talk() {
        close(events);
        close(go);
    }
    void letGo() const { EXPECT_EQ(write(go, "\n", 1), 1); }
};

struct RepeatCase {
    const char* name;
    std::vector<int> more;  // the signals after the first, while the recordings are finished
    bool endsAtOnce;
};

class RepeatedSignals : public testing::TestWithParam<RepeatCase> {};

// `timeout`, a terminal or a service manager may send a signal to the
// program and again to its process group: the recordings are finished all
// the same. The fake ffmpeg holds the program in the finishing of the video
// (the first recording) while the further signals come.
TEST_P(RepeatedSignals, WhileTheRecordingsAreFinishedChangeNothingUpToTheFourth) {
    const RepeatCase& c = GetParam();
    const fs::path directory = testDirectory();
    const Talk talk(directory);
    const std::string path = fakeFfmpeg(directory,
                                        "head -c 1000000 <&3 >/dev/null; echo started > events; "
                                        "cat <&4 >/dev/null & cat <&3 >/dev/null; wait; echo finishing > events; "
                                        "read x < go");
    const pid_t pid =
        startProgram({"--record", "x.mkv", "--record", "x.wav", "--record", "x.hvraw"}, {directory, 0, path});
    ASSERT_GT(pid, 0);
    ASSERT_EQ(readLine(talk.events), "started");
    kill(pid, SIGTERM);
    ASSERT_EQ(readLine(talk.events), "finishing");
    for (int signal : c.more) kill(pid, signal);
    talk.letGo();
    const int status = waitProgramFor(pid, 60);
    const std::string err = readText(directory / "output");
    if (c.endsAtOnce) {
        EXPECT_EQ(status, -1);
        EXPECT_NE(err.find("holvandrik: ended at once by a repeated signal; recordings may be incomplete\n"),
                  std::string::npos)
            << err;
    } else {
        EXPECT_EQ(status, 128 + SIGTERM);
        EXPECT_TRUE(std::regex_match(err, std::regex("holvandrik: stopped after 0:0[3-9] of 3:07\n"))) << err;
        EXPECT_TRUE(complete(directory / "x.wav"));
        EXPECT_TRUE(complete(directory / "x.hvraw"));
    }
    fs::remove_all(directory);
}

INSTANTIATE_TEST_SUITE_P(E2e, RepeatedSignals,
                         testing::Values(RepeatCase{"second_and_third", {SIGTERM, SIGINT}, false},
                                         RepeatCase{"fourth", {SIGTERM, SIGINT, SIGHUP}, true}),
                         [](const testing::TestParamInfo<RepeatCase>& param) { return std::string(param.param.name); });

// A FIFO that nobody reads holds the program at its opening, until a
// signal ends the wait (and the program, with the signal's status).
TEST(FifoOutput, ASignalEndsTheWaitForItsReader) {
    for (const char* name : {"fifo.wav", "fifo.hvraw", "fifo.mkv"}) {
        const fs::path directory = testDirectory();
        ASSERT_EQ(mkfifo((directory / name).c_str(), 0600), 0);
        // The program's first output being made says that it catches signals.
        const int made = inotify_init1(IN_CLOEXEC);
        ASSERT_GE(inotify_add_watch(made, directory.c_str(), IN_CREATE), 0);
        const pid_t pid = startProgram({"--record", "first.wav", "--record", name}, {directory, 0, ""});
        ASSERT_GT(pid, 0);
        bool seen = false;
        while (!seen) {
            pollfd ready{made, POLLIN, 0};
            ASSERT_EQ(poll(&ready, 1, 30000), 1) << name << ": nothing was made";
            alignas(inotify_event) char events[4096];
            const ssize_t n = read(made, events, sizeof events);
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                seen = seen || (event->len > 0 && std::strcmp(event->name, "first.wav") == 0);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        close(made);
        kill(pid, SIGTERM);
        EXPECT_EQ(waitProgramFor(pid, 30), 128 + SIGTERM) << name;
        EXPECT_EQ(readText(directory / "output"), "") << name;
        fs::remove_all(directory);
    }
}

enum class StreamCheck { wav, raw, video, refused };

struct StreamCase {
    const char* name;
    std::vector<std::string> arguments;  // the stream is s.EXT
    bool fifo;                           // else a link to standard output, a pipe
    size_t readerLeavesAfter;            // 0: the reader reads to the end
    StreamCheck check;
    int status;
    const char* message;  // the whole of standard error
};

class Streams : public testing::TestWithParam<StreamCase> {};

// Into a FIFO or a pipe: a WAV streams (its header says "length unknown"),
// a raw record and a .mkv stream as they are, an .mp4 (which must seek)
// is refused before the show starts; a reader that leaves fails only that
// recording.
TEST_P(Streams, AreWrittenWholeOrRefusedUpFront) {
    const StreamCase& c = GetParam();
    const fs::path directory = testDirectory();
    const std::string stream = c.arguments[std::find(c.arguments.begin(), c.arguments.end(), "--record") -
                                           c.arguments.begin() + 1];
    const fs::path streamPath = directory / stream;
    int pipeEnds[2] = {-1, -1};
    if (c.fifo) {
        ASSERT_EQ(mkfifo(streamPath.c_str(), 0600), 0);
    } else {
        fs::create_symlink("/dev/stdout", streamPath);
        ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
    }
    const fs::path got = directory / ("got" + fs::path(stream).extension().string());
    size_t bytes = 0;
    std::string head;
    // The reader: everything into `got`, or away after readerLeavesAfter bytes.
    std::thread reader([&] {
        const int in = c.fifo ? open(streamPath.c_str(), O_RDONLY | O_CLOEXEC) : pipeEnds[0];
        std::FILE* out = std::fopen(got.c_str(), "wb");
        std::vector<char> buffer(1 << 16);
        ssize_t n;
        while ((n = read(in, buffer.data(), buffer.size())) > 0) {
            if (head.size() < 44) head.append(buffer.data(), std::min<size_t>(44 - head.size(), n));
            bytes += static_cast<size_t>(n);
            if (c.check == StreamCheck::video) std::fwrite(buffer.data(), 1, static_cast<size_t>(n), out);
            if (c.readerLeavesAfter != 0 && bytes >= c.readerLeavesAfter) break;
        }
        std::fclose(out);
        close(in);
    });
    const pid_t pid = startProgram(c.arguments, {directory, 0, "", pipeEnds[1]});
    ASSERT_GT(pid, 0);
    if (!c.fifo) close(pipeEnds[1]);
    const int status = waitProgramFor(pid, 120);
    // A reader still waiting for a writer is let go.
    if (c.fifo) close(open(streamPath.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    reader.join();
    EXPECT_EQ(status, c.status);
    const std::string err = readText(directory / "output");
    EXPECT_EQ(err, c.message);
    auto u32 = [&](size_t at) {
        return static_cast<uint32_t>(static_cast<uint8_t>(head[at]) | static_cast<uint8_t>(head[at + 1]) << 8 |
                                     static_cast<uint8_t>(head[at + 2]) << 16 |
                                     static_cast<uint32_t>(static_cast<uint8_t>(head[at + 3])) << 24);
    };
    switch (c.check) {
        case StreamCheck::wav:
            ASSERT_EQ(head.size(), 44u);
            EXPECT_EQ(head.compare(0, 4, "RIFF"), 0);
            EXPECT_EQ(u32(4), 0xFFFFFFFFu);   // length unknown
            EXPECT_EQ(u32(40), 0xFFFFFFFFu);
            EXPECT_EQ((bytes - 44) % 4, 0u);
            if (c.readerLeavesAfter == 0) {
                EXPECT_GT((bytes - 44) / 4.0 / kOutputRate, 29.0);  // the last part's sound
            }
            break;
        case StreamCheck::raw:
            EXPECT_EQ((bytes - 16) % kRawFrameSize, 0u);
            EXPECT_GT((bytes - 16) / kRawFrameSize, 2000u);
            break;
        case StreamCheck::video: EXPECT_GT(probeVideo(got).frames, 2000); break;
        case StreamCheck::refused: EXPECT_EQ(bytes, 0u); break;
    }
    if (c.readerLeavesAfter != 0) {
        EXPECT_TRUE(complete(directory / "x.hvraw"));
    }
    fs::remove_all(directory);
}

INSTANTIATE_TEST_SUITE_P(
    E2e, Streams,
    testing::Values(
        StreamCase{"wav_into_a_fifo", {"--part", "7", "--record", "s.wav"}, true, 0, StreamCheck::wav, 0, ""},
        StreamCase{"wav_to_standard_output", {"--part", "7", "--record", "s.wav"}, false, 0, StreamCheck::wav, 0, ""},
        StreamCase{"raw_record_to_standard_output", {"--part", "7", "--record", "s.hvraw"}, false, 0,
                   StreamCheck::raw, 0, ""},
        StreamCase{"mkv_into_a_fifo", {"--part", "7", "--record", "s.mkv"}, true, 0, StreamCheck::video, 0, ""},
        StreamCase{"mkv_to_standard_output", {"--part", "7", "--record", "s.mkv"}, false, 0, StreamCheck::video, 0,
                   ""},
        StreamCase{"mp4_into_a_fifo", {"--record", "s.mp4"}, true, 0, StreamCheck::refused, 1,
                   "holvandrik: cannot write s.mp4: an MP4 video is written only into a file (into a pipe, record an "
                   ".mkv or a .webm)\n"},
        // SIGPIPE does not end the program: the write fails, the others are finished.
        StreamCase{"wav_whose_reader_leaves", {"--record", "s.wav", "--record", "x.hvraw"}, true, 100000,
                   StreamCheck::wav, 1, "holvandrik: cannot write s.wav: Broken pipe\n"}),
    [](const testing::TestParamInfo<StreamCase>& param) { return std::string(param.param.name); });

// A second program recording what the first one records is refused before
// its show starts, and leaves the first one's files as they are. The first
// one's video (its last output: every file is open by then) is held by a
// fake ffmpeg that reads nothing until the test lets it go.
TEST(FilesInUse, ASecondProgramRefusesAndTheFirstOnesFilesAreWhole) {
    const fs::path directory = testDirectory();
    const Talk talk(directory);
    const std::string path =
        fakeFfmpeg(directory, "echo started > events; read x < go; cat <&4 >/dev/null & cat <&3 >/dev/null; wait");
    const pid_t first = startProgram(
        {"--record", "x.wav", "--record", "x.hvraw", "--record", "frames/", "--record", "x.mkv"}, {directory, 0, path});
    ASSERT_GT(first, 0);
    ASSERT_EQ(readLine(talk.events), "started");
    for (const char* name : {"x.wav", "x.hvraw", "frames/", "x.mkv"}) {
        const std::string output = (directory / "second").string();
        EXPECT_EQ(runShow({"--record", (directory / name).string()}, {}, output), 1) << name;
        const fs::path inUse = directory / (std::string(name) == "frames/" ? "frames/frames.ffconcat" : name);
        EXPECT_EQ(readText(output), "holvandrik: cannot write " + inUse.string() + ": another recording is writing to it\n");
    }
    talk.letGo();
    kill(first, SIGTERM);
    EXPECT_EQ(waitProgramFor(first, 60), 128 + SIGTERM);
    EXPECT_TRUE(complete(directory / "x.wav"));
    RawRecordReader reader((directory / "x.hvraw").string());
    static RawFrame frame;
    uint32_t frames = 0;
    while (reader.ok() && reader.next(frame)) EXPECT_EQ(frame.index, frames++);
    EXPECT_TRUE(reader.ok() && !reader.truncated());
    EXPECT_GT(frames, 1u);
    EXPECT_TRUE(fs::exists(directory / "frames" / "frame000001.png"));
    fs::remove_all(directory);
}

// A recording cut short says what it holds, and nothing when it holds
// nothing: a part's run-up is not recorded.
struct StopLineCase {
    const char* name;
    std::vector<std::string> arguments;
    int64_t signalAt;
    const char* message;
    bool recorded;
};

class StopLine : public RecordingChild, public testing::WithParamInterface<StopLineCase> {};

TEST_P(StopLine, SaysWhatWasRecorded) {
    const StopLineCase& c = GetParam();
    const fs::path directory = testDirectory();
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.end(), {"--record", "x.wav"});
    EXPECT_EXIT(
        {
            if (!std::freopen((directory / "err").c_str(), "w", stderr)) std::_Exit(98);
            if (chdir(directory.c_str()) != 0) std::_Exit(97);
            runShowWithKey(arguments, c.signalAt, (directory / "presented.log").string(), SIGTERM);
        },
        testing::ExitedWithCode(128 + SIGTERM), "");
    EXPECT_EQ(readText(directory / "err"), c.message);
    EXPECT_EQ(fs::exists(directory / "x.wav"), c.recorded);
    fs::remove_all(directory);
}

INSTANTIATE_TEST_SUITE_P(
    E2e, StopLine,
    testing::Values(StopLineCase{"at_the_startup_screen", {}, 0,
                                 "holvandrik: stopped during the start-up screen, after 0:00\n", true},
                    StopLineCase{"in_a_scene", {}, 100, "holvandrik: stopped after 0:04 of 3:07\n", true},
                    StopLineCase{"in_a_parts_run_up", {"--part", "7"}, kKeyInRunUp, "", false}),
    [](const testing::TestParamInfo<StopLineCase>& param) { return std::string(param.param.name); });

}  // namespace
