#include "host/sdl/sdlhost.h"

#include "host/sdl/audio.h"
#include "host/sdl/window.h"
#include "text/icon.h"

namespace {

// The window's icon: the size window managers scale best to their own.
constexpr int kWindowIconSize = 64;

void openWindowWithIcon(bool fullscreen) {
    const std::vector<uint8_t> icon = drawIcon(kWindowIconSize);
    setWindowIcon(icon.data(), kWindowIconSize);
    openSdlWindow(fullscreen);
}

}  // namespace

const ProgramHost sdlProgramHost = {openWindowWithIcon, addSdlAudioDevice};
