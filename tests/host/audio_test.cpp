// The SDL audio device as the sound library chooses it live: without any
// device to play on, one line of our own and nothing from the system's
// sound libraries.
#include "host/sdl/audio.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"
#include "platform/options.h"
#include "sound/audiodevice.h"
#include "sound/sound.h"

namespace {

bool machineHasSoundCard() {
    std::FILE* cards = std::fopen("/proc/asound/cards", "r");
    if (!cards) return false;
    char line[256];
    bool any = false;
    while (!any && std::fgets(line, sizeof line, cards)) any = std::strstr(line, "no soundcards") == nullptr;
    std::fclose(cards);
    return any;
}

// In a death-test child: the live choice of device, then exit status 0 for
// the silent device and 3 for any other.
[[noreturn]] void detectLiveDevice(const char* driver, bool mute) {
    // No sound server to reach either.
    setenv("PULSE_SERVER", "unix:/nonexistent/holvandrik-test", 1);
    setenv("PIPEWIRE_REMOTE", "/nonexistent/holvandrik-test", 1);
    if (driver) {
        setenv("SDL_AUDIODRIVER", driver, 1);
    } else {
        unsetenv("SDL_AUDIODRIVER");
    }
    platformOptions = PlatformOptions{};
    platformOptions.mute = mute;
    useLiveClock(true);
    addSdlAudioDevice();
    sndSetDefaults();
    sndDetectDevice();
    const bool silent = sndCurrentDevice() == &silentAudioDevice;
    std::fflush(stderr);
    std::_Exit(silent ? 0 : 3);
}

class LiveAudio : public testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

}  // namespace

TEST_F(LiveAudio, NoneToPlayOnIsOneLineOfOurOwn) {
    if (machineHasSoundCard()) GTEST_SKIP() << "this machine has a sound card";
    EXPECT_EXIT(detectLiveDevice(nullptr, false), testing::ExitedWithCode(0),
                "^holvandrik: no audio device: playing without sound\n$");
}

TEST_F(LiveAudio, MuteAndADriverAskedForByNameSayNothing) {
    EXPECT_EXIT(detectLiveDevice(nullptr, true), testing::ExitedWithCode(0), "^$");
    // SDL's dummy driver, asked for by name, plays nowhere but opens.
    EXPECT_EXIT(detectLiveDevice("dummy", false), testing::ExitedWithCode(3), "^$");
}
