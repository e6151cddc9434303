#include "platform/options.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <iterator>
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

std::string_view nearestOption(std::string_view typed, const std::vector<std::string_view>& known) {
    auto bare = [](std::string_view name) {
        while (!name.empty() && name.front() == '-') name.remove_prefix(1);
        return name;
    };
    const std::string_view word = bare(typed);
    // Edits between the two words, a swap of neighbours counting as one.
    auto distance = [](std::string_view a, std::string_view b) {
        std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
        for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
        for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
        for (size_t i = 1; i <= a.size(); ++i) {
            for (size_t j = 1; j <= b.size(); ++j) {
                const size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
                d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
                if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                    d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
        return d[a.size()][b.size()];
    };
    std::string_view best;
    size_t bestDistance = 3;
    for (std::string_view name : known) {
        const std::string_view candidate = bare(name);
        const size_t edits = distance(word, candidate);
        if (edits < bestDistance && edits * 2 < candidate.size()) {
            best = name;
            bestDistance = edits;
        }
    }
    if (!best.empty() || word.size() < 2) return best;
    for (std::string_view name : known)
        if (bare(name).substr(0, word.size()) == word) return name;
    return {};
}

namespace {

// Every long option, for the name a typing mistake most likely meant.
const std::vector<std::string_view> kLongOptions = {
    "--fullscreen", "--refresh",  "--part",   "--mute",           "--headless",        "--record",
    "--video-size", "--video-quality", "--help", "--version",     "--start",           "--duration",
    "--until",      "--loop",     "--volume", "--quiet",          "--screenshot-dir",  "--screenshot-scaled"};

constexpr const char* kUsageHead =
    "Usage: holvandrik [options] [-g]\n"
    "\n"
    "A real-time audiovisual show in 320x200 with 256 colours and a tracker song.\n"
    "\n"
    "  -g               brighten every palette (only as the one argument besides options)\n"
    "  --fullscreen     start in full screen\n"
    "  --refresh HZ     display refresh rate, a positive decimal (default 70.086, mode 13h)\n"
    "  --headless       run without a window or sound, on a virtual clock, as fast as possible\n"
    "  --record FILE    run on the virtual clock and record what it presents:\n";
// Then the recorders, and the parts after this line (of the part count).
constexpr const char* kUsageRecordEnd =
    "                   may be given more than once; the folder a recording goes in\n"
    "                   must exist (DIR/ itself is made), and when one cannot start\n"
    "                   none is made\n";
constexpr const char* kUsageVideo =
    "  --video-size WxH the size of an .mp4 or .webm: even numbers from 320x200 to\n"
    "                   7680x4320 (default 1600x1200, every pixel 5x6), such as 960x720\n"
    "  --video-quality Q\n"
    "                   low, medium, high (the default) or best: the quality and the\n"
    "                   size of an .mp4 or .webm (an .mkv is always lossless)\n";
constexpr const char* kUsagePart =
    "  --part N         start at part N (1..%d) of the show, as the whole show shows it there:\n";
constexpr const char* kUsageTail =
    "  --start TIME     start at that moment of the show, as the whole show shows it there;\n"
    "                   TIME in seconds (75, 75.5) or minutes and seconds (1:15, 1:15.5),\n"
    "                   counted from the start-up screen (the show lasts 3:07)\n"
    "  --duration TIME  end the run TIME after its start (live and recorded)\n"
    "  --until TIME     end the run at that moment of the show\n"
    "  --loop           play the show again after its end, until a key or the window closes\n"
    "  --volume PERCENT the live sound's volume, 0 to 100 (default 100; recordings keep the show's level)\n"
    "  --mute           play without sound (the silent device)\n"
    "  --quiet          no progress line and no summary on a terminal\n"
    "  --screenshot-dir DIR  where F12 saves its pictures (default: the current folder)\n"
    "  --screenshot-scaled   F12 saves the window's scaled picture as well\n"
    "  -h, --help       show this help\n"
    "  --version        show the version\n"
    "\n"
    "Controls: any key ends the show (during the start-up screen, once it is over);\n"
    "          closing the window, Ctrl+C or SIGTERM end it at once.\n"
    "          Alt+Enter or F11 toggles full screen; Pause pauses and goes on;\n"
    "          F12 saves the picture on screen as a PNG.\n";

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

// WIDTHxHEIGHT in plain digits, both even, from 320x200 to 7680x4320.
bool parseVideoSize(std::string_view text, int& width, int& height) {
    const size_t x = text.find('x');
    if (x == std::string_view::npos) return false;
    auto number = [](std::string_view digits, int& out) {
        if (digits.empty() || digits.size() > 5) return false;
        out = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') return false;
            out = out * 10 + (c - '0');
        }
        return true;
    };
    int w = 0, h = 0;
    if (!number(text.substr(0, x), w) || !number(text.substr(x + 1), h)) return false;
    if (w % 2 != 0 || h % 2 != 0 || w < 320 || h < 200 || w > 7680 || h > 4320) return false;
    width = w;
    height = h;
    return true;
}

// A part number from 1 to count, in plain digits.
bool parsePart(std::string_view text, int count, int& part) {
    if (text.empty() || text.size() > 4) return false;
    int n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
    }
    if (n < 1 || n > count) return false;
    part = n;
    return true;
}

// A whole percentage from 0 to 100.
bool parsePercent(std::string_view text, int& percent) {
    if (text.empty() || text.size() > 3) return false;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value > 100) return false;
    percent = value;
    return true;
}

