#pragma once
// The program's entry: start-up, the show and shutdown. Returns the exit status.
int runProgram(int argc, char** argv);
