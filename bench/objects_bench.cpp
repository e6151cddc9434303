// Per-frame cost of the object scene for each of the five meshes, the
// background included, over a range of scene times. Each should stay under
// 150 us per frame; the counter median_us is the median over the frames.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "show_state.h"
#include "effects/starfield.h"
#include "objects/mesh.h"
#include "objects/objectscene.h"
#include "objects/trianglefill.h"
#include "platform/cpu.h"
#include "show/meshscenes.h"
#include "tables/mathtables.h"
#include "video/framebuffer.h"

namespace {

void useMesh(uint8_t id) {
    meshId = kMeshNone;
    useMeshScene(kMeshScenes[id], 0);
}

// One frame per iteration, t running on through 0..1023, each frame into
// the next phase as in the show.
void BM_ObjectScene(benchmark::State& state) {
    prepareShowState();
    const auto id = static_cast<uint8_t>(state.range(0));
    useMesh(id);
    std::vector<double> times;
    int16_t t = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        ++frameCounter;
        useMeshScene(kMeshScenes[id], t);
        drawObjectScene(kMeshScenes[id].look, t, static_cast<int16_t>(t & 63));
        benchmark::ClobberMemory();
        const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(spent.count());
        times.push_back(spent.count());
        t = static_cast<int16_t>((t + 1) & 1023);
    }
    if (!times.empty()) {
        std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
        state.counters["median_us"] = times[times.size() / 2] * 1e6;
    }
    const char* names[] = {"ring", "disc", "jet fighter", "hovering craft", "human figure"};
    state.SetLabel(names[id]);
}

BENCHMARK(BM_ObjectScene)->DenseRange(0, 4)->UseManualTime()->Iterations(4096)->Unit(benchmark::kMicrosecond);

// The faces of one mesh filled as its scene fills them, over 64 poses (the
// poses set up before the timing), with the fast paths (1) or the plain
// code (0): the triangle fill alone.
void BM_FillTriangles(benchmark::State& state) {
    prepareShowState();
    const auto id = static_cast<uint8_t>(state.range(0));
    useMesh(id);
    struct Pose {
        std::vector<Vertex> vertices;
        std::vector<Face> faces;
    };
    std::vector<Pose> poses;
    for (int16_t t = 0; t < 1024; t = static_cast<int16_t>(t + 16)) {
        useMeshScene(kMeshScenes[id], t);
        drawObjectScene(kMeshScenes[id].look, t, static_cast<int16_t>(t & 63));
        poses.push_back({{vertices, vertices + vertexCount}, {faces, faces + faceCount}});
    }
    cpuFastPathsAllowed() = state.range(1) != 0;
    size_t n = 0;
    for (auto _ : state) {
        const Pose& pose = poses[n++ % poses.size()];
        std::copy(pose.vertices.begin(), pose.vertices.end(), vertices);
        for (size_t f = 0; f < pose.faces.size(); ++f)
            if (pose.faces[f].shade != kNoShade)
                fillTriangle(static_cast<int16_t>(f), pose.faces[f].shade, kPhaseOffsets[n & 3], 2);
        benchmark::ClobberMemory();
    }
    cpuFastPathsAllowed() = true;
    const char* names[] = {"ring", "disc", "jet fighter", "hovering craft", "human figure"};
    state.SetLabel(names[id]);
}

BENCHMARK(BM_FillTriangles)->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1}})->Unit(benchmark::kMicrosecond);

}  // namespace
