/*
 * Runs the show for the end-to-end tests in one of two ways and offers helpers to check what it
 * leaves behind. A child process is spawned by startShow and reaped by waitShow, with runShow
 * joining the two. Inside a death-test child, runShowWithKey sets the file-level key and log
 * state, installs onPresented as the present observer and then runs the program in the same
 * process. The observer writes raw FrameInputs to the log, which the parent reads back with
 * readPresentationLog once the child has exited.
 */
#include "e2e/show_run.h"

#include "host/sdl/sdlhost.h"
#include "show/timeline.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/keyboard.h"
#include "show/program.h"
#include "support/startup_blocks.h"
#include "video/palette.h"

extern char** environ;

namespace fs = std::filesystem;

std::string programPath() { return std::string(HOLVANDRIK_BINARY_DIR) + "/holvandrik"; }

namespace {

// The test process that names the temporary files: this one, or for a
// death-test child the parent it inherits the name from, so that the child
// finds what its parent named and no two runs meet (two builds of the same
// folder name, or the same test run twice at once).
const std::string testRun = [] {
    const char* inherited = std::getenv("HOLVANDRIK_E2E_RUN");
    if (inherited && *inherited) return std::string(inherited);
    const std::string mine = std::to_string(getpid());
    // A death-test child in the threadsafe style starts the binary afresh and runs this
    // initialiser again, so the id must already be in the environment it inherits.
    setenv("HOLVANDRIK_E2E_RUN", mine.c_str(), 1);
    return mine;
}();

}  // namespace

std::string keptTempPath(const std::string& name) {
    return (fs::path(testing::TempDir()) / ("holvandrik-e2e-" + testRun + "-" + name)).string();
}

// Call only while a test is running, since current_test_info() is null otherwise. Parameterised
// tests have slashes in their names, which would turn into nested directories.
fs::path testDirectory() {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "-" + info->name();
    for (char& c : name)
        if (c == '/') c = '-';
    const fs::path directory = tempPath(name);
    fs::create_directories(directory);
    return directory;
}

// A threadsafe death-test child repeats the test body up to its EXPECT_EXIT, so this removal
// happens there too. Files prepared by the parent for the child need keptTempPath instead.
std::string tempPath(const std::string& name) {
    fs::path path = keptTempPath(name);
    std::error_code ignored;
    fs::remove_all(path, ignored);
    return path.string();
}

