#include "sound/mixer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"

namespace {

// The sum of all voices is shifted down by this much before the limiter: a
// single full-volume voice panned to one side peaks at a quarter of full
// scale, so a dozen loud channels still mix cleanly.
constexpr int kMixShift = 13;
// The limiter leaves everything below the knee untouched and bends the rest
// smoothly towards full scale.
constexpr int32_t kLimiterKnee = 24576;
constexpr int kLimiterTableSize = 1 << 16;
constexpr int kLimiterTableShift = 2;
constexpr uint32_t kBlockFrames = 1024;
// A voice adds at most 32768 x kGainFull = 2^26 to a frame (in magnitude;
// less on the positive side), so the sums of 32 voices always fit the 32-bit
// accumulator. With more voices sounding (a fading note on its shadow voice
// besides every channel's voice), each 32 are carried into a 64-bit total.
constexpr int kVoicesPerPass = 32;
static_assert(int64_t{kVoicesPerPass} * 32768 * kGainFull <= int64_t{1} << 31);

struct MixerVoice {
    uint16_t handle;  // 0: idle
    uint64_t position;  // 32.32 frames
    uint64_t step;      // 32.32 frames per output frame
    int32_t gainLeft;   // 16.16
    int32_t gainRight;
    int32_t targetLeft;  // whole gains
    int32_t targetRight;
    int32_t rampLeft;  // 16.16 per frame
    int32_t rampRight;
    uint32_t rampFrames;  // frames of ramp still to go
    bool stopAfterRamp;
};

MixerSample mixerSamples[kMaxSampleHandles + 1];
uint32_t registeredSamples = 0;
// Voice c plays channel c; voice kMixerChannels + c is the shadow on which
// the channel's previous note fades out.
MixerVoice voices[2 * kMixerChannels];
int32_t accumulator[2 * kBlockFrames];
int64_t wideAccumulator[2 * kBlockFrames];
int16_t limiterTable[kLimiterTableSize];
bool limiterReady = false;

void buildLimiter() {
    double room = 32767.0 - kLimiterKnee;
    for (int i = 0; i < kLimiterTableSize; ++i) {
        double excess = static_cast<double>(i << kLimiterTableShift);
        limiterTable[i] = static_cast<int16_t>(kLimiterKnee + room * std::tanh(excess / room) + 0.5);
    }
    limiterReady = true;
}

int16_t limit(int32_t v) {
    if (v >= -kLimiterKnee && v <= kLimiterKnee) return static_cast<int16_t>(v);
    int32_t excess = (v < 0 ? -v : v) - kLimiterKnee;
    int32_t index = excess >> kLimiterTableShift;
    int16_t out = index < kLimiterTableSize ? limiterTable[index] : 32767;
    return static_cast<int16_t>(v < 0 ? -out : out);
}

void startRamp(MixerVoice& v, uint32_t frames) {
    v.rampFrames = frames;
    v.rampLeft = ((v.targetLeft << 16) - v.gainLeft) / static_cast<int32_t>(frames);
    v.rampRight = ((v.targetRight << 16) - v.gainRight) / static_cast<int32_t>(frames);
}

void fadeOut(MixerVoice& v) {
    v.targetLeft = v.targetRight = 0;
    startRamp(v, kFadeFrames);
    v.stopAfterRamp = true;
}

// Brings a position at or past the end of the played range back into the
// loop; returns false when a one-shot sample has ended.
bool wrapPosition(MixerVoice& v, const MixerSample& s) {
    uint64_t end = static_cast<uint64_t>(s.looped ? s.loopEnd : s.length) << 32;
    if (v.position < end) return true;
    if (!s.looped) return false;
    uint64_t loopLength = static_cast<uint64_t>(s.loopEnd - s.loopStart) << 32;
    v.position = (static_cast<uint64_t>(s.loopStart) << 32) + (v.position - end) % loopLength;
    return true;
}

// Mixes the voice into `out`, or, unheard, only moves it on: every loop below
// changes the voice's state by n equal steps (the position by n x step, each
// gain by n x its ramp, with the same wrap-around as n additions), so an
// unheard stretch leaves the voice exactly as mixing it would have left it.
template <bool kHeard>
void mixVoice(MixerVoice& v, int32_t* out, uint32_t frames) {
    const MixerSample& s = mixerSamples[v.handle];
    const uint8_t* d = s.data;
    uint32_t end = s.looped ? s.loopEnd : s.length;
    uint64_t lastWhole = static_cast<uint64_t>(end - 1) << 32;
    while (frames > 0) {
        if (!wrapPosition(v, s)) {
            v.handle = 0;
            return;
        }
        uint32_t n = frames;
        bool boundary = v.position >= lastWhole;  // the next frame lies beyond the end
        if (boundary) {
            n = 1;
        } else if (v.step > 0) {
            uint64_t until = (lastWhole - v.position + v.step - 1) / v.step;
            if (until < n) n = static_cast<uint32_t>(until);
        }
        if (v.rampFrames > 0 && v.rampFrames < n) n = v.rampFrames;

        if (!kHeard) {
            // The branches below, without the samples.
            v.position += static_cast<uint64_t>(n) * v.step;
            if (v.rampFrames > 0 && !boundary) {
                v.gainLeft = static_cast<int32_t>(static_cast<uint32_t>(v.gainLeft) +
                                                  n * static_cast<uint32_t>(v.rampLeft));
                v.gainRight = static_cast<int32_t>(static_cast<uint32_t>(v.gainRight) +
                                                   n * static_cast<uint32_t>(v.rampRight));
            }
        } else if (boundary) {
            uint32_t i = static_cast<uint32_t>(v.position >> 32);
            int s0 = d[i] - 128;
            int s1 = (s.looped ? d[s.loopStart] : d[i]) - 128;
            int f = static_cast<int>((v.position >> 24) & 0xFF);
            int sample = s0 * 256 + (s1 - s0) * f;
            out[0] += sample * (v.gainLeft >> 16);
            out[1] += sample * (v.gainRight >> 16);
            v.position += v.step;
        } else if (v.rampFrames > 0) {
            uint64_t pos = v.position, step = v.step;
            int32_t gl = v.gainLeft, gr = v.gainRight;
            for (uint32_t k = 0; k < n; ++k) {
                uint32_t i = static_cast<uint32_t>(pos >> 32);
                int s0 = d[i] - 128;
                int s1 = d[i + 1] - 128;
                int sample = s0 * 256 + (s1 - s0) * static_cast<int>((pos >> 24) & 0xFF);
                out[2 * k] += sample * (gl >> 16);
                out[2 * k + 1] += sample * (gr >> 16);
                gl += v.rampLeft;
                gr += v.rampRight;
                pos += step;
            }
            v.position = pos;
            v.gainLeft = gl;
            v.gainRight = gr;
        } else {
            uint64_t pos = v.position, step = v.step;
            int32_t gl = v.gainLeft >> 16, gr = v.gainRight >> 16;
            int32_t* o = out;
            for (uint32_t k = 0; k < n; ++k) {
                uint32_t i = static_cast<uint32_t>(pos >> 32);
                int s0 = d[i];
                int sample = (s0 - 128) * 256 + (d[i + 1] - s0) * static_cast<int>((pos >> 24) & 0xFF);
                o[0] += sample * gl;
                o[1] += sample * gr;
                o += 2;
                pos += step;
            }
            v.position = pos;
        }
        if (v.rampFrames > 0) {
            if (!boundary) {
                v.rampFrames -= n;
            } else {
                v.gainLeft += v.rampLeft;
                v.gainRight += v.rampRight;
                --v.rampFrames;
            }
            if (v.rampFrames == 0) {
                v.gainLeft = v.targetLeft << 16;
                v.gainRight = v.targetRight << 16;
                if (v.stopAfterRamp) {
                    v.handle = 0;
                    return;
                }
            }
        }
        if (kHeard) out += 2 * n;
        frames -= n;
    }
}

bool outputUnheard = false;

}  // namespace

