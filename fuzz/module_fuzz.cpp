// libFuzzer target for the module path: any bytes go through the S3M
// converter; what it accepts is checked against the song image layout, made
// playable by the song loader, and played for a moment through the player
// and the mixer. Built with AddressSanitizer and UndefinedBehaviorSanitizer
// (cmake -DHOLVANDRIK_FUZZ=ON with clang; scripts/fuzz-modules runs it), so
// a read or write outside the file, the image or a sample is a finding, as
// is any other crash, a hang, a leak, or a conversion that breaks its word.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "music/song.h"
#include "sound/s3mmodule.h"
#include "sound/s3mplayer.h"
#include "sound/sound.h"

namespace {

[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "module_fuzz: %s\n", what);
    std::abort();
}

bool oneLine(const std::string& text) { return !text.empty() && text.find('\n') == std::string::npos; }

// Walks the image as the loader does; it must end exactly at its end.
bool layoutFits(const std::vector<uint8_t>& image) {
    if (image.size() < kSongHeaderSize) return false;
    const size_t size = image.size();
    const uint8_t* s = image.data();
    const int instrumentCount = readWord(s + kInstrumentCountOffset);
    const int patternCount = readWord(s + kPatternCountOffset);
    size_t instruments = kSongHeaderSize + readWord(s + kOrderCountOffset);
    size_t p = instruments + kSongInstrumentSize * static_cast<size_t>(instrumentCount);
    if (patternCount == 0) return false;  // the loader cannot take it
    for (int i = 0; i < patternCount; ++i) {
        if (p + 2 > size) return false;
        p += readWord(s + p) + 2u;
    }
    size_t used = p;
    p += instrumentCount;
    if (p > size) return false;
    for (int j = 0; j < instrumentCount; ++j)
        if (s[used + j] == 1) p += readWord(s + instruments + kSongInstrumentSize * j + kSampleLength);
    return p == size;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> image;
    std::string error;
    std::vector<std::string> warnings;
    if (!convertS3mToImage(data, size, image, error, &warnings)) {
        if (!oneLine(error)) broken("a refusal without a one-line message");
        return 0;
    }
    for (const std::string& w : warnings)
        if (!oneLine(w)) broken("a warning that is not one line");
    if (!layoutFits(image)) broken("the image does not walk to its end");

    SongImage* song = loadSong(image.data(), songPlayer());
    playerSetLoopAtEnd(size % 2 == 0);
    if (!playerStart(song, 0)) broken("the loaded song has no references");
    static int16_t out[2 * 4096];
    for (int block = 0; block < 6 && !playerEnded(); ++block) playerRender(out, 4096);
    playerStop();
    unloadSong(song);
    return 0;
}
