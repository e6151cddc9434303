// The raw frame record: a 16-byte header, then every presentation with its
// inputs, its colour table and its frame, little-endian.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/endian.h"
#include "record/recorders.h"

namespace {

inline constexpr size_t kRecordSize = 16 + 768 + 64000;

struct RawRecord : FrameSink {
    std::string path;
    std::FILE* file = nullptr;
    std::vector<uint8_t> record = std::vector<uint8_t>(kRecordSize);

    void present(uint32_t index, const uint8_t* pixels, const uint8_t* colours) override {
        const FrameInputs& frame = frameInputs();
        uint8_t* r = record.data();
        writeDword(r, index);
        r[4] = frame.kind;
        r[5] = frame.scene;
        r[6] = frame.frameCounter;
        r[7] = frame.noiseIndex;
        writeWord(r + 8, static_cast<uint16_t>(frame.songPos));
        writeWord(r + 10, static_cast<uint16_t>(frame.songRow));
        writeWord(r + 12, frame.sceneTime);
        writeWord(r + 14, frame.retraceTicks);
        std::memcpy(r + 16, colours, 768);
        std::memcpy(r + 784, pixels, 64000);
        if (std::fwrite(r, 1, kRecordSize, file) != kRecordSize) recordingFailed(path, std::strerror(errno));
    }

    bool finish() override {
        bool ok = std::fflush(file) == 0 && !std::ferror(file);
        int error = errno;
        ok = std::fclose(file) == 0 && ok;
        file = nullptr;
        if (!ok) std::fprintf(stderr, "holvandrik: cannot write %s: %s\n", path.c_str(), std::strerror(error));
        return ok;
    }

    ~RawRecord() override {
        if (file) std::fclose(file);
    }
};

}  // namespace

std::unique_ptr<FrameSink> openRawRecord(const std::string& path, bool brightened) {
    auto sink = std::make_unique<RawRecord>();
    sink->path = path;
    sink->file = std::fopen(path.c_str(), "wb");
    if (!sink->file) {
        std::fprintf(stderr, "holvandrik: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
        return nullptr;
    }
    std::setvbuf(sink->file, nullptr, _IOFBF, 1 << 20);
    uint8_t header[16] = {'H', 'V', 'R', 'A', 'W', '0', '0', '1'};
    writeDword(header + 8, brightened ? 1u : 0u);
    writeDword(header + 12, 0);
    if (std::fwrite(header, 1, sizeof header, sink->file) != sizeof header) {
        std::fprintf(stderr, "holvandrik: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
        return nullptr;
    }
    return sink;
}
