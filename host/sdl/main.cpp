#include "host/sdl/sdlhost.h"

#if defined(__SANITIZE_ADDRESS__)
// Built with the address sanitizer: the system libraries behind the window
// (D-Bus, Mesa, ALSA, X11) keep a few allocations of their own to the end;
// only the program's own count. Mesa is unloaded before the check, so its
// allocations are recognised only by full stacks taken when they are made.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n"
           "leak:libGLX_mesa.so\n"
           "leak:swrast_dri.so\n"
           "leak:libasound.so\n"
           "leak:libX11.so\n";
}
#endif

#include "platform/system.h"

int main(int argc, char** argv) {
    takeProgramArguments(argc, argv);
    return runProgram(argc, argv, sdlProgramHost);
}
