#include "sound/mixer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"
#include "platform/cpu.h"

#ifdef HOLVANDRIK_X86
#include <immintrin.h>
#endif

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

#ifdef HOLVANDRIK_X86

// The steady loop below (no ramp, no loop end) 8 frames at a time: the same
// integer arithmetic on 32-bit lanes, the two points of each frame read from
// one gathered word. Only frames whose word lies inside the sample's bytes
// are taken (the index at most length - 4); the plain loop does the rest.
// Returns the frames mixed (a multiple of 8) and moves `pos` past them.
__attribute__((target("avx2"))) uint32_t mixSteadyAvx2(const uint8_t* d, uint32_t length, uint64_t& pos,
                                                       uint64_t step, int32_t gainLeft, int32_t gainRight,
                                                       int32_t* out, uint32_t frames) {
    if (length < 4) return 0;
    const uint64_t limit = static_cast<uint64_t>(length - 3) << 32;
    if (pos >= limit) return 0;
    uint64_t inside = frames;
    if (step > 0) inside = std::min<uint64_t>(frames, (limit - pos + step - 1) / step);
    const uint32_t blocks = static_cast<uint32_t>(inside / 8);
    if (blocks == 0) return 0;

    __m256i early = _mm256_add_epi64(_mm256_set1_epi64x(static_cast<long long>(pos)),
                                     _mm256_setr_epi64x(0, static_cast<long long>(step),
                                                        static_cast<long long>(2 * step),
                                                        static_cast<long long>(3 * step)));
    __m256i late = _mm256_add_epi64(early, _mm256_set1_epi64x(static_cast<long long>(4 * step)));
    const __m256i advance = _mm256_set1_epi64x(static_cast<long long>(8 * step));
    const __m256i wholes = _mm256_setr_epi32(1, 3, 5, 7, 1, 3, 5, 7);
    const __m256i fractions = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
    const __m256i byteMask = _mm256_set1_epi32(255);
    const __m256i silence = _mm256_set1_epi32(128);
    const __m256i left = _mm256_set1_epi32(gainLeft);
    const __m256i right = _mm256_set1_epi32(gainRight);
    for (uint32_t b = 0; b < blocks; ++b) {
        const __m256i index = _mm256_permute2x128_si256(_mm256_permutevar8x32_epi32(early, wholes),
                                                        _mm256_permutevar8x32_epi32(late, wholes), 0x20);
        const __m256i low = _mm256_permute2x128_si256(_mm256_permutevar8x32_epi32(early, fractions),
                                                      _mm256_permutevar8x32_epi32(late, fractions), 0x20);
        const __m256i fraction = _mm256_srli_epi32(low, 24);
        const __m256i points = _mm256_i32gather_epi32(reinterpret_cast<const int*>(d), index, 1);
        const __m256i s0 = _mm256_and_si256(points, byteMask);
        const __m256i s1 = _mm256_and_si256(_mm256_srli_epi32(points, 8), byteMask);
        const __m256i sample = _mm256_add_epi32(_mm256_slli_epi32(_mm256_sub_epi32(s0, silence), 8),
                                                _mm256_mullo_epi32(_mm256_sub_epi32(s1, s0), fraction));
        const __m256i l = _mm256_mullo_epi32(sample, left);
        const __m256i r = _mm256_mullo_epi32(sample, right);
        const __m256i pairs0 = _mm256_unpacklo_epi32(l, r);  // frames 0, 1 | 4, 5
        const __m256i pairs1 = _mm256_unpackhi_epi32(l, r);  // frames 2, 3 | 6, 7
        __m256i* o = reinterpret_cast<__m256i*>(out + 16 * b);
        _mm256_storeu_si256(o,
                            _mm256_add_epi32(_mm256_loadu_si256(o), _mm256_permute2x128_si256(pairs0, pairs1, 0x20)));
        _mm256_storeu_si256(
            o + 1, _mm256_add_epi32(_mm256_loadu_si256(o + 1), _mm256_permute2x128_si256(pairs0, pairs1, 0x31)));
        early = _mm256_add_epi64(early, advance);
        late = _mm256_add_epi64(late, advance);
    }
    pos += static_cast<uint64_t>(blocks) * 8 * step;
    return blocks * 8;
}

// The limiter 16 values at a time: a block whose values all lie inside the
// knee is passed through as it is (packed with saturation, which then
// changes nothing); any other block goes through limit().
__attribute__((target("avx2"))) uint32_t limitAvx2(const int32_t* in, int16_t* out, uint32_t count) {
    const __m256i knee = _mm256_set1_epi32(kLimiterKnee);
    const __m256i belowKnee = _mm256_set1_epi32(-kLimiterKnee);
    uint32_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m256i a = _mm256_srai_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i)), kMixShift);
        const __m256i b =
            _mm256_srai_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i + 8)), kMixShift);
        const __m256i outside =
            _mm256_or_si256(_mm256_or_si256(_mm256_cmpgt_epi32(a, knee), _mm256_cmpgt_epi32(belowKnee, a)),
                            _mm256_or_si256(_mm256_cmpgt_epi32(b, knee), _mm256_cmpgt_epi32(belowKnee, b)));
        if (!_mm256_testz_si256(outside, outside)) {
            for (uint32_t k = i; k < i + 16; ++k) out[k] = limit(in[k] >> kMixShift);
            continue;
        }
        // packs works within 128-bit halves: a0 b0 a1 b1, put back in order.
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), packed);
    }
    return i;
}

#endif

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
            uint32_t k = 0;
#ifdef HOLVANDRIK_X86
            if (n >= 8 && cpuHasAvx2()) {
                k = mixSteadyAvx2(d, s.length, pos, step, gl, gr, o, n);
                o += 2 * k;
            }
#endif
            for (; k < n; ++k) {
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
            uint32_t i = 0;
#ifdef HOLVANDRIK_X86
            if (cpuHasAvx2()) i = limitAvx2(accumulator, out, 2 * n);
#endif
            for (; i < 2 * n; ++i) out[i] = limit(accumulator[i] >> kMixShift);
        }
        out += 2 * n;
        frames -= n;
    }
}
