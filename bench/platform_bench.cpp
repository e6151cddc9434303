#include <benchmark/benchmark.h>

#include <vector>

#include "record/png.h"
#include "host/sdl/window.h"

namespace {

// A busy picture: every pixel differs from its neighbours.
std::vector<uint32_t> busyPicture() {
    std::vector<uint32_t> pixels(64000);
    uint32_t state = 1;
    for (uint32_t& p : pixels) {
        state = state * 1103515245u + 12345u;
        p = 0xFF000000u | (state >> 8);
    }
    return pixels;
}

// The live window's scaling of one frame to the picture's size (argument:
// the picture's height; width 4/3 of it).
void BM_ScaleCrisp(benchmark::State& state) {
    const std::vector<uint32_t> source = busyPicture();
    const int height = static_cast<int>(state.range(0));
    const int width = height * 4 / 3;
    std::vector<uint32_t> out(static_cast<size_t>(width) * height);
    for (auto _ : state) {
        scaleCrisp(source.data(), width, height, out.data(), width);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * width * height);
}
BENCHMARK(BM_ScaleCrisp)->Arg(720)->Arg(1080)->Arg(1200)->Arg(2160);

// The same when the frame changed in every other row, as the interlaced
// scenes change it: only the lines showing those rows are drawn again.
void BM_ScaleCrispInterlaced(benchmark::State& state) {
    const std::vector<uint32_t> source = busyPicture();
    const int height = static_cast<int>(state.range(0));
    const int width = height * 4 / 3;
    std::vector<uint32_t> out(static_cast<size_t>(width) * height);
    bool changed[2][200];
    for (int y = 0; y < 200; ++y) {
        changed[0][y] = y % 2 == 0;
        changed[1][y] = y % 2 == 1;
    }
    int phase = 0;
    for (auto _ : state) {
        scaleCrisp(source.data(), width, height, out.data(), width, changed[phase]);
        phase ^= 1;
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * width * height);
}
BENCHMARK(BM_ScaleCrispInterlaced)->Arg(720)->Arg(1080);

// One 1600x1200 PNG frame of --record DIR/.
void BM_EncodeFramePng(benchmark::State& state) {
    std::vector<uint8_t> indices(64000);
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<uint8_t>(i * 7 + i / 320);
    uint8_t rgb[768];
    for (int i = 0; i < 768; ++i) rgb[i] = static_cast<uint8_t>(i);
    for (auto _ : state) benchmark::DoNotOptimize(encodeIndexedPng(indices.data(), 320, 200, 5, 6, rgb));
}
BENCHMARK(BM_EncodeFramePng)->Unit(benchmark::kMillisecond);

}  // namespace
