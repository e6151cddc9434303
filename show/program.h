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

// Runs the whole program once and returns its exit status.
int runProgram(int argc, char** argv);
// The show's own rule for the arguments left after the platform's options
// (argv[0] the program name): only a lone "-g" brightens the palettes.
bool brightensPalettes(int argc, char** argv);
