#pragma once
// The SDL audio device: the live sound, at --volume's level.
#include <cstdint>

// Adds the SDL audio device to the sound library's devices.
void addSdlAudioDevice();
// Stops the device's pulls (the sound stands) and starts them again.
void pauseSdlAudio(bool paused);
// Scales interleaved samples to percent (0..100) of their level, rounding
// toward zero; 100 leaves them as they are.
void scaleVolume(int16_t* samples, uint32_t count, int percent);
