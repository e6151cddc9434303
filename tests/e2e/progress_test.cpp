// On a terminal a recording, a --headless run and s3m-render keep one
// progress line up to date on standard error and end with one summary line;
// --quiet turns both off, and on a pipe or a file neither shows.
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "e2e/show_run.h"

namespace {

struct Terminal {
    int status = -1;
    std::string output;
};

// Runs a program of the build with its standard streams on a new terminal.
Terminal onTerminal(const std::string& program, const std::vector<std::string>& arguments) {
    Terminal t;
    std::vector<std::string> args = arguments;
    std::string path = std::string(HOLVANDRIK_BINARY_DIR) + "/" + program;
    std::vector<char*> argv{path.data()};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) return t;
    if (pid == 0) {
        execv(path.c_str(), argv.data());
        _exit(127);
    }
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(master, buffer, sizeof buffer);
        if (got > 0) {
            t.output.append(buffer, static_cast<size_t>(got));
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            break;  // EIO once the program has gone and the terminal is closed
        }
    }
    close(master);
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) t.status = WEXITSTATUS(status);
    return t;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

TEST(Progress, OnATerminalOneLineKeepsUpAndOneSumsUpAndQuietSaysNothing) {
    const std::string wav = tempPath("progress.wav");
    const std::string raw = tempPath("progress.hvraw");
    const std::string song = std::string(HOLVANDRIK_SOURCE_DIR) + "/assets/song.s3m";
    struct Case {
        const char* program;
        std::vector<std::string> arguments;
        std::vector<std::string> said;  // empty: nothing at all
    };
    const Case cases[] = {
        {"holvandrik",
         {"--start", "3:00", "--record", wav, "--record", raw},
         {"\rholvandrik: recording: 0:0", " of 0:0", "\x1b[K", "holvandrik: wrote " + wav + " (", " and " + raw + " (",
          " MB): 0:0", " of the show in 0:0"}},
        {"holvandrik", {"--headless", "--start", "3:00"}, {"\rholvandrik: running: 0:0", "holvandrik: ran 0:0"}},
        {"holvandrik", {"--headless", "--start", "3:00", "--quiet"}, {}},
        {"holvandrik", {"--start", "3:00", "--record", wav, "--quiet"}, {}},
        {"s3m-render", {song, wav}, {"s3m-render: wrote " + wav + " (", " of sound in "}},
        {"s3m-render", {song, wav, "--quiet"}, {}},
    };
    for (const Case& c : cases) {
        std::string line = c.program;
        for (const std::string& a : c.arguments) line += " " + a;
        const Terminal t = onTerminal(c.program, c.arguments);
        EXPECT_EQ(t.status, 0) << line << "\n" << t.output;
        if (c.said.empty()) {
            EXPECT_EQ(t.output, "") << line;
        }
        for (const std::string& part : c.said)
            EXPECT_TRUE(has(t.output, part)) << line << ": no \"" << part << "\" in\n" << t.output;
        // The summary is the one line that ends; the progress line is redrawn in place.
        if (!c.said.empty()) {
            EXPECT_EQ(std::count(t.output.begin(), t.output.end(), '\n'), 1) << line << "\n" << t.output;
        }
    }

    // Off a terminal neither line shows.
    const std::string said = tempPath("progress.txt");
    ASSERT_EQ(runShow({"--start", "3:00", "--record", wav}, {}, said), 0);
    std::ifstream in(said);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "");
    for (const std::string& path : {wav, raw, said}) std::filesystem::remove(path);
}
