// songmaker SCORE OUT.s3m [--report]
// Synthesises the instruments the score names, reads the score and writes
// the module. --report prints the instruments and the sample bytes used.
#include <cstdio>
#include <cstring>
#include <fstream>

#include "songmaker.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: songmaker SCORE OUT.s3m [--report]\n");
        return 2;
    }
    Song song;
    // readScore has already printed what is wrong and where, so only the exit code is left to set:
    // 1 for a failed read or write, 2 for bad usage.
    if (!readScore(argv[1], song)) return 1;
    std::vector<uint8_t> module = writeS3m(song);
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(module.data()), std::streamsize(module.size()));
    // A failed open leaves the stream in a failed state and the write then does nothing, so this
    // one test covers both.
    if (!out) {
        std::fprintf(stderr, "%s: cannot write\n", argv[2]);
        return 1;
    }
    // The flag counts only as the third argument; anything else there is ignored.
    if (argc > 3 && std::strcmp(argv[3], "--report") == 0) {
        size_t total = 0;
        for (size_t i = 0; i < song.instruments.size(); ++i) {
            const ScoreInstrument& inst = song.instruments[i];
            const SynthSample& s = inst.sample;
            // Printed as i + 1 to match the 1-based instrument numbers in a Cell.
            std::printf("%2zu %-8s %6zu bytes  loop %5u..%5u  c2spd %5u  volume %2d  %s\n", i + 1,
                        inst.recipe.c_str(), s.data.size(), s.loopStart, s.loopEnd, s.c2spd, inst.volume,
                        inst.name.c_str());
            total += s.data.size();
        }
        std::printf("%zu orders, %zu patterns, %d channels, %zu sample bytes, %zu bytes in all\n",
                    song.orders.size(), song.patterns.size(), song.channelCount, total, module.size());
    }
    return 0;
}