pid_t startShow(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                const std::string& outputPath, int descriptor3) {
    std::string program = programPath();
    std::vector<char*> argv;
    argv.push_back(program.data());
    // argv needs writable char pointers, so they point into this copy, which must stay unchanged
    // until the spawn.
    std::vector<std::string> args = arguments;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> env = environment;
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    for (char** e = environ; *e; ++e) {
        bool replaced = false;
        for (const std::string& mine : environment) {
            // The comparison includes the equals sign, so an entry "AB=1" replaces an inherited
            // "AB=2" but leaves "ABC=2" alone.
            size_t eq = mine.find('=');
            if (std::strncmp(*e, mine.c_str(), eq + 1) == 0) replaced = true;
        }
        if (!replaced) envp.push_back(*e);
    }
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const char* out = outputPath.empty() ? "/dev/null" : outputPath.c_str();
    posix_spawn_file_actions_addopen(&actions, 1, out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Runs after descriptor 1 is opened, so both streams share one file offset and neither
    // overwrites the other.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (descriptor3 >= 0) posix_spawn_file_actions_adddup2(&actions, descriptor3, 3);
    pid_t pid = 0;
    int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return failed ? -1 : pid;
}

int waitShow(pid_t pid) {
    // A failed start must stop here: waitpid(-1) would wait for any child at all.
    if (pid < 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int runShow(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
            const std::string& outputPath) {
    return waitShow(startShow(arguments, environment, outputPath));
}

FileHash hashFile(const std::string& path) {
    FileHash result;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return result;
    static uint64_t chunk[1 << 17];
    uint64_t h = 0x9E3779B97F4A7C15ull;
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        // Zeroes the rest of the last word so no bytes of an earlier chunk enter the hash: 13
        // bytes read gain 3 zeros and count as two words.
        if (got % 8) std::memset(reinterpret_cast<uint8_t*>(chunk) + got, 0, 8 - got % 8);
        for (size_t i = 0; i < (got + 7) / 8; ++i) {
            h ^= chunk[i];
            h *= 0x100000001B3ull;
            h ^= h >> 29;
        }
        result.size += got;
    }
    // Mixing in the size separates files that differ only in zeros hidden by the padding.
    result.hash = h ^ result.size;
    result.ok = !std::ferror(file);
    std::fclose(file);
    return result;
}

namespace {

int64_t keyPressAt = kNoKey;
int keySignal = 0;
std::FILE* presentationLog = nullptr;
int64_t presentations = 0;
// With --part, presentations count from the part's first frame (the show
// runs unseen before it): the order it begins at, 0 without --part.
int16_t partOrder = 0;

void press() {
    if (keySignal != 0) {
        std::raise(keySignal);
    } else {
        pressKey();
    }
}

void onPresented(uint32_t) {
    const FrameInputs& frame = frameInputs();
    std::fwrite(&frame, sizeof frame, 1, presentationLog);
    // Run-up frames are logged but not counted. The first frame at or past partOrder clears it, so
    // the test is not repeated and that frame becomes presentation 0.
    if (partOrder != 0) {
        if (!(frame.kind != 0 && frame.songPos >= partOrder)) {
            if (keyPressAt == kKeyInRunUp && frame.kind != 0) {
                // Disarms the run-up key so it is pressed once; kNoKey is -1, which the count
                // never equals.
                keyPressAt = kNoKey;
                press();
            }
            return;
        }
        partOrder = 0;
    }
    if (presentations == keyPressAt || (keyPressAt == kKeyAtFadeOut && frame.kind == 2)) press();
    ++presentations;
}

}  // namespace

int runProgramHere(std::vector<std::string> arguments) {
    std::string program = programPath();
    std::vector<char*> argv{program.data()};
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    // argc leaves out the closing null: two arguments make four entries and an argc of 3.
    return runProgram(static_cast<int>(argv.size()) - 1, argv.data(), sdlProgramHost);
}

void runShowWithKey(const std::vector<std::string>& arguments, int64_t pressAt, const std::string& logPath,
                    int signal) {
    presentationLog = std::fopen(logPath.c_str(), "wb");
    if (!presentationLog) std::_Exit(99);
    keyPressAt = pressAt;
    keySignal = signal;
    presentations = 0;
    partOrder = 0;
    for (size_t i = 0; i + 1 < arguments.size(); ++i)
        if (arguments[i] == "--part") partOrder = partStartOrder(std::atoi(arguments[i + 1].c_str()));
    setPresentObserver(onPresented);
    const int status = runProgramHere(arguments);
    // Closed before exiting so that buffered frames reach the file the parent will read.
    std::fclose(presentationLog);
    std::exit(status);
}

std::vector<FrameInputs> readPresentationLog(const std::string& logPath) {
    std::vector<FrameInputs> frames;
    std::FILE* file = std::fopen(logPath.c_str(), "rb");
    if (!file) return frames;
    FrameInputs frame;
    while (std::fread(&frame, sizeof frame, 1, file) == 1) frames.push_back(frame);
    std::fclose(file);
    return frames;
}

std::vector<uint8_t> buildPaletteBank(bool bright) {
    useStartupBlocks();
    std::vector<uint8_t> bank(3072);
    uint8_t* const savedBank = PaletteBank;
    const bool savedBright = brightPalettes;
    // buildPalettes works on globals, so they are pointed at the local bank and put back before
    // returning.
    PaletteBank = bank.data();
    brightPalettes = bright;
    buildPalettes();
    PaletteBank = savedBank;
    brightPalettes = savedBright;
    return bank;
}

// The level's upper bits pick a palette and its low six bits weigh the next one. Level 80 gives
// palette 1 and weight 16, so bytes 10 and 50 blend to (10*48 + 50*16) >> 6 = 20. With a
// four-palette bank the level must be 0 to 191, because the next palette is read even at weight 0.
void blendPalette(const std::vector<uint8_t>& bank, int level, uint8_t out[768]) {
    const int w = level & 63;
    const uint8_t* lower = bank.data() + (level >> 6) * 768;
    const uint8_t* upper = lower + 768;
    for (int n = 0; n < 768; ++n) out[n] = static_cast<uint8_t>((lower[n] * (64 - w) + upper[n] * w) >> 6);
}
