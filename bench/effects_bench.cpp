// Per-frame cost of the screen effects at several scene times. Each effect
// should stay under 150 us per frame (median of the repetitions).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "show_state.h"
#include "effects/landscape.h"
#include "effects/smear.h"
#include "effects/starfield.h"
#include "effects/tunnel.h"
#include "objects/mesh.h"
#include "platform/cpu.h"
#include "objects/objectscene.h"
#include "show/meshscenes.h"
#include "show/program.h"
#include "tables/mathtables.h"
#include "video/framebuffer.h"

namespace {

// A few frames first so the buffer holds a running picture, then one frame
// per iteration, each into the next phase.
template <typename Frame>
void runFrames(benchmark::State& state, Frame frame) {
    prepareShowState();
    const auto t = static_cast<int16_t>(state.range(0));
    for (int i = 0; i < 8; ++i) {
        ++frameCounter;
        frame(t);
    }
    for (auto _ : state) {
        ++frameCounter;
        frame(t);
        benchmark::ClobberMemory();
    }
}

void BM_IntroStarsBothCurves(benchmark::State& state) {
    runFrames(state, [](int16_t t) { drawIntroStars(t, 3); });
}

void BM_RollingLandscapeWithLights(benchmark::State& state) {
    runFrames(state, [](int16_t t) { drawLandscape(t, depthTable, 0); });
}

void BM_CalmLandscape(benchmark::State& state) {
    runFrames(state, [](int16_t t) { drawLandscape(t, depthTable, 1); });
}

// The ground alone (every star put where it draws no light, for the rolling
// mode), calm or rolling (range 1), by the plain path (range 2: 0), with
// AVX2 (1) or by the fastest this processor has (2).
void BM_LandscapeGround(benchmark::State& state) {
    const auto t = static_cast<int16_t>(state.range(0));
    const auto calm = static_cast<uint8_t>(state.range(1));
    Star saved[100];
    std::copy(stars, stars + 100, saved);
    Star unseen = {0, 0, 0};
    for (int16_t y = -128; y < 128 && hoveringLight(unseen, t).visible; ++y) unseen.y = y;
    std::fill(stars, stars + 100, unseen);
    const CpuLevel top = cpuLevelCap();
    const CpuLevel levels[] = {CpuLevel::Plain, CpuLevel::Avx2, top};
    cpuLevelCap() = levels[state.range(2)];
    runFrames(state, [calm](int16_t time) { drawLandscape(time, depthTable, calm); });
    cpuLevelCap() = top;
    std::copy(saved, saved + 100, stars);
}

void BM_Tunnel(benchmark::State& state) {
    runFrames(state, [](int16_t t) { drawTunnel(t); });
}

// The tunnel as its scene runs it: the jet fighter drawn over the tube.
void BM_TunnelWithJet(benchmark::State& state) {
    runFrames(state, [](int16_t t) {
        useMeshScene(kMeshScenes[kMeshJet], t);
        drawTunnel(t);
        drawObjectScene(kMeshScenes[kMeshJet].look, t, static_cast<int16_t>(t & 63));
    });
}

void atSceneTimes(benchmark::internal::Benchmark* b) {
    for (const int t : {0, 150, 400, 1111, 2000}) b->Arg(t);
    b->Unit(benchmark::kMicrosecond)->Repetitions(7)->ReportAggregatesOnly(true);
}

}  // namespace

BENCHMARK(BM_IntroStarsBothCurves)->Apply(atSceneTimes);
BENCHMARK(BM_RollingLandscapeWithLights)->Apply(atSceneTimes);
BENCHMARK(BM_CalmLandscape)->Apply(atSceneTimes);
BENCHMARK(BM_LandscapeGround)
    ->ArgsProduct({{150, 1111}, {1, 0}, {0, 1, 2}})
    ->ArgNames({"t", "calm", "path"})
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_Tunnel)->Apply(atSceneTimes);
BENCHMARK(BM_TunnelWithJet)->Apply(atSceneTimes);