void putIndented(const std::string& lines, const char* indent) {
    size_t start = 0;
    while (start < lines.size()) {
        size_t end = lines.find('\n', start);
        if (end == std::string::npos) end = lines.size();
        std::printf("%s%.*s\n", indent, static_cast<int>(end - start), lines.data() + start);
        start = end + 1;
    }
}

void printUsage(const OptionChoices& choices) {
    std::fputs(kUsageHead, stdout);
    putIndented(choices.recordUsage, "                     ");
    std::fputs(kUsageRecordEnd, stdout);
    std::fputs(kUsageVideo, stdout);
    std::printf(kUsagePart, choices.partCount);
    putIndented(choices.partUsage, "                   ");
    std::fputs(kUsageTail, stdout);
}

constexpr const char* kTimeForm = "a time in seconds or M:SS, such as 75, 1:15 or 1:15.5";

int malformed(const char* message, std::string_view value) {
    if (value.empty()) {
        std::fprintf(stderr, "holvandrik: %s (see --help)\n", message);
    } else {
        std::fprintf(stderr, "holvandrik: %s, not '%.*s' (see --help)\n", message, static_cast<int>(value.size()),
                     value.data());
    }
    return 2;
}

// Options that cannot go together.
int checkCombinations() {
    const PlatformOptions& o = platformOptions;
    auto refuse = [](const char* message) {
        std::fprintf(stderr, "holvandrik: %s (see --help)\n", message);
        return 2;
    };
    if (o.part > 0 && o.start > 0) return refuse("--part and --start both say where to start: give one of them");
    if (o.duration > 0 && o.until > 0) return refuse("--duration and --until both say where to end: give one of them");
    if (o.until > 0 && o.until <= o.start) return refuse("--until must come after the start");
    if (o.loop && !o.recordPaths.empty())
        return refuse("--loop cannot be recorded: a recording holds one run of the show");
    if (o.loop && o.until > 0) return refuse("--loop goes with --duration, not --until");
    return -1;
}

}  // namespace

bool parseShowTime(std::string_view text, uint64_t& frames) {
    // [M:]S[.fraction]: minutes of any length, then with minutes two digits
    // of seconds below 60; up to six digits of fraction.
    uint64_t minutes = 0;
    bool hasMinutes = false;
    if (size_t colon = text.find(':'); colon != std::string_view::npos) {
        std::string_view m = text.substr(0, colon);
        if (m.empty() || m.size() > 4) return false;
        for (char c : m) {
            if (c < '0' || c > '9') return false;
            minutes = minutes * 10 + static_cast<uint64_t>(c - '0');
        }
        text = text.substr(colon + 1);
        hasMinutes = true;
        const size_t whole = std::min(text.find('.'), text.size());
        if (whole != 2) return false;
    }
    uint64_t seconds = 0;
    uint64_t micro = 0;
    uint64_t scale = 1000000;
    bool point = false;
    int digits = 0;
    int fraction = 0;
    for (char c : text) {
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        if (c < '0' || c > '9') return false;
        if (point) {
            if (++fraction > 6) return false;
            scale /= 10;
            micro += static_cast<uint64_t>(c - '0') * scale;
        } else {
            if (++digits > 6) return false;
            seconds = seconds * 10 + static_cast<uint64_t>(c - '0');
        }
    }
    if (digits == 0 || (point && fraction == 0)) return false;
    if (hasMinutes && seconds >= 60) return false;
    const uint64_t totalMicro = ((minutes * 60 + seconds) * 1000000 + micro);
    frames = totalMicro * 44100 / 1000000;
    return true;
}

