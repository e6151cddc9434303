#include "platform/options.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string_view>

PlatformOptions platformOptions;

bool hasExtension(std::string_view path, std::string_view extension) {
    if (path.size() < extension.size()) return false;
    std::string_view tail = path.substr(path.size() - extension.size());
    for (size_t i = 0; i < tail.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(tail[i])) != std::tolower(static_cast<unsigned char>(extension[i])))
            return false;
    return true;
}

namespace {

constexpr const char* kUsage =
    "Usage: holvandrik [options] [-g]\n"
    "\n"
    "A real-time audiovisual show in 320x200 with 256 colours and a tracker song.\n"
    "\n"
    "  -g               brighten every palette (only as the one argument besides options)\n"
    "  --fullscreen     start in full screen\n"
    "  --refresh HZ     display refresh rate, a positive decimal (default 70.086, mode 13h)\n"
    "  --headless       run without a window or sound, on a virtual clock, as fast as possible\n"
    "  --record FILE    run on the virtual clock and record what it presents:\n"
    "                     FILE.hvraw  raw frame record (every frame with its colour table)\n"
    "                     DIR/        every presented frame as a 1600x1200 PNG\n"
    "                     FILE.wav    the sound, 44100 Hz stereo 16-bit\n"
    "                     FILE.mp4, FILE.webm  video 1600x1200 with sound (needs ffmpeg)\n"
    "                     FILE.mkv    lossless video 320x200 (5:6 pixels) with sound (needs ffmpeg)\n"
    "                   may be given more than once\n"
    "  --part N         start at part N (1..7) of the show, as the whole show shows it there:\n"
    "                   1 star field and logos, 2 ring, 3 landscape, 4 disc, 5 tunnel,\n"
    "                   6 craft and credits, 7 figure and greetings\n"
    "  --mute           play without sound (the silent device)\n"
    "  -h, --help       show this help\n"
    "  --version        show the version\n"
    "\n"
    "Controls: any key ends the show (during the start-up screen, once it is over);\n"
    "          closing the window, Ctrl+C or SIGTERM end it at once.\n"
    "          Alt+Enter or F11 toggles full screen.\n";

// A positive decimal such as "70" or "59.94", kept as an exact fraction of
// at most nine decimal places (digits past a billionth of a hertz are
// rounded, however many there are).
bool parseRefresh(std::string_view text, uint64_t& numerator, uint64_t& denominator) {
    constexpr size_t kPlaces = 9;
    uint64_t whole = 0;
    std::string_view fraction;
    bool point = false;
    bool any = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '.' && !point) {
            point = true;
            fraction = text.substr(i + 1);
            continue;
        }
        if (c < '0' || c > '9') return false;
        any = true;
        // Past 1000 Hz the value is out of range whatever follows.
        if (!point) whole = std::min<uint64_t>(whole * 10 + static_cast<uint64_t>(c - '0'), 10000);
    }
    if (!any) return false;
    uint64_t scale = 1;
    uint64_t part = 0;
    for (size_t i = 0; i < fraction.size() && i < kPlaces; ++i) {
        part = part * 10 + static_cast<uint64_t>(fraction[i] - '0');
        scale *= 10;
    }
    if (fraction.size() > kPlaces && fraction[kPlaces] >= '5') ++part;
    uint64_t digits = whole * scale + part;
    while (scale > 1 && digits % 10 == 0) {
        digits /= 10;
        scale /= 10;
    }
    // Between 1 Hz and 1000 Hz.
    if (digits == 0 || digits < scale || digits > 1000 * scale) return false;
    numerator = digits;
    denominator = scale;
    return true;
}

bool parsePart(std::string_view text, int& part) {
    if (text.size() != 1 || text[0] < '1' || text[0] > '7') return false;
    part = text[0] - '0';
    return true;
}

bool knownRecording(std::string_view path) {
    if (path.empty()) return false;
    if (hasExtension(path, "/")) return true;
    for (const char* tail : {".hvraw", ".wav", ".mp4", ".webm", ".mkv"}) {
        if (hasExtension(path, tail) && path.size() > std::strlen(tail)) return true;
    }
    return false;
}

int malformed(const char* message, std::string_view value) {
    if (value.empty()) {
        std::fprintf(stderr, "holvandrik: %s (see --help)\n", message);
    } else {
        std::fprintf(stderr, "holvandrik: %s, not '%.*s' (see --help)\n", message, static_cast<int>(value.size()),
                     value.data());
    }
    return 2;
}

}  // namespace

int takePlatformOptions(int argc, char** argv, std::vector<char*>& showArguments) {
    platformOptions = PlatformOptions{};
    showArguments.clear();
    if (argc > 0) showArguments.push_back(argv[0]);

    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (optionsEnded || arg.size() < 3 || arg.substr(0, 2) != "--") {
            if (arg == "--" && !optionsEnded) {
                optionsEnded = true;
                continue;
            }
            if (arg == "-h" && !optionsEnded) {
                platformOptions.help = true;
                continue;
            }
            showArguments.push_back(argv[i]);
            continue;
        }
        // --name or --name=value
        std::string_view name = arg;
        std::string_view value;
        bool hasValue = false;
        if (size_t eq = arg.find('='); eq != std::string_view::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            hasValue = true;
        }
        auto takeValue = [&](std::string_view& out) {
            if (hasValue) {
                out = value;
                return true;
            }
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        auto noValue = [&]() {
            if (hasValue) std::fprintf(stderr, "holvandrik: %.*s takes no value\n", static_cast<int>(name.size()), name.data());
            return !hasValue;
        };

        if (name == "--fullscreen") {
            if (!noValue()) return 2;
            platformOptions.fullscreen = true;
        } else if (name == "--headless") {
            if (!noValue()) return 2;
            platformOptions.headless = true;
        } else if (name == "--mute") {
            if (!noValue()) return 2;
            platformOptions.mute = true;
        } else if (name == "--help") {
            if (!noValue()) return 2;
            platformOptions.help = true;
        } else if (name == "--version") {
            if (!noValue()) return 2;
            platformOptions.version = true;
        } else if (name == "--refresh") {
            std::string_view hz;
            if (!takeValue(hz)) return malformed("--refresh needs a rate in Hz", "");
            if (!parseRefresh(hz, platformOptions.refreshNumerator, platformOptions.refreshDenominator)) {
                return malformed("--refresh needs a decimal rate from 1 to 1000 Hz, such as 70 or 59.94", hz);
            }
        } else if (name == "--part") {
            std::string_view n;
            if (!takeValue(n)) return malformed("--part needs a number from 1 to 7", "");
            if (!parsePart(n, platformOptions.part)) return malformed("--part needs a number from 1 to 7", n);
        } else if (name == "--record") {
            std::string_view path;
            if (!takeValue(path)) return malformed("--record needs a file", "");
            if (!knownRecording(path)) {
                return malformed("--record needs FILE.hvraw, FILE.wav, FILE.mp4, FILE.webm, FILE.mkv or DIR/", path);
            }
            platformOptions.recordPaths.emplace_back(path);
        } else {
            // Said once, then dropped: it neither reaches the show nor
            // stops a lone "-g" from brightening.
            std::fprintf(stderr, "holvandrik: unknown option %.*s ignored (see --help)\n", static_cast<int>(arg.size()),
                         arg.data());
        }
    }

    if (platformOptions.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (platformOptions.version) {
        std::printf("holvandrik %s\n", HOLVANDRIK_VERSION);
        return 0;
    }
    return -1;
}
