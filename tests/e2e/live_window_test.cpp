// The live program in a virtual X display: its window shows the start-up
// screen as the record has it, and a key ends the show at once.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "e2e/show_run.h"
#include "text/icon.h"
#include "platform/video.h"
#include "record/recorders.h"
#include "support/hvraw.h"

namespace {

// A key closes the window within 100 ms; the program ends soon after, once
// its sound device has played out its last buffers. Builds instrumented by a
// sanitizer run several times slower, so there only generous bounds are kept.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr long kKeyToClosedWindowMs = 1000;
constexpr long kKeyToExitMs = 3000;
// Measured: the AddressSanitizer build took 2.6 to 3.5 times as long as the
// regular one from its start to its window (1.5 to 2.1 s against 0.58 to
// 0.6 s, both at a load of 35 to 72 on 15 cores).
constexpr double kBuildSlowdown = 4;
#else
constexpr long kKeyToClosedWindowMs = 100;
constexpr long kKeyToExitMs = 500;
constexpr double kBuildSlowdown = 1;
#endif

// How much longer than on an idle machine the program may take for what
// the processor does (start-up, the first frames, the end): the build's
// slowdown, times the load per core beyond one (measured when the test
// starts). The start-up screen's time is the show's own and is not scaled.
double timeScale() {
    double load[1] = {0};
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    const double perCore = getloadavg(load, 1) == 1 && cores > 0 ? load[0] / static_cast<double>(cores) : 0;
    return kBuildSlowdown * std::max(1.0, perCore);
}

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

bool onPath(const std::string& tool) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (!dir.empty() && access((dir + "/" + tool).c_str(), X_OK) == 0) return true;
    return false;
}

extern "C" char** environ;

// Starts a command with extra environment entries; its output goes to
// outputPath. Only keepFd is passed on besides the standard ones.
pid_t spawn(const std::vector<std::string>& command, const std::vector<std::string>& environment,
            const std::string& outputPath, int keepFd = -1) {
    std::vector<char*> argv;
    for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    for (char** e = environ; *e; ++e) {
        bool replaced = false;
        for (const std::string& mine : environment)
            replaced = replaced || std::strncmp(*e, mine.c_str(), mine.find('=') + 1) == 0;
        if (!replaced) envp.push_back(*e);
    }
    envp.push_back(nullptr);
    pid_t pid = fork();
    if (pid != 0) return pid;
    int out = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out >= 0) {
        dup2(out, 1);
        dup2(out, 2);
    }
    for (int fd = 3; fd < 1024; ++fd)
        if (fd != keepFd) close(fd);
    execvpe(argv[0], argv.data(), envp.data());
    _exit(127);
}

// Ends a process the test started, if it still runs.
void stop(pid_t& pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    pid = 0;
}

// The output of a shell command run against the display.
std::string run(const std::string& display, const std::string& command) {
    std::string line = "DISPLAY=" + display + " " + command + " 2>/dev/null";
    std::FILE* pipe = popen(line.c_str(), "r");
    if (!pipe) return "";
    std::string out;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    pclose(pipe);
    return out;
}

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
};

Rect windowGeometry(const std::string& display, const std::string& window) {
    Rect r;
    std::stringstream out(run(display, "xdotool getwindowgeometry --shell " + window));
    std::string line;
    while (std::getline(out, line)) {
        if (line.rfind("X=", 0) == 0) r.x = std::atoi(line.c_str() + 2);
        if (line.rfind("Y=", 0) == 0) r.y = std::atoi(line.c_str() + 2);
        if (line.rfind("WIDTH=", 0) == 0) r.width = std::atoi(line.c_str() + 6);
        if (line.rfind("HEIGHT=", 0) == 0) r.height = std::atoi(line.c_str() + 7);
    }
    return r;
}

