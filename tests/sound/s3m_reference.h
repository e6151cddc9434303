#pragma once
// Established players as references for modules built in the tests: the same
// module rendered by our player, by libopenmpt and by libxmp (each where it
// is installed), and what the comparisons measure of a rendering: each
// tick's loudness and its pitch.
#include <cmath>
#include <cstdint>
#include <vector>

#include "sound/s3m_fixture.h"

#ifdef HOLVANDRIK_HAVE_OPENMPT
#include "support/openmpt_render.h"
#endif
#ifdef HOLVANDRIK_HAVE_XMP
#include <xmp.h>
#endif

namespace s3mfix {

constexpr uint32_t kTickFrames = 882;  // a tick at tempo 125

inline std::vector<int16_t> renderOurs(const Module& m, uint64_t frames) {
    Playback p(m);
    p.run(frames);
    return p.audio;
}

constexpr bool haveOpenmpt() {
#ifdef HOLVANDRIK_HAVE_OPENMPT
    return true;
#else
    return false;
#endif
}

constexpr bool haveXmp() {
#ifdef HOLVANDRIK_HAVE_XMP
    return true;
#else
    return false;
#endif
}

// libopenmpt (support/openmpt_render.h); empty without it.
inline std::vector<int16_t> renderOpenmpt(const Module& m, uint64_t frames) {
#ifdef HOLVANDRIK_HAVE_OPENMPT
    return renderWithOpenmpt(writeS3m(m), frames, 256);
#else
    (void)m;
    (void)frames;
    return {};
#endif
}

// libxmp with linear interpolation and full stereo separation; empty
// without it.
inline std::vector<int16_t> renderXmp(const Module& m, uint64_t frames) {
    std::vector<int16_t> audio;
#ifdef HOLVANDRIK_HAVE_XMP
    std::vector<uint8_t> file = writeS3m(m);
    xmp_context context = xmp_create_context();
    if (xmp_load_module_from_memory(context, file.data(), static_cast<long>(file.size())) == 0) {
        xmp_start_player(context, 44100, 0);
        xmp_set_player(context, XMP_PLAYER_MIX, 100);
        xmp_set_player(context, XMP_PLAYER_INTERP, XMP_INTERP_LINEAR);
        std::vector<int16_t> buffer(2 * 256);
        while (audio.size() / 2 < frames &&
               xmp_play_buffer(context, buffer.data(), static_cast<int>(buffer.size() * sizeof(int16_t)), 1) == 0)
            audio.insert(audio.end(), buffer.begin(), buffer.end());
        xmp_end_player(context);
        xmp_release_module(context);
    }
    xmp_free_context(context);
    if (audio.size() > 2 * frames) audio.resize(2 * frames);
#else
    (void)m;
    (void)frames;
#endif
    return audio;
}

// Which side of a rendering a level is taken of.
enum class Side { mono, left, right };

// Loudness of each tick of kTickFrames, leaving out its first 300 frames,
// where the players ramp volume changes each in its own way.
inline std::vector<double> tickLevels(const std::vector<int16_t>& audio, int ticks, Side side = Side::mono) {
    std::vector<double> levels;
    for (int t = 0; t < ticks; ++t) {
        double sum = 0;
        size_t n = 0;
        for (size_t i = static_cast<size_t>(t) * kTickFrames + 300; i < static_cast<size_t>(t + 1) * kTickFrames;
             ++i, ++n) {
            double x = 0;
            if (2 * i + 1 < audio.size()) {
                x = side == Side::left    ? 2.0 * audio[2 * i]
                    : side == Side::right ? 2.0 * audio[2 * i + 1]
                                          : audio[2 * i] + audio[2 * i + 1];
            }
            sum += x * x;
        }
        levels.push_back(std::sqrt(sum / static_cast<double>(n)));
    }
    return levels;
}

// The frequency of the mono signal from its rising zero crossings between
// two frames; 0 for fewer than two.
inline double frequency(const std::vector<int16_t>& audio, size_t from, size_t to) {
    double first = -1, last = -1;
    long crossings = 0;
    for (size_t i = from + 1; i < to && 2 * i + 1 < audio.size(); ++i) {
        double a = audio[2 * i - 2] + audio[2 * i - 1], b = audio[2 * i] + audio[2 * i + 1];
        if (a < 0 && b >= 0) {
            double t = static_cast<double>(i - 1) + (-a) / (b - a);
            if (first < 0) first = t;
            last = t;
            ++crossings;
        }
    }
    return crossings > 1 ? static_cast<double>(crossings - 1) * 44100.0 / (last - first) : 0.0;
}

// The pitch of each tick (from its 150th frame on), 0 for a silent one.
inline std::vector<double> tickPitches(const std::vector<int16_t>& audio, int ticks) {
    std::vector<double> pitches;
    for (int t = 0; t < ticks; ++t)
        pitches.push_back(frequency(audio, static_cast<size_t>(t) * kTickFrames + 150,
                                    static_cast<size_t>(t + 1) * kTickFrames));
    return pitches;
}

}  // namespace s3mfix
