#include "record/wavfile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/endian.h"

namespace {

void fail(WavFile& wav) {
    if (wav.error == 0) wav.error = errno != 0 ? errno : EIO;
}

}  // namespace

void wavHeader(uint8_t* h, uint32_t rate, uint64_t frames) {
    const auto dataBytes = static_cast<uint32_t>(std::min(frames, kWavMaxFrames) * 4);
    std::memcpy(h, "RIFF", 4);
    writeDword(h + 4, 36 + dataBytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    writeDword(h + 16, 16);
    writeWord(h + 20, 1);  // PCM
    writeWord(h + 22, 2);  // stereo
    writeDword(h + 24, rate);
    writeDword(h + 28, rate * 4);
    writeWord(h + 32, 4);
    writeWord(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    writeDword(h + 40, dataBytes);
}

bool wavOpen(WavFile& wav, const std::string& path, uint32_t rate) {
    wav = WavFile{};
    wav.path = path;
    wav.rate = rate;
    errno = 0;
    wav.file = std::fopen(path.c_str(), "wb");
    if (wav.file == nullptr) {
        fail(wav);
        return false;
    }
    uint8_t header[44];
    wavHeader(header, rate, 0);
    if (std::fwrite(header, 1, sizeof header, wav.file) != sizeof header) fail(wav);
    return wav.error == 0;
}

bool wavWrite(WavFile& wav, const int16_t* stereo, uint64_t frames) {
    if (wav.file == nullptr || wav.error != 0) return false;
    if (frames > wav.maxFrames - wav.frames) {
        frames = wav.maxFrames - wav.frames;
        wav.full = true;
    }
    uint8_t bytes[4096];
    uint64_t done = 0;
    while (done < frames) {
        const uint64_t n = std::min<uint64_t>(frames - done, sizeof bytes / 4);
        for (uint64_t i = 0; i < 2 * n; ++i) writeWord(bytes + 2 * i, static_cast<uint16_t>(stereo[2 * done + i]));
        errno = 0;
        const size_t written = std::fwrite(bytes, 4, n, wav.file);
        wav.frames += written;
        if (written != n) {
            fail(wav);
            return false;
        }
        done += n;
    }
    return true;
}

bool wavClose(WavFile& wav) {
    if (wav.file == nullptr) return wav.error == 0;
    errno = 0;
    if (std::fflush(wav.file) != 0) fail(wav);
    // The header claims the frames that are in the file, whole ones only.
    uint8_t header[44];
    wavHeader(header, wav.rate, wav.frames);
    errno = 0;
    if (std::fseek(wav.file, 0, SEEK_SET) != 0 || std::fwrite(header, 1, sizeof header, wav.file) != sizeof header)
        fail(wav);
    errno = 0;
    if (std::fclose(wav.file) != 0) fail(wav);
    wav.file = nullptr;
    return wav.error == 0;
}