uint16_t mixerAddSample(const uint8_t* data, uint32_t length, uint32_t loopStart, uint32_t loopEnd, bool looped,
                        uint8_t volume, bool copy) {
    for (uint16_t h = 1; h <= kMaxSampleHandles; ++h) {
        MixerSample& s = mixerSamples[h];
        if (s.data != nullptr) continue;
        s.copy = nullptr;
        if (copy && length > 0) {
            s.copy = static_cast<uint8_t*>(std::malloc(length));
            if (s.copy == nullptr) return 0;
            std::memcpy(s.copy, data, length);
        }
        // A sample with no bytes still takes a handle; it plays as silence.
        static const uint8_t kSilence[1] = {128};
        s.data = length == 0 ? kSilence : (s.copy ? s.copy : data);
        s.length = length;
        if (loopEnd > length) loopEnd = length;
        s.looped = looped && loopStart < loopEnd;
        s.loopStart = s.looped ? loopStart : 0;
        s.loopEnd = s.looped ? loopEnd : 0;
        s.volume = volume;
        ++registeredSamples;
        return h;
    }
    return 0;
}

bool mixerRemoveSample(uint16_t handle) {
    if (handle == 0 || handle > kMaxSampleHandles || mixerSamples[handle].data == nullptr) return false;
    for (MixerVoice& v : voices)
        if (v.handle == handle) v.handle = 0;
    std::free(mixerSamples[handle].copy);
    mixerSamples[handle] = MixerSample{};
    --registeredSamples;
    return true;
}