int takePlatformOptions(int argc, char** argv, std::vector<char*>& showArguments, const OptionChoices& choices) {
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
            if (hasValue)
                std::fprintf(stderr, "holvandrik: %.*s takes no value\n", static_cast<int>(name.size()), name.data());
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
            const std::string message = "--part needs a number from 1 to " + std::to_string(choices.partCount);
            if (!takeValue(n)) return malformed(message.c_str(), "");
            if (!parsePart(n, choices.partCount, platformOptions.part)) return malformed(message.c_str(), n);
        } else if (name == "--start" || name == "--duration" || name == "--until") {
            const std::string what = std::string(name) + " needs " + kTimeForm;
            std::string_view t;
            if (!takeValue(t)) return malformed(what.c_str(), "");
            uint64_t frames = 0;
            if (!parseShowTime(t, frames)) return malformed(what.c_str(), t);
            if (name == "--start") platformOptions.start = frames;
            if (name == "--duration") {
                if (frames == 0) return malformed("--duration needs a time longer than 0", t);
                platformOptions.duration = frames;
            }
            if (name == "--until") platformOptions.until = frames;
        } else if (name == "--loop") {
            if (!noValue()) return 2;
            platformOptions.loop = true;
        } else if (name == "--quiet") {
            if (!noValue()) return 2;
            platformOptions.quiet = true;
        } else if (name == "--volume") {
            std::string_view v;
            if (!takeValue(v)) return malformed("--volume needs a percentage from 0 to 100", "");
            if (!parsePercent(v, platformOptions.volume))
                return malformed("--volume needs a whole percentage from 0 to 100", v);
        } else if (name == "--screenshot-dir") {
            std::string_view d;
            if (!takeValue(d) || d.empty()) return malformed("--screenshot-dir needs a folder", "");
            platformOptions.screenshotDir = std::string(d);
        } else if (name == "--screenshot-scaled") {
            if (!noValue()) return 2;
            platformOptions.screenshotScaled = true;
        } else if (name == "--record") {
            std::string_view path;
            if (!takeValue(path)) return malformed("--record needs a file", "");
            if (!choices.knownRecording(path)) {
                return malformed(("--record needs " + choices.recordChoices).c_str(), path);
            }
            platformOptions.recordPaths.emplace_back(path);
        } else if (name == "--video-size") {
            constexpr const char* message = "--video-size needs WIDTHxHEIGHT, even numbers from 320x200 to 7680x4320";
            std::string_view size;
            if (!takeValue(size)) return malformed(message, "");
            if (!parseVideoSize(size, platformOptions.videoWidth, platformOptions.videoHeight))
                return malformed(message, size);
        } else if (name == "--video-quality") {
            constexpr const char* message = "--video-quality needs low, medium, high or best";
            std::string_view quality;
            if (!takeValue(quality)) return malformed(message, "");
            int found = -1;
            for (int q = 0; q < static_cast<int>(std::size(kVideoQualities)); ++q)
                if (quality == kVideoQualities[q]) found = q;
            if (found < 0) return malformed(message, quality);
            platformOptions.videoQuality = found;
        } else {
            // A typing mistake in an option would otherwise start the show
            // without it: an unknown --option is an error.
            const std::string_view meant = nearestOption(name, kLongOptions);
            if (meant.empty()) {
                std::fprintf(stderr, "holvandrik: unknown option %.*s (see --help)\n", static_cast<int>(name.size()),
                             name.data());
            } else {
                std::fprintf(stderr, "holvandrik: unknown option %.*s: did you mean %.*s? (see --help)\n",
                             static_cast<int>(name.size()), name.data(), static_cast<int>(meant.size()), meant.data());
            }
            return 2;
        }
    }

    if (!platformOptions.help && !platformOptions.version) {
        if (int status = checkCombinations(); status >= 0) return status;
    }
    if (platformOptions.help) {
        printUsage(choices);
        return 0;
    }
    if (platformOptions.version) {
        std::printf("holvandrik %s\n", HOLVANDRIK_VERSION);
        return 0;
    }
    return -1;
}
