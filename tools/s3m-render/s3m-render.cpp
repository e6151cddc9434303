// s3m-render IN.s3m OUT.wav [--rows FILE] [--seconds N]
//
// OUT must end in .wav, and no output may be the module or the other output
// (the same file by any name: a symlink or a hard link is the same file).
//
// Plays a Scream Tracker 3 module once through our song player, in virtual
// time, into a 44100 Hz stereo 16-bit WAV file. --rows writes one line per
// row started: "FRAME ORDER ROW", FRAME being the output frame at which the
// row begins. The song ends at its end mark, at the end of its order list, or
// when it comes back to a row it has played (as players that stop at the end
// of a song do); --seconds limits the length (default 1200, at most what a
// WAV file holds), and a render cut there says so.
//
// Exit status: 0 rendered (warnings go to standard error), 1 the module or
// an output failed, 2 a usage error.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "music/song.h"
#include "platform/clock.h"
#include "platform/options.h"
#include "platform/system.h"
#include "record/wavfile.h"
#include "sound/s3mmodule.h"
#include "sound/s3mplayer.h"
#include "sound/sound.h"

namespace {

// The longest render: what a WAV file can hold, in whole seconds.
constexpr double kMaxSeconds = static_cast<double>(kWavMaxFrames / kOutputRate);
constexpr double kDefaultSeconds = 1200;

const char kUsage[] = "usage: s3m-render IN.s3m OUT.wav [--rows FILE] [--seconds N] [--quiet]\n";
const std::vector<std::string_view> kOptions = {"--rows", "--seconds", "--quiet", "--help", "--version"};

void printHelp() {
    std::printf("%s", kUsage);
    std::printf(
        "\n"
        "Plays a Scream Tracker 3 module once through the show's song player into a\n"
        "44100 Hz stereo 16-bit WAV file. The render ends where the song ends: at its\n"
        "end mark, at the end of its order list, or when it comes back to a row it\n"
        "has played.\n"
        "\n"
        "  --rows FILE   also writes one line per row played: \"FRAME ORDER ROW\", FRAME\n"
        "                being the output frame at which the row begins\n"
        "  --seconds N   the longest render in seconds, more than 0 and at most %.0f\n"
        "                (the most a WAV file holds, about 6 h 45 min); default %.0f.\n"
        "                A render that reaches it says so.\n"
        "  --quiet       no progress line and no summary (shown only on a terminal)\n"
        "  -h, --help    shows this text\n"
        "  --version     shows the version\n"
        "\n"
        "OUT.wav must end in .wav, and neither output may be the module or the other\n"
        "output (by any name, links included): the module is never overwritten.\n"
        "Options also take their value as --seconds=N.\n"
        "\n"
        "Damage in the module (a file cut short, orders naming patterns that are not\n"
        "there) and instruments that cannot be played (FM instruments) are named in a\n"
        "warning; what is there is rendered. Exit status: 0 rendered, 1 the module or\n"
        "an output failed, 2 a usage error.\n",
        kMaxSeconds, kDefaultSeconds);
}

[[noreturn]] void usageError(const std::string& message) {
    std::fprintf(stderr, "s3m-render: %s\n%s", message.c_str(), kUsage);
    std::exit(2);
}

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "s3m-render: %s\n", message.c_str());
    std::exit(1);
}

std::string cannotWrite(const char* path, int cause) {
    return std::string("cannot write ") + path + ": " + std::strerror(cause);
}

// A number of seconds in (0, kMaxSeconds], or a usage error.
double parseSeconds(const char* text) {
    errno = 0;
    char* end = nullptr;
    double seconds = std::strtod(text, &end);
    bool number = end != text && *end == '\0' && errno == 0;
    if (!number || !std::isfinite(seconds) || seconds <= 0 || seconds > kMaxSeconds) {
        char range[96];
        std::snprintf(range, sizeof range, "more than 0 and at most %.0f (what a WAV file holds)", kMaxSeconds);
        usageError(std::string("--seconds takes a number of seconds ") + range + ", not \"" + text + "\"");
    }
    return seconds;
}

// The outputs are opened before anything is written to any of them: a
// file is created or opened without being emptied, and only once every
// output is open are they emptied. When one cannot be opened, the files
// made so far are removed again and those that were there stay as they were.
struct Output {
    const char* path;
    int fd = -1;
    bool created = false;
};

// The module's file, to tell an output that would overwrite it.
FileIdentity inputFile{};
bool inputKnown = false;

// Closes the outputs opened so far and removes those made here.
void dropOutputs(const std::vector<Output*>& outputs, size_t count) {
    for (size_t k = 0; k < count; ++k) {
        close(outputs[k]->fd);
        if (outputs[k]->created) removeFile(outputs[k]->path);
    }
}

