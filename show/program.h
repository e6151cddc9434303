#pragma once
// The program's entry: start-up, the show and shutdown.
#include <cstdint>

// The landscape's depth table, built at start-up and kept for the whole run
// (element 0 is never used).
extern uint16_t depthTable[128];

// Builds every table and map into the start-up blocks, in the program's
// start-up order (the shared random generator is drawn from in this order):
// the polar maps, the font, the trigonometric, noise and reciprocal tables,
// the height and shading maps, the mixing tables, the radial map and the
// smear tables. The block pointers must be set.
void buildTables();

// What the host the program runs on provides.
struct ProgramHost {
    // Opens the live picture as an output of the display; ends the program
    // with status 1 when it cannot.
    void (*openWindow)(bool fullscreen);
    // Adds the host's audio devices to the sound library.
    void (*addAudioDevices)();
};

// Runs the whole program once on the host and returns its exit status.
int runProgram(int argc, char** argv, const ProgramHost& host);
// The show's own rule for the arguments left after the platform's options
// (argv[0] the program name): only a lone "-g" brightens the palettes.
bool brightensPalettes(int argc, char** argv);
// Says on stderr, one line each, which of those arguments the show does not
// use: every one of them unless a lone "-g" brightens.
void warnIgnoredArguments(int argc, char** argv);
