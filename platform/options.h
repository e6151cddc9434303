#pragma once
// The platform's own command-line options. They are taken out of the command
// line before the show looks at what remains.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The names of --video-quality, lowest first.
inline constexpr const char* kVideoQualities[] = {"low", "medium", "high", "best"};
inline constexpr int kDefaultVideoQuality = 2;  // high

struct PlatformOptions {
    bool fullscreen = false;
    bool headless = false;      // virtual clock, no window, no audio device
    bool mute = false;          // the silent audio device
    bool help = false;
    bool version = false;
    uint64_t refreshNumerator = 25175000;  // refresh rate in Hz as a fraction
    uint64_t refreshDenominator = 359200;
    int part = 0;               // --part N (1..7), 0: from the start
    // --start TIME: the moment the show is seen and heard from, in sample
    // frames at 44100 Hz from the start-up screen's presentation; 0: from
    // the start.
    uint64_t start = 0;
    // --duration TIME or --until TIME: where the run ends (0: at the show's
    // own end). A duration counts from the start.
    uint64_t duration = 0;
    uint64_t until = 0;
    bool loop = false;          // --loop: the show again after its end
    bool quiet = false;         // --quiet: no progress line and no summary
    int volume = 100;           // --volume PERCENT of the live sound (recordings keep the show's level)
    std::string screenshotDir;  // --screenshot-dir DIR: where F12 saves ("" the current folder)
    bool screenshotScaled = false;  // --screenshot-scaled: F12 saves the window's picture as well
    // Every --record FILE in order (several outputs may be recorded at once):
    // .hvraw, .wav, .mp4/.mkv/.webm, or DIR/; each means the virtual clock.
    std::vector<std::string> recordPaths;
    // The shared videos (.mp4, .webm): their size (--video-size WxH) and
    // their quality (--video-quality NAME, kVideoQualities), which each
    // encoder maps to its own setting.
    int videoWidth = 1600;
    int videoHeight = 1200;
    int videoQuality = kDefaultVideoQuality;
};

extern PlatformOptions platformOptions;

// Whether path ends with extension, letters compared without regard to case.
bool hasExtension(std::string_view path, std::string_view extension);

// A time as --start, --duration and --until take it: seconds ("75",
// "75.5"), or minutes and seconds ("1:15", "1:15.5"), as sample frames at
// 44100 Hz. False when the text is none of these.
bool parseShowTime(std::string_view text, uint64_t& frames);

// What the program above hands down about two options' values: which paths
// --record takes (its recorders) and how many parts --part starts at (its
// scenes), with their lines of --help. The options here check only syntax.
struct OptionChoices {
    bool (*knownRecording)(std::string_view path);
    std::string recordChoices;  // for a message: "FILE.hvraw, ... or DIR/"
    std::string recordUsage;    // one line per recorder, unindented
    int partCount;              // --part takes 1 ... partCount
    std::string partUsage;      // the parts, unindented lines of at most 62 characters
};

// The one of `known` that `typed` most likely misspells ("--prat" for
// "--part"): the nearest by edits (a letter added, dropped, changed or two
// swapped), at most two edits and fewer than half the name's letters; or a
// known option that begins with what was typed. "" when none is near.
std::string_view nearestOption(std::string_view typed, const std::vector<std::string_view>& known);

// Takes the platform's options out of the command line: what remains (the
// program name first) goes to showArguments; "-h" is --help. Prints --help and --version, and
// an error for an unknown --option (naming the option it most likely
// misspells) or a malformed value. Returns -1 to go on, or the exit status to
// end with at once: 0 after --help or --version, 2 after an error.
int takePlatformOptions(int argc, char** argv, std::vector<char*>& showArguments, const OptionChoices& choices);