bool openOutput(Output& out, int& cause) {
    out.fd = openDescriptor(out.path, O_WRONLY | O_CREAT | O_EXCL);
    out.created = out.fd >= 0;
    if (out.fd < 0 && errno == EEXIST) out.fd = openDescriptor(out.path, O_WRONLY);
    cause = errno;
    return out.fd >= 0;
}

void openOutputs(std::vector<Output*> outputs) {
    // An output that is the module is refused before it is opened, so that
    // nothing touches the module at all.
    for (Output* out : outputs) {
        FileIdentity id{};
        if (inputKnown && identifyPath(out->path, id) && sameFile(id, inputFile))
            usageError(std::string(out->path) + " is the module itself; it would be overwritten");
    }
    for (size_t i = 0; i < outputs.size(); ++i) {
        int cause = 0;
        if (openOutput(*outputs[i], cause)) continue;
        dropOutputs(outputs, i);
        fail(cannotWrite(outputs[i]->path, cause));
    }
    // Open, the outputs are compared as files: two names of one file (or
    // one made by the other's name) would write over each other.
    std::vector<FileIdentity> opened(outputs.size());
    for (size_t i = 0; i < outputs.size(); ++i) {
        if (!identifyDescriptor(outputs[i]->fd, opened[i])) {
            const int cause = errno;
            dropOutputs(outputs, outputs.size());
            fail(cannotWrite(outputs[i]->path, cause));
        }
        std::string clash;
        if (inputKnown && sameFile(opened[i], inputFile))
            clash = std::string(outputs[i]->path) + " is the module itself; it would be overwritten";
        for (size_t k = 0; k < i && clash.empty(); ++k) {
            if (opened[i].regular && sameFile(opened[i], opened[k]))
                clash = std::string(outputs[i]->path) + " and " + outputs[k]->path +
                        " are the same file; the two outputs need two files";
        }
        if (!clash.empty()) {
            dropOutputs(outputs, outputs.size());
            usageError(clash);
        }
    }
    for (Output* out : outputs) {
        struct stat st {};
        if (fstat(out->fd, &st) == 0 && S_ISREG(st.st_mode) && ftruncate(out->fd, 0) != 0)
            fail(cannotWrite(out->path, errno));
    }
}

std::FILE* rowsFile = nullptr;
int rowsError = 0;

void writeRow(uint64_t frame, int order, int row) {
    if (rowsError != 0) return;
    errno = 0;
    if (std::fprintf(rowsFile, "%llu %d %d\n", static_cast<unsigned long long>(frame), order, row) < 0)
        rowsError = errno != 0 ? errno : EIO;
}

