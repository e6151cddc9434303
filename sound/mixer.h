#pragma once
// The software mixer behind our output devices: registered 8-bit unsigned
// samples (silence at 128), one voice per song channel, linear interpolation,
// short volume ramps on every gain change, note start and note stop (a
// stopped or replaced voice fades out on a shadow voice), and a soft limiter
// on the 16-bit stereo output. The mixer keeps no lock: its user serialises
// the calls (the sound library holds its mixer lock around them).
#include <cstdint>

inline constexpr int kMixerChannels = 32;
inline constexpr uint16_t kMaxSampleHandles = 255;  // handles 1..255, 0 = none
// A gain of kGainFull on one side plays a sample at full scale on that side
// before the mixer's headroom.
inline constexpr int32_t kGainFull = 2048;
inline constexpr uint32_t kRampFrames = 32;  // volume changes and note starts
inline constexpr uint32_t kFadeFrames = 64;  // stopped and replaced notes

struct MixerSample {
    const uint8_t* data;  // nullptr: the handle is free
    uint8_t* copy;        // owned copy, when registered with copying
    uint32_t length;
    uint32_t loopStart;
    uint32_t loopEnd;
    bool looped;
    uint8_t volume;
};

// Registers a sample; returns its handle, or 0 when every handle is taken.
uint16_t mixerAddSample(const uint8_t* data, uint32_t length, uint32_t loopStart, uint32_t loopEnd, bool looped,
                        uint8_t volume, bool copy);
// Stops every voice that plays the sample (at once: its bytes may go away)
// and frees the handle. Returns false for a handle that is not registered.
bool mixerRemoveSample(uint16_t handle);
// The registered sample, or nullptr.
const MixerSample* mixerSample(uint16_t handle);
uint32_t mixerSampleCount();

// Voices. `offset` is a frame index into the sample; an offset past the end
// of a one-shot sample starts nothing, past the loop end of a looped sample it
// wraps into the loop. A voice starts silent and ramps to its gains.
void mixerStartVoice(int channel, uint16_t handle, uint32_t offset);
void mixerStopVoice(int channel);
// Playback rate in Hz (as 16.16 fixed point) and the left and right gains
// (0..kGainFull); gain changes ramp over kRampFrames.
void mixerSetVoice(int channel, uint64_t rateFixed16, int32_t leftGain, int32_t rightGain);
bool mixerVoiceActive(int channel);
uint32_t mixerVoicePosition(int channel);  // frame index, for tests
void mixerStopAll();                       // silences everything at once

// Mixes `frames` stereo frames of all voices into `out` (interleaved 16-bit).
void mixerRender(int16_t* out, uint32_t frames);
// While nobody hears the output (no device plays it, no recorder takes it),
// mixerRender moves every voice on exactly as mixing would, without mixing,
// and writes silence.
void mixerSetUnheard(bool unheard);
