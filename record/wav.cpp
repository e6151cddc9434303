// The sound of the show as a WAV file: every block the sound library mixes
// on the virtual clock, as it is mixed.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "record/recorders.h"
#include "record/wavfile.h"
#include "sound/sound.h"

namespace {

struct WavRecord : FrameSink {
    std::string path;
    std::FILE* file = nullptr;
    WavWriter wav;

    static void tap(void* context, const int16_t* stereo, uint32_t frames) {
        auto* self = static_cast<WavRecord*>(context);
        if (wavAppend(self->wav, stereo, frames) != frames && self->wav.error != 0)
            recordingFailed(self->path, std::strerror(self->wav.error));
    }

    void present(uint32_t, const uint8_t*, const uint8_t*) override {}

    bool finish() override {
        removeAudioTap(this);
        bool ok = wavEnd(wav);
        int error = wav.error;
        errno = 0;
        if (std::fclose(file) != 0 && ok) {
            ok = false;
            error = errno;
        }
        file = nullptr;
        if (!ok) std::fprintf(stderr, "holvandrik: cannot write %s: %s\n", path.c_str(), std::strerror(error));
        return ok;
    }

    ~WavRecord() override {
        removeAudioTap(this);
        if (file) std::fclose(file);
    }
};

}  // namespace

std::unique_ptr<FrameSink> openWavRecord(const std::string& path) {
    auto sink = std::make_unique<WavRecord>();
    sink->path = path;
    sink->file = std::fopen(path.c_str(), "wb");
    if (!sink->file || !wavBegin(sink->wav, sink->file)) {
        std::fprintf(stderr, "holvandrik: cannot write %s: %s\n", path.c_str(),
                     std::strerror(sink->file ? sink->wav.error : errno));
        return nullptr;
    }
    addAudioTap(WavRecord::tap, sink.get());
    return sink;
}
