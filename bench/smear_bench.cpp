#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "effects/smear.h"
#include "platform/cpu.h"
#include "tables/mathtables.h"
#include "tables/random.h"
#include "video/framebuffer.h"

namespace {

uint8_t frame[kFrameBufferSize];
uint8_t picture[kFrameBufferSize];

// Pictures to smear, rebuilt before every call (outside the timing):
// 0 the start-up background 245 (every pixel takes both rounding draws),
// 1 random bytes, 2 a sparse picture (one byte in eight lit, the rest 0:
// the rounding draws are hard to predict), 3 the random bytes after sixteen
// smears of their own, which is what the show's frames mostly hold.
void makePicture(int kind) {
    uint32_t state = 12345;
    for (uint8_t& b : picture) {
        state = state * 1103515245u + 12345u;
        const uint8_t r = static_cast<uint8_t>(state >> 16);
        b = kind == 0 ? 245 : kind == 1 ? r : ((state >> 24) % 8 == 0 ? r : 0);
    }
}

// The third argument caps the instruction set: 0 the widest this processor
// has, 1 the 16-pixel SSE4.1 blocks, 2 the plain code.
void BM_Smear(benchmark::State& state) {
    const CpuLevel top = cpuLevelCap();
    static const CpuLevel kCaps[] = {top, CpuLevel::Sse41, CpuLevel::Plain};
    cpuLevelCap() = kCaps[state.range(2)];
    FrameBuffer = frame;
    randomState = 1;
    buildNoiseTable();
    buildSmearTables();
    const uint8_t mask = static_cast<uint8_t>(state.range(0));
    makePicture(state.range(1) == 3 ? 1 : static_cast<int>(state.range(1)));
    if (state.range(1) == 3) {
        std::memcpy(frame, picture, sizeof frame);
        for (int i = 0; i < 16; ++i) {
            ++frameCounter;
            smear(mask);
        }
        std::memcpy(picture, frame, sizeof frame);
    }
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(frame, picture, sizeof frame);
        ++frameCounter;
        state.ResumeTiming();
        smear(mask);
        benchmark::ClobberMemory();
    }
    cpuLevelCap() = top;
    static const char* const kPictures[] = {"uniform 245", "random", "sparse", "smeared"};
    static const char* const kLevels[] = {"", ", SSE4.1", ", plain"};
    state.SetLabel("mask " + std::to_string(mask) + ", " + kPictures[state.range(1)] + kLevels[state.range(2)]);
}

}  // namespace

BENCHMARK(BM_Smear)
    ->ArgsProduct({{1, 2, 3}, {0, 1, 2, 3}, {0, 1, 2}})
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);
