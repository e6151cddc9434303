// s3m-render IN.s3m OUT.wav [--rows FILE] [--seconds N]
//
// Plays a Scream Tracker 3 module once through our song player, in virtual
// time, into a 44100 Hz stereo 16-bit WAV file. --rows writes one line per
// row started: "SAMPLE ORDER ROW", SAMPLE being the output frame at which the
// row begins. The song ends at its end mark, at the end of its order list, or
// when it comes back to a row it has played (as players that stop at the end
// of a song do); --seconds limits the length (default 1200).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "music/song.h"
#include "platform/endian.h"
#include "sound/s3mmodule.h"
#include "sound/s3mplayer.h"
#include "sound/sound.h"

namespace {

std::FILE* rowsFile = nullptr;

void writeRow(uint64_t frame, int order, int row) {
    std::fprintf(rowsFile, "%llu %d %d\n", static_cast<unsigned long long>(frame), order, row);
}

void put16(std::vector<uint8_t>& b, uint32_t v) {
    b.resize(b.size() + 2);
    writeWord(&b[b.size() - 2], static_cast<uint16_t>(v));
}
void put32(std::vector<uint8_t>& b, uint32_t v) {
    b.resize(b.size() + 4);
    writeDword(&b[b.size() - 4], v);
}

std::vector<uint8_t> wavHeader(uint64_t frames) {
    uint32_t data = static_cast<uint32_t>(frames * 4);
    std::vector<uint8_t> h;
    h.insert(h.end(), {'R', 'I', 'F', 'F'});
    put32(h, 36 + data);
    h.insert(h.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(h, 16);
    put16(h, 1);
    put16(h, 2);
    put32(h, 44100);
    put32(h, 44100 * 4);
    put16(h, 4);
    put16(h, 16);
    h.insert(h.end(), {'d', 'a', 't', 'a'});
    put32(h, data);
    return h;
}

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "s3m-render: %s\n", message.c_str());
    std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    const char* input = nullptr;
    const char* output = nullptr;
    const char* rowsPath = nullptr;
    double seconds = 1200;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rows") == 0 && i + 1 < argc) rowsPath = argv[++i];
        else if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) seconds = std::atof(argv[++i]);
        else if (!input) input = argv[i];
        else if (!output) output = argv[i];
        else input = nullptr, i = argc;
    }
    if (!input || !output || seconds <= 0) {
        std::fprintf(stderr, "usage: s3m-render IN.s3m OUT.wav [--rows FILE] [--seconds N]\n");
        return 2;
    }
    std::ifstream in(input, std::ios::binary);
    if (!in) fail(std::string("cannot read ") + input);
    std::vector<uint8_t> module((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<uint8_t> image;
    std::string error;
    if (!convertS3mToImage(module.data(), module.size(), image, error)) fail(std::string(input) + ": " + error);

    std::FILE* wav = std::fopen(output, "wb");
    if (!wav) fail(std::string("cannot write ") + output);
    if (rowsPath) {
        rowsFile = std::fopen(rowsPath, "w");
        if (!rowsFile) fail(std::string("cannot write ") + rowsPath);
        playerSetRowListener(writeRow);
    }

    SongImage* song = loadSong(image.data(), songPlayer());
    playerSetLoopAtEnd(false);
    if (!playerStart(song, 0)) fail("the song image has no references");

    std::vector<uint8_t> header = wavHeader(0);
    std::fwrite(header.data(), 1, header.size(), wav);
    const uint64_t limit = static_cast<uint64_t>(seconds * 44100);
    constexpr uint32_t kBlock = 4096;
    int16_t block[2 * kBlock];
    uint8_t bytes[4 * kBlock];
    uint64_t written = 0;
    bool ok = true;
    while (written < limit && !playerEnded()) {
        uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(kBlock, limit - written));
        playerRender(block, n);
        if (playerEnded() && playerEndFrame() < written + n) n = static_cast<uint32_t>(playerEndFrame() - written);
        for (uint32_t i = 0; i < 2 * n; ++i) {
            auto v = static_cast<uint16_t>(block[i]);
            bytes[2 * i] = static_cast<uint8_t>(v);
            bytes[2 * i + 1] = static_cast<uint8_t>(v >> 8);
        }
        ok = ok && std::fwrite(bytes, 4, n, wav) == n;
        written += n;
    }
    playerStop();
    unloadSong(song);
    header = wavHeader(written);
    ok = ok && std::fseek(wav, 0, SEEK_SET) == 0 && std::fwrite(header.data(), 1, header.size(), wav) == header.size();
    ok = std::fclose(wav) == 0 && ok;
    if (rowsFile) ok = std::fclose(rowsFile) == 0 && ok;
    if (!ok) fail(std::string("cannot write ") + output);
    return 0;
}
