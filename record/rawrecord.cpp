// The raw frame record: a 16-byte header, then every presentation with its
// inputs, its colour table and its frame, little-endian.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/endian.h"
#include "record/outputfile.h"
#include "record/recorders.h"

namespace {

inline constexpr size_t kHeaderSize = 16;
// 16 bytes of inputs, the 768-byte colour table and 320 x 200 pixels of one byte: 64784 bytes. The
// fixed size lets keepWholeRecords find the last record boundary by division.
inline constexpr size_t kRecordSize = 16 + 768 + 64000;

// Fills one reused buffer for each presentation and writes it through stdio. After the first
// failed write, present ignores further frames, and finish trims the file to whole records.
struct RawRecord : FrameSink {
    std::string path;
    std::FILE* file = nullptr;
    bool failed = false;
    std::vector<uint8_t> record = std::vector<uint8_t>(kRecordSize);
    uint64_t records = 0;

    void present(uint32_t index, const uint8_t* pixels, const uint8_t* colours) override {
        if (failed) return;
        const FrameInputs& frame = frameInputs();
        uint8_t* r = record.data();
        writeDword(r, index);
        r[4] = frame.kind;
        r[5] = frame.scene;
        r[6] = frame.frameCounter;
        r[7] = frame.noiseIndex;
        // The cast keeps the bits of a negative position: -1 is stored as FF FF.
        writeWord(r + 8, static_cast<uint16_t>(frame.songPos));
        writeWord(r + 10, static_cast<uint16_t>(frame.songRow));
        writeWord(r + 12, frame.sceneTime);
        writeWord(r + 14, frame.retraceTicks);
        std::memcpy(r + 16, colours, 768);
        std::memcpy(r + 784, pixels, 64000);
        // Cleared so that an older error is not reported as the cause; a short write that sets no
        // errno is reported as EIO.
        errno = 0;
        if (std::fwrite(r, 1, kRecordSize, file) != kRecordSize) {
            failed = true;
            recordingFailed(path, std::strerror(errno != 0 ? errno : EIO));
            return;
        }
        ++records;
    }

    // Counts records stdio has accepted, which may still be in its buffer, so this can run ahead
    // of the file.
    uint64_t bytesWritten() const override { return kHeaderSize + records * kRecordSize; }

    // After a failed write the file keeps the whole records that reached it.
    static void keepWholeRecords(int fd) {
        struct stat info;
        if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return;
        const auto size = static_cast<uint64_t>(info.st_size);
        if (size <= kHeaderSize) return;
        // Rounds down to a record boundary: 200000 bytes hold the header and 3 whole records, so
        // the file is cut to 194368.
        const uint64_t whole = kHeaderSize + (size - kHeaderSize) / kRecordSize * kRecordSize;
        if (whole != size && ftruncate(fd, static_cast<off_t>(whole)) != 0) return;
    }

    bool finish() override {
        errno = 0;
        bool ok = std::fflush(file) == 0 && !std::ferror(file);
        int error = errno != 0 ? errno : EIO;
        // fclose closes the stream's own descriptor and may still write buffered bytes, so the
        // trimming waits until after it and needs a duplicate.
        const int fd = failed || !ok ? dup(fileno(file)) : -1;
        errno = 0;
        if (std::fclose(file) != 0 && ok) {
            ok = false;
            error = errno != 0 ? errno : EIO;
        }
        file = nullptr;
        if (fd >= 0) {
            keepWholeRecords(fd);
            close(fd);
        }
        // recordingFailed has already reported this failure, so it is not reported twice.
        if (failed) return false;
        if (!ok) reportRecordingError(path, std::strerror(error));
        return ok;
    }

    // Closes the stream when finish was never reached, as when the header cannot be written;
    // finish clears the pointer, which prevents a second close.
    ~RawRecord() override {
        if (file) std::fclose(file);
    }
};

}  // namespace

std::unique_ptr<FrameSink> openRawRecord(const std::string& path, bool brightened) {
    auto sink = std::make_unique<RawRecord>();
    sink->path = path;
    OutputFile output;
    sink->file = openOutputStream(path, "wb", output);
    if (!sink->file) return nullptr;
    // Has to come before the first write to the stream. The 1 MiB buffer holds about 16 records.
    std::setvbuf(sink->file, nullptr, _IOFBF, 1 << 20);
    uint8_t header[kHeaderSize] = {'H', 'V', 'R', 'A', 'W', '0', '0', '1'};
    writeDword(header + 8, brightened ? 1u : 0u);
    writeDword(header + 12, 0);
    errno = 0;
    if (std::fwrite(header, 1, sizeof header, sink->file) != sizeof header) {
        reportRecordingError(path, std::strerror(errno != 0 ? errno : EIO));
        return nullptr;
    }
    return sink;
}
