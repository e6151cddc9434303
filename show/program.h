#pragma once
// The program's entry: start-up, the show and shutdown.
#include <cstdint>

#include "platform/options.h"

// The landscape's depth table, built at start-up and kept for the whole run
// (element 0 is never used).
extern uint16_t depthTable[128];

// The five blocks the program obtains at start-up, in the order it obtains
// them: the frame buffer, one block for the four 128x128 maps, the two polar
// maps and the palette bank.
inline constexpr int kStartupBlockCount = 5;
inline constexpr uint32_t kStartupBlockSizes[kStartupBlockCount] = {64000, 65536, 65536, 65536, 3072};

// Points the program-wide buffers at the five blocks (of the sizes above):
// FrameBuffer; heightMap, shadeMap, radialMap and fontBitmap at the four
// quarters of the second, in that order; angleMap; distanceMap; PaletteBank.
// Shared by the program, the tests and the benchmarks.
void carveStartupBlocks(uint8_t* const blocks[kStartupBlockCount]);

// Builds every table and map into the start-up blocks, in the program's
// start-up order (the shared random generator is drawn from in this order):
// the polar maps, the font, the trigonometric, noise and reciprocal tables,
// the height and shading maps, the mixing tables, the radial map and the
// smear tables. The block pointers must be set.
void buildTables();
// Then, once the picture has opened: the palettes (brightened by
// brightPalettes) with palette 0 uploaded, the stars (which draw from the
// shared random generator after the height maps) and the depth table.
void buildPalettesAndStars();
// Everything the scenes draw with, as the program's start-up builds it, from
// a fresh random generator: buildTables, then buildPalettesAndStars. The
// block pointers must be set. For the tests and the benchmarks.
void buildShowState();

// What the host the program runs on provides.
struct ProgramHost {
    // Opens the live picture as an output of the display; ends the program
    // with status 1 when it cannot.
    void (*openWindow)(bool fullscreen);
    // Adds the host's audio devices to the sound library.
    void (*addAudioDevices)();
    // Live, when not nullptr: called once the start-up screen stands, returns
    // when the viewer starts the show (a browser starts sound only then).
    void (*awaitStart)();
};

// Once the show has begun (the song has left its first order): the clock
// times, in sample frames, of each part's first frame (1 ... kSceneCount)
// and of the show's end, as the song's pace has them; 0 before.
extern uint64_t partStartTimes[];
extern uint64_t showEndTime;

// Runs the whole program once on the host and returns its exit status.
int runProgram(int argc, char** argv, const ProgramHost& host);
// The show's own rule for the arguments left after the platform's options
// (argv[0] the program name). Kept: only a lone "-g" brightens the
// palettes; "-g" with anything else beside it does not.
bool brightensPalettes(int argc, char** argv);
// What --record and --part take, from the recorders' table and the scenes'
// table, with their lines of --help.
const OptionChoices& programOptionChoices();
// Says on stderr, one line each, which of those arguments the show does not
// use: every one of them unless a lone "-g" brightens.
void warnIgnoredArguments(int argc, char** argv);
