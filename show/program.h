#pragma once
// The program's entry: start-up, the show and shutdown. Returns the exit status.
int runProgram(int argc, char** argv);
// The show's own rule for the arguments left after the platform's options
// (argv[0] the program name): only a lone "-g" brightens the palettes.
bool brightensPalettes(int argc, char** argv);
