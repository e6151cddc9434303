#include "record/wavfile.h"

#include <sys/stat.h>
#include <unistd.h>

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
    wav.file = std::fopen(path.c_str(), "wbe");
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
    // The stream is closed first (whatever it could not write is dropped), and
    // the header is then written through a descriptor of its own, so that a
    // failed write cannot keep the header from being completed.
    const int fd = dup(fileno(wav.file));
    errno = 0;
    if (std::fclose(wav.file) != 0) fail(wav);
    wav.file = nullptr;
    if (fd < 0) {
        fail(wav);
        return false;
    }
    // The header claims the whole frames that are in the file, and the file
    // ends with the last of them.
    uint64_t frames = wav.frames;
    struct stat info;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        const auto size = static_cast<uint64_t>(info.st_size);
        frames = std::min(frames, size > 44 ? (size - 44) / 4 : 0);
        if (size > 44 + frames * 4 && ftruncate(fd, static_cast<off_t>(44 + frames * 4)) != 0) fail(wav);
    }
    uint8_t header[44];
    wavHeader(header, wav.rate, frames);
    errno = 0;
    if (pwrite(fd, header, sizeof header, 0) != static_cast<ssize_t>(sizeof header)) fail(wav);
    errno = 0;
    if (close(fd) != 0) fail(wav);
    return wav.error == 0;
}
