// The program in a browser: the page passes the options of its address as
// arguments and waits for main to return.
#include "host/web/web.h"
#include "show/program.h"

namespace {

void addAudioDevices() {
    useWebIdleWait();
    addWebAudioDevice();
}

const ProgramHost webProgramHost = {openWebCanvas, addAudioDevices, awaitWebStart};

}  // namespace

int main(int argc, char** argv) {
    const int status = runProgram(argc, argv, webProgramHost);
    reportWebEnd(status);
    return status;
}
