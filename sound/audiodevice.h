#pragma once
// The sound library's output devices. A device is one table of functions; a
// host adds its own with sndAddDevice. sndDetectDevice takes the recorder
// device on the virtual clock; live, the first added device that opens
// (none with --mute), else the silent device.
#include <cstdint>

#include "platform/clock.h"

struct AudioDevice {
    const char* name;
    // Opens the device; false when there is none (nothing is left open).
    bool (*open)();
    // Starts playback. A device that pulls its mix calls sndPullMix for
    // every buffer it needs from then on.
    void (*start)();
    // The playback position in frames since start: the clock follows it.
    // nullptr for a device that does not play (the clock runs on its own).
    SampleTime (*position)();
    // Stops playback and releases the device; no pull runs after it returns.
    void (*close)();
    // True when the device mixes in its own pull; false when the library
    // mixes up to the clock whenever time is read or moves.
    bool pullsMix;
    // True when a pulling device pulls on the show's own thread, between the
    // show's waits (a browser page's): the library never waits for one of
    // its pulls, and the song's end ramp goes into whichever pull comes next.
    bool pullsOnShowThread;
};

// Devices a host adds are tried in the order they were added.
void sndAddDevice(const AudioDevice* device);
// Mixes the next `frames` stereo frames into out; for a pulling device,
// from its own thread.
void sndPullMix(int16_t* out, uint32_t frames);
// For a device that does not pull: mixes up to clock time `now`.
void sndMixUpTo(SampleTime now);

// The device sndDetectDevice chose, or nullptr before.
const AudioDevice* sndCurrentDevice();

// Plays nothing; the song still runs, mixed as the clock moves on.
extern const AudioDevice silentAudioDevice;
// On the virtual clock: mixes exactly as much as virtual time advances and
// hands every block to the audio taps.
extern const AudioDevice recorderAudioDevice;
