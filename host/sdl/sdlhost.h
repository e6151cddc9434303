#pragma once
// The program on this machine: an SDL window and the SDL audio device.
#include "show/program.h"

extern const ProgramHost sdlProgramHost;
