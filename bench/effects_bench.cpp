// Per-frame cost of the screen effects at several scene times. Each effect
// should stay under 150 us per frame (median of the repetitions).
#include <benchmark/benchmark.h>

#include <vector>

#include "effects/landscape.h"
#include "effects/smear.h"
#include "effects/starfield.h"
#include "effects/tunnel.h"
#include "objects/mesh.h"
#include "show/program.h"
#include "tables/heightmap.h"
#include "text/font.h"
#include "tables/mathtables.h"
#include "tables/polarmaps.h"
#include "tables/random.h"
#include "video/framebuffer.h"
#include "video/mixtables.h"

namespace {

uint16_t benchDepthTable[128];

// The start-up blocks and tables, built once in the program's order.
void prepareEffects() {
    static bool ready = false;
    if (ready) return;
    ready = true;
    static std::vector<uint8_t> frame(64000, 0x35), quarters(65536), angles(65536), distances(65536);
    FrameBuffer = frame.data();
    heightMap = quarters.data();
    shadeMap = quarters.data() + 16384;
    radialMap = quarters.data() + 32768;
    angleMap = angles.data();
    distanceMap = distances.data();
    fontBitmap = quarters.data() + 49152;
    randomState = 1;
    buildTables();
    initStars();
    buildDepthTable(benchDepthTable);
}

// A few frames first so the buffer holds a running picture, then one frame
// per iteration, each into the next phase.
template <typename Frame>
void runFrames(benchmark::State& state, Frame frame) {
    prepareEffects();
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
    runFrames(state, [](int16_t t) { drawLandscape(t, benchDepthTable, 0); });
}

void BM_CalmLandscape(benchmark::State& state) {
    runFrames(state, [](int16_t t) { drawLandscape(t, benchDepthTable, 1); });
}

void BM_Tunnel(benchmark::State& state) {
    prepareEffects();
    meshId = 127;  // the tube alone, without its jet
    vertexCount = 0;
    faceCount = 0;
    runFrames(state, [](int16_t t) { drawTunnel(t, 0); });
}

// The tunnel as its scene runs it: the jet fighter drawn over the tube.
void BM_TunnelWithJet(benchmark::State& state) {
    prepareEffects();
    loadStoredMesh(1);
    meshId = 2;
    runFrames(state, [](int16_t t) { drawTunnel(t, static_cast<int16_t>(t & 63)); });
}

void atSceneTimes(benchmark::internal::Benchmark* b) {
    for (const int t : {0, 150, 400, 1111, 2000}) b->Arg(t);
    b->Unit(benchmark::kMicrosecond)->Repetitions(7)->ReportAggregatesOnly(true);
}

}  // namespace

BENCHMARK(BM_IntroStarsBothCurves)->Apply(atSceneTimes);
BENCHMARK(BM_RollingLandscapeWithLights)->Apply(atSceneTimes);
BENCHMARK(BM_CalmLandscape)->Apply(atSceneTimes);
BENCHMARK(BM_Tunnel)->Apply(atSceneTimes);
BENCHMARK(BM_TunnelWithJet)->Apply(atSceneTimes);