// The window's picture as 8-bit red, green, blue, from the screen.
std::vector<uint8_t> grab(const std::string& display, const Rect& r, const std::string& path) {
    std::filesystem::remove(path);
    std::ostringstream command;
    command << "ffmpeg -loglevel error -y -f x11grab -draw_mouse 0 -video_size " << r.width << "x" << r.height << " -i "
            << display << "+" << r.x << "," << r.y << " -frames:v 1 -f rawvideo -pix_fmt rgb24 " << path;
    run(display, command.str());
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> rgb((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(path);
    if (rgb.size() != static_cast<size_t>(r.width) * r.height * 3) rgb.clear();
    return rgb;
}

// Source pixels whose colour in the window differs from the frame's through
// its colour table. The frame fills the largest centred 4:3 rectangle; each
// source pixel is sampled at its centre.
int pictureMismatches(const std::vector<uint8_t>& rgb, const Rect& r, const RawFrame& frame, std::string& first) {
    const int w = std::min(r.width, r.height * 4 / 3);
    const int h = w * 3 / 4;
    const int left = (r.width - w) / 2;
    const int top = (r.height - h) / 2;
    int mismatches = 0;
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            const int sx = left + (2 * x + 1) * w / 640;
            const int sy = top + (2 * y + 1) * h / 400;
            const uint8_t* got = &rgb[(static_cast<size_t>(sy) * r.width + sx) * 3];
            const uint8_t* entry = &frame.palette[frame.pixels[y * 320 + x] * 3];
            bool same = true;
            for (int c = 0; c < 3; ++c) same = same && got[c] == expandColour(entry[c]);
            if (!same && mismatches++ == 0) {
                std::ostringstream where;
                where << "(" << x << ", " << y << "): window " << int(got[0]) << "," << int(got[1]) << ","
                      << int(got[2]) << ", frame " << int(expandColour(entry[0])) << ","
                      << int(expandColour(entry[1])) << "," << int(expandColour(entry[2]));
                first = where.str();
            }
        }
    }
    return mismatches;
}

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class LiveWindow : public testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
    // A failure shows what the program and the X server said.
    void TearDown() override {
        stop(program);
        stop(server);
        if (HasFailure()) {
            std::printf("--- the program's output:\n%s--- the X server's log:\n%s---\n", fileText(output).c_str(),
                        fileText(serverLog).c_str());
        }
        std::filesystem::remove(output);
        std::filesystem::remove(serverLog);
    }
    pid_t server = 0;
    pid_t program = 0;
    std::string output = tempPath("live-output.txt");
    std::string serverLog = tempPath("live-xvfb.txt");
};

