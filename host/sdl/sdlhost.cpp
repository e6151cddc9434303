#include "host/sdl/sdlhost.h"

#include "host/sdl/audio.h"
#include "host/sdl/window.h"

const ProgramHost sdlProgramHost = {openSdlWindow, addSdlAudioDevice};