const MixerSample* mixerSample(uint16_t handle) {
    if (handle == 0 || handle > kMaxSampleHandles || mixerSamples[handle].data == nullptr) return nullptr;
    return &mixerSamples[handle];
}

uint32_t mixerSampleCount() { return registeredSamples; }

void mixerStartVoice(int channel, uint16_t handle, uint32_t offset) {
    if (channel < 0 || channel >= kMixerChannels) return;
    MixerVoice& v = voices[channel];
    MixerVoice& shadow = voices[kMixerChannels + channel];
    if (v.handle != 0) {
        shadow = v;
        fadeOut(shadow);
    }
    v = MixerVoice{};
    const MixerSample* s = mixerSample(handle);
    if (s == nullptr || s->length == 0) return;
    v.handle = handle;
    v.position = static_cast<uint64_t>(offset) << 32;
    if (!wrapPosition(v, *s)) v.handle = 0;
}

void mixerStopVoice(int channel) {
    if (channel < 0 || channel >= kMixerChannels) return;
    MixerVoice& v = voices[channel];
    if (v.handle == 0) return;
    MixerVoice& shadow = voices[kMixerChannels + channel];
    shadow = v;
    fadeOut(shadow);
    v.handle = 0;
}

void mixerSetVoice(int channel, uint64_t rateFixed16, int32_t leftGain, int32_t rightGain) {
    if (channel < 0 || channel >= kMixerChannels) return;
    MixerVoice& v = voices[channel];
    if (v.handle == 0) return;
    v.step = (rateFixed16 << 16) / kOutputRate;
    leftGain = std::clamp(leftGain, 0, kGainFull);
    rightGain = std::clamp(rightGain, 0, kGainFull);
    if (leftGain != v.targetLeft || rightGain != v.targetRight) {
        v.targetLeft = leftGain;
        v.targetRight = rightGain;
        startRamp(v, kRampFrames);
    }
}

bool mixerVoiceActive(int channel) {
    return channel >= 0 && channel < kMixerChannels && voices[channel].handle != 0;
}

uint32_t mixerVoicePosition(int channel) {
    if (!mixerVoiceActive(channel)) return 0;
    return static_cast<uint32_t>(voices[channel].position >> 32);
}

void mixerStopAll() {
    for (MixerVoice& v : voices) v = MixerVoice{};
}

void mixerSetUnheard(bool unheard) { outputUnheard = unheard; }

void mixerRender(int16_t* out, uint32_t frames) {
    if (outputUnheard) {
        for (MixerVoice& v : voices)
            if (v.handle != 0) mixVoice<false>(v, nullptr, frames);
        std::memset(out, 0, sizeof(int16_t) * 2 * frames);
        return;
    }
    if (!limiterReady) buildLimiter();
    while (frames > 0) {
        uint32_t n = std::min(frames, kBlockFrames);
        std::memset(accumulator, 0, sizeof(int32_t) * 2 * n);
        int inPass = 0;
        bool wide = false;
        for (MixerVoice& v : voices) {
            if (v.handle == 0) continue;
            if (inPass == kVoicesPerPass) {
                if (!wide) std::memset(wideAccumulator, 0, sizeof(int64_t) * 2 * n);
                for (uint32_t i = 0; i < 2 * n; ++i) wideAccumulator[i] += accumulator[i];
                std::memset(accumulator, 0, sizeof(int32_t) * 2 * n);
                inPass = 0;
                wide = true;
            }
            mixVoice<true>(v, accumulator, n);
            ++inPass;
        }
        if (wide) {
            // 64 voices shifted down stay well inside 32 bits; the limiter
            // saturates what lies beyond its table.
            for (uint32_t i = 0; i < 2 * n; ++i)
                out[i] = limit(static_cast<int32_t>((wideAccumulator[i] + accumulator[i]) >> kMixShift));
        } else {
            for (uint32_t i = 0; i < 2 * n; ++i) out[i] = limit(accumulator[i] >> kMixShift);
        }
        out += 2 * n;
        frames -= n;
    }
}
