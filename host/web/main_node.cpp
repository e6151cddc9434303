// The program under node (the web build's test program): no window and no
// audio device, so it runs only on the virtual clock, with --headless or
// --record FILE.hvraw / FILE.wav.
#include <cstdio>
#include <cstdlib>

#include "show/program.h"

namespace {

void noWindow(bool) {
    std::fputs("holvandrik: this build has no window: run it with --headless or --record\n", stderr);
    std::exit(1);
}

void noAudioDevices() {}

const ProgramHost nodeProgramHost = {noWindow, noAudioDevices};

}  // namespace

int main(int argc, char** argv) { return runProgram(argc, argv, nodeProgramHost); }
