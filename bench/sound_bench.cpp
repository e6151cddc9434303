// The soundtrack rendered by our player, by libopenmpt and by libxmp at
// linear interpolation, 30 seconds of 44100 Hz stereo per iteration.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "music/song.h"
#include "sound/s3mmodule.h"
#include "sound/s3mplayer.h"
#include "sound/sound.h"

#ifdef HOLVANDRIK_HAVE_OPENMPT
#include <libopenmpt/libopenmpt.h>
#endif
#ifdef HOLVANDRIK_HAVE_XMP
#include <xmp.h>
#endif

namespace {

constexpr uint32_t kSeconds = 30;
constexpr uint32_t kBlock = 1024;

std::vector<uint8_t> soundtrackModule() {
    std::ifstream in(std::string(HOLVANDRIK_SOURCE_DIR) + "/assets/song.s3m", std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void BM_SoundtrackOurs(benchmark::State& state) {
    std::vector<uint8_t> module = soundtrackModule();
    std::vector<uint8_t> image;
    std::string error;
    if (!convertS3mToImage(module.data(), module.size(), image, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::vector<int16_t> out(2 * kBlock);
    for (auto _ : state) {
        std::vector<uint8_t> copy = image;
        SongImage* song = loadSong(copy.data(), songPlayer());
        playerSetLoopAtEnd(true);
        playerStart(song, 0);
        for (uint32_t done = 0; done < kSeconds * 44100; done += kBlock) playerRender(out.data(), kBlock);
        benchmark::DoNotOptimize(out.data());
        playerStop();
        unloadSong(song);
    }
    state.counters["realtime_x"] =
        benchmark::Counter(kSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SoundtrackOurs)->Unit(benchmark::kMillisecond);

#ifdef HOLVANDRIK_HAVE_OPENMPT
void BM_SoundtrackLibopenmpt(benchmark::State& state) {
    std::vector<uint8_t> module = soundtrackModule();
    std::vector<int16_t> out(2 * kBlock);
    for (auto _ : state) {
        openmpt_module* mod = openmpt_module_create_from_memory2(module.data(), module.size(), nullptr, nullptr,
                                                                 nullptr, nullptr, nullptr, nullptr, nullptr);
        if (mod == nullptr) {
            state.SkipWithError("libopenmpt cannot open the soundtrack");
            return;
        }
        openmpt_module_set_render_param(mod, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, 2);
        for (uint32_t done = 0; done < kSeconds * 44100; done += kBlock)
            openmpt_module_read_interleaved_stereo(mod, 44100, kBlock, out.data());
        benchmark::DoNotOptimize(out.data());
        openmpt_module_destroy(mod);
    }
    state.counters["realtime_x"] =
        benchmark::Counter(kSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SoundtrackLibopenmpt)->Unit(benchmark::kMillisecond);
#endif

#ifdef HOLVANDRIK_HAVE_XMP
void BM_SoundtrackLibxmp(benchmark::State& state) {
    std::vector<uint8_t> module = soundtrackModule();
    std::vector<int16_t> out(2 * kBlock);
    for (auto _ : state) {
        xmp_context context = xmp_create_context();
        if (xmp_load_module_from_memory(context, module.data(), static_cast<long>(module.size())) != 0 ||
            xmp_start_player(context, 44100, 0) != 0) {
            xmp_free_context(context);
            state.SkipWithError("libxmp cannot play the soundtrack");
            return;
        }
        xmp_set_player(context, XMP_PLAYER_INTERP, XMP_INTERP_LINEAR);
        for (uint32_t done = 0; done < kSeconds * 44100; done += kBlock)
            xmp_play_buffer(context, out.data(), static_cast<int>(out.size() * sizeof(int16_t)), 0);
        benchmark::DoNotOptimize(out.data());
        xmp_end_player(context);
        xmp_release_module(context);
        xmp_free_context(context);
    }
    state.counters["realtime_x"] =
        benchmark::Counter(kSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SoundtrackLibxmp)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