TEST_F(LiveWindow, ShowsTheStartupScreenAndAKeyEndsTheShow) {
    if (!onPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(onPath("xdotool") && onPath("ffmpeg") && onPath("xprop"))
        << "the live test needs xdotool, xprop and ffmpeg";

    // The start-up screen as the record has it.
    const std::string record = tempPath("live-startup.hvraw");
    const std::string log = tempPath("live-startup.log");
    EXPECT_EXIT(runShowWithKey({"--record", record}, 0, log), testing::ExitedWithCode(0), "");
    static RawFrame startup;
    {
        RawRecordReader reader(record);
        ASSERT_TRUE(reader.ok() && reader.next(startup));
        ASSERT_EQ(startup.kind, 0);
    }
    std::filesystem::remove(record);
    std::filesystem::remove(log);

    // A virtual X server on a free display; it names the display when ready.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    server = spawn({"Xvfb", "-displayfd", std::to_string(ready[1]), "-screen", "0", "1280x1024x24", "-nolisten",
                    "tcp"},
                   {}, serverLog, ready[1]);
    close(ready[1]);
    std::string number;
    pollfd wait{ready[0], POLLIN, 0};
    while (poll(&wait, 1, 10000) > 0) {
        char c;
        if (read(ready[0], &c, 1) != 1 || c == '\n') break;
        number += c;
    }
    close(ready[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb did not start";
    const std::string display = ":" + number;
    // The display answers before the program is started (each try waits
    // for the server's answer).
    bool answers = false;
    for (int tries = 0; tries < 50 && !answers; ++tries) answers = !run(display, "xdotool getdisplaygeometry").empty();
    ASSERT_TRUE(answers) << "the display " << display << " does not answer";

    const double scale = timeScale();
    RecordProperty("timeScale", std::to_string(scale));
    auto scaled = [scale](long ms) { return milliseconds(static_cast<long>(ms * scale)); };
    const Clock::time_point started = Clock::now();
    // Under AddressSanitizer the window system's libraries leave blocks
    // behind at exit that are none of the program's; leaks are looked for
    // in the headless runs.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string asanOptions = std::string("ASAN_OPTIONS=") + (asan ? asan : "") + (asan ? ":" : "") +
                                    "detect_leaks=0";
    program = spawn({programPath()}, {"DISPLAY=" + display, "SDL_AUDIODRIVER=dummy", asanOptions}, output);

    // The window, once it is mapped with its size (the program may replace
    // its first window while it chooses a renderer, so look again later).
    auto findWindow = [&](Rect& geometry) {
        std::string window;
        // xdotool waits for the window (up to a second a try).
        while (Clock::now() - started < scaled(10000)) {
            std::stringstream found(run(display, "timeout 1 xdotool search --sync --onlyvisible --name '^HOLVANDRIK$'"));
            std::getline(found, window);
            if (!window.empty()) {
                geometry = windowGeometry(display, window);
                if (geometry.width >= 320 && geometry.height >= 200) return window;
            }
        }
        return std::string();
    };
    Rect geometry;
    const std::string shown = findWindow(geometry);
    ASSERT_FALSE(shown.empty()) << "no window appeared";
    const Clock::time_point appeared = Clock::now();
    RecordProperty("windowAfterMs",
                   static_cast<int>(std::chrono::duration_cast<milliseconds>(appeared - started).count()));

    // The window carries the program's icon, for the window manager's
    // title bar and task list: width, height, then every pixel as ARGB.
    {
        const std::vector<uint8_t> icon = drawIcon(64);
        std::string expected = "_NET_WM_ICON = 64, 64";
        for (size_t i = 0; i < icon.size(); i += 4) {
            const uint32_t argb =
                static_cast<uint32_t>(icon[i + 3]) << 24 | icon[i] << 16 | icon[i + 1] << 8 | icon[i + 2];
            expected += ", " + std::to_string(argb);
        }
        EXPECT_EQ(run(display, "xprop -id " + shown + " -notype 32c _NET_WM_ICON"), expected + "\n");
    }

    // The start-up screen stands for some seconds from the window's opening
    // (the refresh measurement and the song's first order): look at it, and
    // again for a while if the window has not caught up yet.
    std::vector<uint8_t> picture;
    std::string first;
    int mismatches = -1;
    do {
        const std::string window = findWindow(geometry);
        ASSERT_FALSE(window.empty()) << "the window went away";
        picture = grab(display, geometry, tempPath("live-grab.rgb"));
        ASSERT_FALSE(picture.empty()) << "no screenshot";
        mismatches = pictureMismatches(picture, geometry, startup, first);
    } while (mismatches != 0 && Clock::now() - appeared < milliseconds(2500));
    EXPECT_EQ(mismatches, 0) << "first at " << first;

    // Once the scenes play, a key ends the show.
    std::vector<uint8_t> now = picture;
    while (now == picture && Clock::now() - appeared < milliseconds(3300) + scaled(10000))
        now = grab(display, geometry, tempPath("live-grab.rgb"));
    ASSERT_NE(now, picture) << "the show did not begin";
    const std::string window = findWindow(geometry);
    ASSERT_FALSE(window.empty()) << "the window went away";
    run(display, "xdotool windowfocus --sync " + window);
    // Timed from the moment the key has reached the X server.
    run(display, "xdotool key --clearmodifiers space");
    const Clock::time_point pressed = Clock::now();
    auto sincePressed = [&] { return std::chrono::duration_cast<milliseconds>(Clock::now() - pressed).count(); };
    const int exitedFd = static_cast<int>(syscall(SYS_pidfd_open, program, 0));
    ASSERT_GE(exitedFd, 0);
    long closed = -1;
    long exited = -1;
    const long limit = static_cast<long>(5000 * scale);
    while ((closed < 0 || exited < 0) && sincePressed() < limit) {
        pollfd ended{exitedFd, POLLIN, 0};
        if (exited < 0 && poll(&ended, 1, 0) == 1) exited = sincePressed();
        if (closed < 0 && run(display, "xdotool search --onlyvisible --name '^HOLVANDRIK$'").empty()) closed = sincePressed();
        if (closed >= 0 && exited < 0) {
            pollfd end{exitedFd, POLLIN, 0};
            if (poll(&end, 1, static_cast<int>(std::max(0L, limit - sincePressed()))) == 1) exited = sincePressed();
        }
    }
    close(exitedFd);
    int status = 0;
    const pid_t ended = exited >= 0 ? waitpid(program, &status, 0) : 0;
    ASSERT_EQ(ended, program) << "the program did not end on the key";
    program = 0;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    ASSERT_GE(closed, 0) << "the window stayed";
    EXPECT_LE(closed, kKeyToClosedWindowMs * std::max(1.0, scale / kBuildSlowdown)) << "from the key to the window closing";
    EXPECT_LE(exited, kKeyToExitMs * std::max(1.0, scale / kBuildSlowdown)) << "from the key to the exit";
    RecordProperty("keyToClosedWindowMs", static_cast<int>(closed));
    RecordProperty("keyToExitMs", static_cast<int>(exited));
}

}  // namespace
