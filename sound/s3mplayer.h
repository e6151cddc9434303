#pragma once
// The song player: plays a prepared song image (the layout of music/song.h,
// made playable by loadSong) the way Scream Tracker 3 plays S3M modules, and
// drives the mixer. One player exists; its user serialises the calls (the
// sound library holds its mixer lock around them).
//
// Timing: a tick lasts floor(44100 * 2.5 / tempo) output frames (882 at
// tempo 125); a row lasts `speed` ticks, times (1 + pattern delay).
#include <cstdint>

// Called as each row starts: the output frame (counted from playerStart) at
// which its first tick begins, its order position and its row.
using PlayerRowListener = void (*)(uint64_t frame, int order, int row);

// Starts the song at order `startOrder`, row 0. Returns false when the image
// lacks its references (it has not been through loadSong).
bool playerStart(uint8_t* songImage, int startOrder);
// Stops playing and silences the mixer.
void playerStop();
bool playerIsPlaying();
// True once the song has reached its end (order 255, the end of the order
// list, or - when it does not loop at the end - a row it has played before).
bool playerEnded();
// What happens at the end: loop (Scream Tracker 3 starts over at order 0;
// the default) or stop (for rendering a module once).
void playerSetLoopAtEnd(bool loop);
// Vibrato and tremolo sound on the first tick of their rows too, at the
// wave's position, as Scream Tracker 3 plays them (the default); off, that
// tick plays the bare note and volume.
void playerSetWavesOnFirstTick(bool on);
void playerSetRowListener(PlayerRowListener listener);
// The pattern table at `table` is about to be released: if it is the one
// being played, no pattern is read from now on (rows play empty).
void playerForgetPatternTable(const void* table);
// Runs the song and mixes `frames` stereo frames into `out`.
void playerRender(int16_t* out, uint32_t frames);
uint64_t playerFramesRendered();

// The frame length of a tick at `tempo`.
uint32_t playerTickFrames(int tempo);
// The Scream Tracker 3 period of a note byte (octave in the high nibble,
// semitone in the low) for a sample with the given C2 rate; 0 for no note.
int32_t playerNotePeriod(uint8_t note, uint32_t c2Rate);
// Playback rate in Hz as 16.16 fixed point for a period.
uint64_t playerPeriodRate(int32_t period);

// Test view of one channel.
struct PlayerChannelView {
    int volume;      // 0..64, before tremolo and tremor
    int32_t period;  // before vibrato and arpeggio (in Hz for modules saved by Impulse Tracker)
    int pan;         // 0..256
    int instrument;
};
PlayerChannelView playerChannel(int channel);
int playerTempo();
int playerGlobalVolume();
// The output frame at which the song ended (valid once playerEnded()).
uint64_t playerEndFrame();
