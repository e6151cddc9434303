#pragma once
// Adds the SDL audio device to the sound library's devices.
void addSdlAudioDevice();
