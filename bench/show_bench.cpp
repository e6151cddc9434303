// The whole program's speed: start-up before the start-up screen (every
// table and map, in the program's order; goal under 30 ms), and the whole
// show on the virtual clock, run as the program (goal: at least 50 times
// faster than it plays).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "effects/starfield.h"
#include "show/program.h"
#include "tables/mathtables.h"
#include "tables/random.h"
#include "video/palette.h"

extern "C" char** environ;

namespace {

// Stand-ins for the five far-heap blocks.
uint8_t frameBlock[64000];
uint8_t quarterBlock[65536];
uint8_t angleBlock[65536];
uint8_t distanceBlock[65536];
uint8_t paletteBlock[3072];

void BM_StartupTables(benchmark::State& state) {
    uint8_t* const blocks[kStartupBlockCount] = {frameBlock, quarterBlock, angleBlock, distanceBlock, paletteBlock};
    carveStartupBlocks(blocks);
    brightPalettes = false;
    for (auto _ : state) {
        buildShowState();
        benchmark::DoNotOptimize(depthTable);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_StartupTables)->Unit(benchmark::kMillisecond);

// The program next to this benchmark in the build tree.
std::string programPath() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return (self.parent_path().parent_path() / "holvandrik").string();
}

// Runs the program with the arguments, quietly; true when it exits with 0.
bool runProgram(std::vector<std::string> arguments) {
    std::string program = programPath();
    std::vector<char*> argv{program.data()};
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    return !failed && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The length of the show in seconds, from the sound it records: 16-bit
// stereo at 44100 Hz after a 44-byte header.
double showSeconds(const std::string& wav) {
    std::error_code error;
    const auto bytes = std::filesystem::file_size(wav, error);
    return error ? 0.0 : static_cast<double>(bytes - 44) / (44100.0 * 4);
}

// The whole show on the virtual clock, picture and sound: with the sound
// recorded to a file, or headless with nothing written.
void runWholeShow(benchmark::State& state, bool recordSound) {
    const std::string wav = (std::filesystem::temp_directory_path() /
                             ("holvandrik-bench-" + std::to_string(getpid()) + ".wav")).string();
    // The show's length, from one recorded run.
    if (!runProgram({"--record", wav})) {
        state.SkipWithError("the program did not run");
        return;
    }
    const double seconds = showSeconds(wav);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const bool ok = recordSound ? runProgram({"--record", wav}) : runProgram({"--headless"});
        const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
        if (!ok) {
            state.SkipWithError("the program did not run");
            break;
        }
        state.SetIterationTime(wall.count());
        state.counters["show_s"] = seconds;
        state.counters["times_faster"] = seconds / wall.count();
    }
    std::filesystem::remove(wav);
}

void BM_WholeShowWithSound(benchmark::State& state) { runWholeShow(state, true); }
void BM_WholeShowHeadless(benchmark::State& state) { runWholeShow(state, false); }
BENCHMARK(BM_WholeShowWithSound)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeShowHeadless)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
