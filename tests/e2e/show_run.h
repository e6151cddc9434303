#pragma once
// Running the program from the end-to-end tests: as a child process, or
// inside a death-test child with a hook on every presentation.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "record/recorders.h"

// The program as the build made it.
std::string programPath();
// A path under the test temporary directory, the same in a death-test child
// and its parent and different for every other test process; whatever was
// there is removed.
std::string tempPath(const std::string& name);
// The same path, with whatever is there kept.
std::string keptTempPath(const std::string& name);
// An empty directory of the running test's own, named after the test.
std::filesystem::path testDirectory();

// Runs the program with the arguments (without the program name) and extra
// environment entries "NAME=value"; its standard output and error go to
// outputPath when given, else to /dev/null. Returns the exit status, or -1
// when it did not exit normally.
int runShow(const std::vector<std::string>& arguments, const std::vector<std::string>& environment = {},
            const std::string& outputPath = "");
// The same in two halves: starts the program (descriptor3, when not -1,
// becomes its descriptor 3) and returns its process id, or -1; waits for it
// and returns its exit status, or -1 when it did not exit normally.
pid_t startShow(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                const std::string& outputPath, int descriptor3 = -1);
int waitShow(pid_t pid);

// 64-bit hash of a whole file, read in chunks; also returns its size.
struct FileHash {
    uint64_t hash = 0;
    uint64_t size = 0;
    bool ok = false;
};
FileHash hashFile(const std::string& path);

// Runs the program in this process, on the SDL host, with the arguments
// (without the program name), and returns its exit status.
int runProgramHere(std::vector<std::string> arguments);

// When a key is made pending inside runShowWithKey: at presentation index
// pressAt, at the first fade-out frame, or (with --part) at the first scene
// frame of the unseen run-up to the part.
inline constexpr int64_t kKeyAtFadeOut = -2;
inline constexpr int64_t kNoKey = -1;
inline constexpr int64_t kKeyInRunUp = -3;

// For use as the statement of EXPECT_EXIT: runs the program in this process
// with the arguments, makes a key pending as pressAt says (or, when signal
// is not 0, raises that signal instead), appends every presented frame to
// logPath, and exits with the program's status.
[[noreturn]] void runShowWithKey(const std::vector<std::string>& arguments, int64_t pressAt,
                                 const std::string& logPath, int signal = 0);
// The presented frames that runShowWithKey logged.
std::vector<FrameInputs> readPresentationLog(const std::string& logPath);

// The four palettes of the bank as the program builds them, with or
// without brightening: 3072 bytes.
std::vector<uint8_t> buildPaletteBank(bool bright);
// The colour table that blend level `level` of the bank gives.
void blendPalette(const std::vector<uint8_t>& bank, int level, uint8_t out[768]);
