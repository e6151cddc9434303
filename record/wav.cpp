// The sound of the show as a WAV file: every block the sound library mixes
// on the virtual clock, as it is mixed, from the first presented frame on
// (a part's recording opens just before its first frame is drawn).
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "record/outputfile.h"
#include "record/recorders.h"
#include "record/wavfile.h"
#include "sound/sound.h"

namespace {

struct WavRecord : FrameSink {
    std::string path;
    std::FILE* file = nullptr;
    WavWriter wav;
    bool failed = false;
    bool started = false;  // a frame was presented

    // The first write that fails ends the recording; the file keeps what was
    // written before it.
    static void tap(void* context, const int16_t* stereo, uint32_t frames) {
        auto* self = static_cast<WavRecord*>(context);
        if (self->failed || !self->started) return;
        if (wavAppend(self->wav, stereo, frames) != frames && self->wav.error != 0) {
            self->failed = true;
            recordingFailed(self->path, std::strerror(self->wav.error));
        }
    }

    void present(uint32_t, const uint8_t*, const uint8_t*) override { started = true; }

    uint64_t bytesWritten() const override { return kWavHeaderBytes + wav.frames * 4; }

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
        if (failed) return false;
        if (!ok) reportRecordingError(path, std::strerror(error));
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
    OutputFile output;
    sink->file = openOutputStream(path, "wb", output);
    if (!sink->file) return nullptr;
    // Into a pipe or a FIFO the sound streams, its length unknown.
    sink->wav.streamed = !output.regular;
    if (!wavBegin(sink->wav, sink->file)) {
        reportRecordingError(path, std::strerror(sink->wav.error));
        return nullptr;
    }
    addAudioTap(WavRecord::tap, sink.get());
    return sink;
}
