#include "record/wavfile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/clock.h"
#include "platform/system.h"

namespace {

void put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    put16(p, v);
    put16(p + 2, v >> 16);
}

void noteError(WavWriter& wav) {
    if (wav.error == 0) wav.error = errno != 0 ? errno : EIO;
}

}  // namespace

void wavHeader(uint8_t header[kWavHeaderBytes], uint64_t frames) {
    auto data = static_cast<uint32_t>(std::min(frames, kWavMaxFrames) * 4);
    std::memcpy(header, "RIFF", 4);
    put32(header + 4, 36 + data);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    put32(header + 16, 16);  // the format record's size
    put16(header + 20, 1);   // PCM
    put16(header + 22, 2);   // channels
    put32(header + 24, kOutputRate);
    put32(header + 28, kOutputRate * 4);  // bytes per second
    put16(header + 32, 4);                // bytes per frame
    put16(header + 34, 16);               // bits per sample
    std::memcpy(header + 36, "data", 4);
    put32(header + 40, data);
}

bool wavBegin(WavWriter& wav, std::FILE* file) {
    wav.file = file;
    wav.frames = 0;
    wav.error = 0;
    uint8_t header[kWavHeaderBytes];
    wavHeader(header, 0);
    if (wav.streamed) {
        put32(header + 4, kWavUnknownSize);
        put32(header + 40, kWavUnknownSize);
    }
    errno = 0;
    if (std::fwrite(header, 1, sizeof header, file) != sizeof header) noteError(wav);
    return wav.error == 0;
}

uint32_t wavAppend(WavWriter& wav, const int16_t* stereo, uint32_t count) {
    if (wav.file == nullptr || wav.error != 0) return 0;
    if (wav.frames + count > wav.maxFrames)
        count = static_cast<uint32_t>(wav.maxFrames > wav.frames ? wav.maxFrames - wav.frames : 0);
    constexpr uint32_t kChunk = 1024;
    uint8_t bytes[4 * kChunk];
    uint32_t done = 0;
    while (done < count) {
        uint32_t n = std::min(count - done, kChunk);
        for (uint32_t i = 0; i < 2 * n; ++i) put16(bytes + 2 * i, static_cast<uint16_t>(stereo[2 * done + i]));
        errno = 0;
        size_t put = std::fwrite(bytes, 4, n, wav.file);
        done += static_cast<uint32_t>(put);
        wav.frames += put;
        if (put != n) {
            noteError(wav);
            break;
        }
    }
    return done;
}

bool wavFull(const WavWriter& wav) { return wav.frames >= wav.maxFrames; }

bool wavEnd(WavWriter& wav) {
    if (wav.file == nullptr) return false;
    errno = 0;
    if (std::fflush(wav.file) != 0) noteError(wav);
    if (wav.streamed) return wav.error == 0;
    // After a failed write the header counts what reached the file. It is
    // rewritten past the stream's buffer, which may still hold what did not.
    uint64_t frames = wav.frames;
    struct stat st {};
    int fd = fileno(wav.file);
    if (wav.error != 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        frames = std::min<uint64_t>(frames, st.st_size > kWavHeaderBytes ? (st.st_size - kWavHeaderBytes) / 4 : 0);
    uint8_t header[kWavHeaderBytes];
    wavHeader(header, frames);
    if (!writeAt(fd, header, sizeof header, 0)) noteError(wav);
    return wav.error == 0;
}
