// The sound of the show as a WAV file: every block the sound library mixes
// on the virtual clock, as it is mixed.
#include <cstring>

#include "platform/clock.h"
#include "record/recorders.h"
#include "record/wavfile.h"
#include "sound/sound.h"

namespace {

struct WavRecord : FrameSink {
    WavFile wav;
    bool failed = false;

    // The first write that fails ends the recording; the file keeps what was
    // written before it.
    static void tap(void* context, const int16_t* stereo, uint32_t frames) {
        auto* self = static_cast<WavRecord*>(context);
        if (self->failed) return;
        if (!wavWrite(self->wav, stereo, frames)) {
            self->failed = true;
            recordingFailed(self->wav.path, std::strerror(self->wav.error));
        }
    }

    void present(uint32_t, const uint8_t*, const uint8_t*) override {}

    bool finish() override {
        removeAudioTap(this);
        const bool ok = wavClose(wav);
        if (failed) return false;
        if (!ok) reportRecordingError(wav.path, std::strerror(wav.error));
        return ok;
    }

    ~WavRecord() override {
        removeAudioTap(this);
        if (wav.file) wavClose(wav);
    }
};

}  // namespace

std::unique_ptr<FrameSink> openWavRecord(const std::string& path) {
    auto sink = std::make_unique<WavRecord>();
    if (!wavOpen(sink->wav, path, kOutputRate)) {
        reportRecordingError(path, std::strerror(sink->wav.error));
        return nullptr;
    }
    addAudioTap(WavRecord::tap, sink.get());
    return sink;
}