std::string clockText(uint64_t frames) {
    uint64_t s = frames / kOutputRate;
    char text[32];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", static_cast<unsigned long long>(s / 3600),
                      static_cast<unsigned long long>(s / 60 % 60), static_cast<unsigned long long>(s % 60));
    else
        std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(s / 60),
                      static_cast<unsigned long long>(s % 60));
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    takeProgramArguments(argc, argv);
    const char* input = nullptr;
    const char* output = nullptr;
    const char* rowsPath = nullptr;
    double seconds = kDefaultSeconds;
    bool quiet = false;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (!optionsEnded && (arg == "--help" || arg == "-h")) {
            printHelp();
            return 0;
        }
        if (!optionsEnded && arg == "--quiet") {
            quiet = true;
            continue;
        }
        if (!optionsEnded && arg == "--version") {
            std::printf("s3m-render %s\n", HOLVANDRIK_VERSION);
            return 0;
        }
        if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
            // --name VALUE or --name=VALUE
            std::string name = arg.substr(0, arg.find('='));
            if (name == "--rows" || name == "--seconds") {
                const char* value = nullptr;
                if (name.size() < arg.size()) {
                    value = argv[i] + name.size() + 1;
                } else if (i + 1 < argc) {
                    value = argv[++i];
                } else {
                    usageError(name + " needs a value");
                }
                if (name == "--rows") rowsPath = value;
                else seconds = parseSeconds(value);
                continue;
            }
            if (name == "--help" || name == "--version" || name == "--quiet") usageError(name + " takes no value");
            const std::string_view meant = nearestOption(name, kOptions);
            usageError("unknown option " + name + (meant.empty() ? "" : ": did you mean " + std::string(meant) + "?"));
        }
        if (!input) {
            input = argv[i];
        } else if (!output) {
            output = argv[i];
        } else {
            usageError("one module and one WAV file, not \"" + arg + "\" as well");
        }
    }
    if (!input || !output) usageError(input ? "no output file" : "no module");
    if (!hasExtension(output, ".wav") || std::strlen(output) <= 4 || hasExtension(output, "/.wav"))
        usageError(std::string("the output must be a file ending in .wav, not \"") + output + "\"");
    if (rowsPath && *rowsPath == '\0') usageError("--rows needs a file");
    inputKnown = identifyPath(input, inputFile);

    std::vector<uint8_t> module;
    std::vector<uint8_t> image;
    std::vector<std::string> warnings;
    std::string error;
    if (!readS3mFile(input, module, error)) fail(error);
    if (!convertS3mToImage(module.data(), module.size(), image, error, &warnings))
        fail(std::string(input) + ": " + error);
    for (const std::string& w : warnings) std::fprintf(stderr, "s3m-render: %s: warning: %s\n", input, w.c_str());

    Output wavOut{output};
    Output rowsOut{rowsPath};
    std::vector<Output*> outputs{&wavOut};
    if (rowsPath) outputs.push_back(&rowsOut);
    openOutputs(outputs);
    std::FILE* wavStream = fdopen(wavOut.fd, "wb");
    if (!wavStream) fail(cannotWrite(output, errno));
    if (rowsPath) {
        rowsFile = fdopen(rowsOut.fd, "wb");
        if (!rowsFile) fail(cannotWrite(rowsPath, errno));
        playerSetRowListener(writeRow);
    }

    SongImage* song = loadSong(image.data(), songPlayer());
    playerSetLoopAtEnd(false);
    if (!playerStart(song, 0)) fail("the song image has no references");

    WavWriter wav;
    wavBegin(wav, wavStream);
    const auto limit = static_cast<uint64_t>(seconds * kOutputRate);
    constexpr uint32_t kBlock = 4096;
    int16_t block[2 * kBlock];
    uint64_t written = 0;
    // On a terminal, one line that keeps itself up to date, then a summary.
    const bool progress = !quiet && errorIsTerminal();
    const auto began = std::chrono::steady_clock::now();
    auto printed = began;
    auto realSeconds = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count(); };
    auto speedText = [&](double real) {
        char text[40] = "";
        const double done = static_cast<double>(written) / kOutputRate;
        if (real > 0 && done > 0) std::snprintf(text, sizeof text, ", %.0fx real time", done / real);
        return std::string(text);
    };
    bool printedAny = false;
    while (written < limit && !playerEnded() && wav.error == 0 && rowsError == 0) {
        if (progress && std::chrono::steady_clock::now() - printed >= std::chrono::milliseconds(250)) {
            printed = std::chrono::steady_clock::now();
            std::fprintf(stderr, "\rs3m-render: %s rendered (at most %s)%s, %.1f MB\x1b[K", clockText(written).c_str(),
                         clockText(limit).c_str(), speedText(realSeconds()).c_str(),
                         static_cast<double>(kWavHeaderBytes + written * 4) / 1e6);
            printedAny = true;
        }
        auto n = static_cast<uint32_t>(std::min<uint64_t>(kBlock, limit - written));
        playerRender(block, n);
        if (playerEnded() && playerEndFrame() < written + n) n = static_cast<uint32_t>(playerEndFrame() - written);
        uint32_t taken = wavAppend(wav, block, n);
        written += taken;
        if (taken < n) break;
    }
    // A song that ends right at the limit has ended once its next tick runs.
    playerSetRowListener(nullptr);
    if (written == limit && !playerEnded()) playerRender(block, 1);
    bool stoppedAtLimit = written == limit && !playerEnded();
    playerStop();
    unloadSong(song);

    wavEnd(wav);
    if (std::fclose(wavStream) != 0 && wav.error == 0) wav.error = errno;
    if (rowsFile) {
        errno = 0;
        if (std::fflush(rowsFile) != 0 && rowsError == 0) rowsError = errno != 0 ? errno : EIO;
        if (std::fclose(rowsFile) != 0 && rowsError == 0) rowsError = errno != 0 ? errno : EIO;
    }

    bool failed = false;
    if (wav.error != 0) {
        std::fprintf(stderr, "s3m-render: %s\n", cannotWrite(output, wav.error).c_str());
        failed = true;
    } else if (wavFull(wav) && !playerEnded()) {
        std::fprintf(stderr, "s3m-render: %s: stopped at %s, the most a WAV file holds\n", output,
                     clockText(written).c_str());
        failed = true;
    }
    if (rowsError != 0) {
        std::fprintf(stderr, "s3m-render: %s\n", cannotWrite(rowsPath, rowsError).c_str());
        failed = true;
    }
    if (progress && printedAny) std::fputs("\r\x1b[K", stderr);
    if (failed) return 1;
    if (progress) {
        char wall[32];
        std::snprintf(wall, sizeof wall, "%.1f s", realSeconds());
        std::fprintf(stderr, "s3m-render: wrote %s (%.1f MB): %s of sound in %s%s\n", output,
                     static_cast<double>(kWavHeaderBytes + written * 4) / 1e6, clockText(written).c_str(), wall,
                     speedText(realSeconds()).c_str());
    }
    if (stoppedAtLimit) {
        std::string clock = written >= 60 * kOutputRate ? " (" + clockText(written) + ")" : "";
        std::fprintf(stderr,
                     "s3m-render: %s: warning: stopped at the --seconds limit of %g s%s; the song had not "
                     "ended (it may repeat for ever)\n",
                     input, seconds, clock.c_str());
    }
    return 0;
}
