// The ffmpeg command line of a video record, on every system.
#include <algorithm>
#include <array>
#include <numeric>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/options.h"
#include "platform/system.h"
#include "record/recorders.h"

namespace {

// The path as an absolute file: URL: ffmpeg reads no option, protocol or
// pattern into it.
std::string fileUrl(const std::string& path) { return "file:" + absolutePath(path); }

}  // namespace

std::vector<std::string> videoRecordArguments(const std::string& path, const std::string& output) {
    RefreshRate rate = configuredRefreshRate();
    uint64_t divisor = std::gcd(rate.numerator, rate.denominator);
    std::string frameRate = std::to_string(rate.numerator / divisor) + "/" + std::to_string(rate.denominator / divisor);
    // Both inputs are raw with every parameter given: ffmpeg need not look
    // ahead into them before it starts (which at a high refresh rate would
    // wait for more sound than the frames so far have made).
    std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y",
                                     "-probesize", "32", "-f", "rawvideo", "-pix_fmt", "rgb24",
                                     "-video_size", "320x200", "-framerate", frameRate, "-i", "pipe:3",
                                     "-probesize", "32", "-f", "s16le", "-ar", "44100", "-ac", "2",
                                     "-i", "pipe:4", "-map", "0:v", "-map", "1:a"};
    auto add = [&](std::initializer_list<const char*> more) {
        for (const char* a : more) args.push_back(a);
    };
    // Shared video, by default at 1600x1200 with every pixel 5x6, converted
    // to YUV with the BT.709 matrix and flagged with it, so that players show
    // the palette's colours. The encoder settings were chosen by measuring
    // the whole show (the phase interleave makes its pictures hard to
    // compress): at "high" the .mp4 takes about 1.1 times the show's length
    // and 830 MB, the .webm about 1.5 times and 1.35 GB.
    const int width = platformOptions.videoWidth;
    const int height = platformOptions.videoHeight;
    std::string scaled;
    if (width % 320 == 0 && height % 200 == 0) {
        scaled = "scale=" + std::to_string(width) + ":" + std::to_string(height) + ":flags=neighbor";
    } else {
        // As the window scales: a whole-number enlargement past the size,
        // then a reduction that blends only at pixel edges.
        const int wide = (width + 319) / 320 * 320;
        const int tall = (height + 199) / 200 * 200;
        scaled = "scale=" + std::to_string(wide) + ":" + std::to_string(tall) + ":flags=neighbor,scale=" +
                 std::to_string(width) + ":" + std::to_string(height) + ":flags=area";
    }
    // Pixels that make the picture 4:3 at any size (1 at 1600x1200).
    const int sarNumerator = 4 * height;
    const int sarDenominator = 3 * width;
    const int common = std::gcd(sarNumerator, sarDenominator);
    scaled += ":out_color_matrix=bt709:out_range=tv,format=yuv420p,setsar=" + std::to_string(sarNumerator / common) +
              "/" + std::to_string(sarDenominator / common);
    if (sarNumerator == sarDenominator) scaled.replace(scaled.size() - 3, 3, "1");
    const std::initializer_list<const char*> flagged = {"-colorspace", "bt709", "-color_primaries", "bt709",
                                                         "-color_trc", "bt709", "-color_range", "tv"};
    // --video-quality, low to best: each encoder's own scale.
    const int quality = std::clamp(platformOptions.videoQuality, 0, 3);
    const std::string x264Crf = std::to_string(std::array<int, 4>{30, 26, 22, 18}[quality]);
    const std::string vp9Crf = std::to_string(std::array<int, 4>{46, 40, 34, 28}[quality]);
    if (hasExtension(path, ".mkv")) {
        // Lossless, at the frame's own size, with VGA's 5:6 pixels flagged.
        add({"-vf", "setsar=5/6", "-c:v", "ffv1", "-level", "3", "-c:a", "flac", "-f", "matroska"});
    } else if (hasExtension(path, ".webm")) {
        add({"-vf", scaled.c_str(), "-c:v", "libvpx-vp9", "-crf", vp9Crf.c_str(), "-b:v", "0", "-deadline", "realtime",
             "-cpu-used", "6", "-row-mt", "1", "-tile-columns", "2"});
        add(flagged);
        add({"-c:a", "libopus", "-b:a", "192k", "-f", "webm"});
    } else {
        add({"-vf", scaled.c_str(), "-c:v", "libx264", "-preset", "medium", "-crf", x264Crf.c_str()});
        add(flagged);
        add({"-c:a", "aac", "-b:a", "192k"});
        if (hasExtension(path, ".mp4")) add({"-movflags", "+faststart", "-f", "mp4"});
    }
    // Every video says what it is.
    add({"-metadata", "title=HOLVANDRIK"});
    // The same command gives the same bytes: no version, date or random
    // identifier in the file.
    add({"-fflags", "+bitexact", "-flags:v", "+bitexact", "-flags:a", "+bitexact"});
    // The output ffmpeg writes: by default the file as an absolute file:
    // URL, or what the program opened for it (see video.cpp).
    args.push_back(output.empty() ? fileUrl(path) : output);
    return args;
}
