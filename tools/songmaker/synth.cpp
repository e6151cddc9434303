// The instrument synthesiser. Every sample is made from nothing but code:
// drums and the bell are one-shots shaped in time that die away to silence;
// the held instruments are sums of harmonics whose loop holds a whole number
// of periods of every oscillator, so the loop is seamless, with an optional
// attack part before the loop whose spectrum glides into the looped one.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "songmaker.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kMiddleC = 261.6255653005986;

// A small deterministic noise source, so that every run makes the same bytes.
struct Noise {
    uint32_t state;
    double next() {
        state = state * 1664525u + 1013904223u;
        return double(state >> 8) / double(1u << 23) - 1.0;
    }
};

// A two-pole filter section (the usual audio cookbook forms).
struct Biquad {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    double run(double x) {
        double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

enum class FilterKind { lowPass, highPass, bandPass };

Biquad makeFilter(FilterKind kind, double hz, double q, double rate) {
    double w = kTwoPi * hz / rate;
    double alpha = std::sin(w) / (2 * q);
    double c = std::cos(w);
    double a0 = 1 + alpha;
    Biquad f;
    switch (kind) {
    case FilterKind::lowPass:
        f.b0 = (1 - c) / 2;
        f.b1 = 1 - c;
        f.b2 = (1 - c) / 2;
        break;
    case FilterKind::highPass:
        f.b0 = (1 + c) / 2;
        f.b1 = -(1 + c);
        f.b2 = (1 + c) / 2;
        break;
    case FilterKind::bandPass:
        f.b0 = alpha;
        f.b1 = 0;
        f.b2 = -alpha;
        break;
    }
    f.a1 = -2 * c;
    f.a2 = 1 - alpha;
    f.b0 /= a0;
    f.b1 /= a0;
    f.b2 /= a0;
    f.a1 /= a0;
    f.a2 /= a0;
    return f;
}

// Scales the sound to the full 8-bit range and rounds it to bytes.
void finish(const std::vector<double>& x, SynthSample& out) {
    double peak = 0;
    for (double v : x) peak = std::max(peak, std::fabs(v));
    double scale = peak > 0 ? 127.0 / peak : 0;
    out.data.resize(x.size());
    for (size_t i = 0; i < x.size(); ++i) {
        double v = std::floor(x[i] * scale + 0.5);
        out.data[i] = int8_t(std::clamp(v, -127.0, 127.0));
    }
}

// Lets a one-shot die away to silence over its last samples.
void fadeTail(std::vector<double>& x, size_t count) {
    count = std::min(count, x.size());
    for (size_t i = 0; i < count; ++i) {
        double g = double(i) / double(count);
        x[x.size() - 1 - i] *= g * g;
    }
}

void setOneShot(SynthSample& out, uint32_t rate) {
    out.loops = false;
    out.loopStart = 0;
    out.loopEnd = 0;
    out.c2spd = rate;
}

// One oscillator of an additive voice: `cycles` whole periods per loop.
struct Oscillator {
    int cycles;
    double gain;
    bool randomPhase;
};

// amplitude(osc, h, hz, t): the level of harmonic h of oscillator osc, at hz when played at the
// voice's usual note, t seconds into the note (held at the loop start).
using Shape = std::function<double(int osc, int h, double hz, double t)>;

std::vector<double> additive(int attack, int loop, const std::vector<Oscillator>& oscillators,
                             double rate, const Shape& amplitude, uint32_t seed) {
    std::vector<double> x(size_t(attack + loop), 0.0);
    Noise phases{seed};
    for (size_t o = 0; o < oscillators.size(); ++o) {
        const Oscillator& osc = oscillators[o];
        double fundamental = double(osc.cycles) / loop * rate;
        for (int h = 1; 2 * h * osc.cycles < loop; ++h) {
            double phase = osc.randomPhase ? (phases.next() + 1) * kTwoPi / 2 : 0.0;
            int64_t step = int64_t(h) * osc.cycles;
            for (int n = 0; n < attack + loop; ++n) {
                double t = double(std::min(n, attack)) / rate;
                double a = osc.gain * amplitude(int(o), h, h * fundamental, t);
                if (a == 0) continue;
                int64_t k = (step * (n - attack)) % loop;
                if (k < 0) k += loop;
                x[size_t(n)] += a * std::sin(kTwoPi * double(k) / loop + phase);
            }
        }
    }
    return x;
}

void setLooped(SynthSample& out, int attack, int loop, int mainCycles) {
    out.loops = true;
    out.loopStart = uint32_t(attack);
    out.loopEnd = uint32_t(attack + loop);
    out.c2spd = uint32_t(std::floor(kMiddleC * loop / mainCycles + 0.5));
}

double lowPassGain(double hz, double cutoff, double order) {
    return 1.0 / std::sqrt(1.0 + std::pow(hz / cutoff, 2 * order));
}

double bump(double hz, double centre, double width) {
    double d = (hz - centre) / width;
    return std::exp(-d * d);
}

// Metallic partials of a cymbal: detuned square waves, as the old drum
// machines made them.
double metal(double t) {
    static const double kRatios[6] = {1.0, 1.4471, 1.6170, 1.9265, 2.5028, 2.6637};
    double sum = 0;
    for (double r : kRatios) sum += std::sin(kTwoPi * 341.0 * r * t) >= 0 ? 1.0 : -1.0;
    return sum / 6;
}

// A pitched drum: a sine whose pitch falls from baseHz + sweepHz towards
// baseHz, struck with a burst of low-passed noise, driven into tanh.
struct DrumVoice {
    int rate;
    double seconds;
    uint32_t noiseSeed;
    double noiseCutoff;
    double baseHz, sweepHz, sweepTime;
    double attack, decay;
    double noiseTime, noiseLevel;
    double drive;
    double fadeSeconds;
};

void pitchedDrum(const DrumVoice& v, SynthSample& out) {
    std::vector<double> x(size_t(v.rate * v.seconds));
    Noise noise{v.noiseSeed};
    Biquad strike = makeFilter(FilterKind::lowPass, v.noiseCutoff, 0.7, v.rate);
    double phase = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        double t = double(i) / v.rate;
        double hz = v.baseHz + v.sweepHz * std::exp(-t / v.sweepTime);
        phase += kTwoPi * hz / v.rate;
        double env = std::min(1.0, t / v.attack) * std::exp(-t / v.decay);
        double burst = strike.run(noise.next()) * std::exp(-t / v.noiseTime) * v.noiseLevel;
        x[i] = std::tanh(v.drive * (std::sin(phase) * env + burst));
    }
    fadeTail(x, size_t(v.rate * v.fadeSeconds));
    finish(x, out);
    setOneShot(out, uint32_t(v.rate));
}

void kick(SynthSample& out) {
    pitchedDrum(DrumVoice{11025, 0.32, 11, 2600, 47, 135, 0.032, 0.0015, 0.15, 0.004, 0.6, 1.7, 0.03}, out);
}

void snare(SynthSample& out) {
    const int rate = 16000;
    std::vector<double> x(size_t(rate * 0.2));
    Noise noise{23};
    Biquad high = makeFilter(FilterKind::highPass, 1100, 0.7, rate);
    Biquad low = makeFilter(FilterKind::lowPass, 6500, 0.7, rate);
    double phaseA = 0, phaseB = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        double t = double(i) / rate;
        double drop = 1 + 0.35 * std::exp(-t / 0.012);
        phaseA += kTwoPi * 185 * drop / rate;
        phaseB += kTwoPi * 332 * drop / rate;
        double tone = (0.7 * std::sin(phaseA) + 0.35 * std::sin(phaseB)) * std::exp(-t / 0.04);
        double hiss = low.run(high.run(noise.next())) * std::exp(-t / 0.065);
        double attack = std::min(1.0, t / 0.001);
        x[i] = std::tanh(1.3 * attack * (0.8 * tone + 1.1 * hiss));
    }
    fadeTail(x, size_t(rate * 0.03));
    finish(x, out);
    setOneShot(out, rate);
}

void hat(SynthSample& out) {
    const int rate = 22050;
    std::vector<double> x(size_t(rate * 0.07));
    Noise noise{37};
    Biquad highA = makeFilter(FilterKind::highPass, 6800, 0.7, rate);
    Biquad highB = makeFilter(FilterKind::highPass, 6800, 0.7, rate);
    for (size_t i = 0; i < x.size(); ++i) {
        double t = double(i) / rate;
        double raw = 0.55 * metal(t * 3.1) + 0.6 * noise.next();
        double env = std::min(1.0, t / 0.0008) * std::exp(-t / 0.016);
        x[i] = highB.run(highA.run(raw)) * env;
    }
    fadeTail(x, size_t(rate * 0.02));
    finish(x, out);
    setOneShot(out, rate);
}

void cymbal(SynthSample& out) {
    const int rate = 16000;
    std::vector<double> x(size_t(rate * 0.55));
    Noise noise{41};
    Biquad high = makeFilter(FilterKind::highPass, 3800, 0.6, rate);
    Biquad tone = makeFilter(FilterKind::bandPass, 6200, 0.9, rate);
    for (size_t i = 0; i < x.size(); ++i) {
        double t = double(i) / rate;
        double raw = 0.5 * metal(t * 2.3) + 0.8 * noise.next();
        double env = std::min(1.0, t / 0.002) * (0.25 * std::exp(-t / 0.03) + 0.75 * std::exp(-t / 0.2));
        double h = high.run(raw);
        x[i] = (h + 0.5 * tone.run(h)) * env;
    }
    fadeTail(x, size_t(rate * 0.12));
    finish(x, out);
    setOneShot(out, rate);
}

void tom(SynthSample& out) {
    pitchedDrum(DrumVoice{11025, 0.4, 53, 1800, 96, 70, 0.07, 0.002, 0.13, 0.012, 0.5, 1.4, 0.05}, out);
}

// A plucked synth bass: a saw whose filter closes during the attack, with a
// sine an octave below for weight. Its loop is two periods of the saw.
void bass(SynthSample& out) {
    const int loop = 256, attack = 1024;
    const double rate = 7040;  // played around A1
    std::vector<Oscillator> osc = {{2, 1.0, false}, {1, 0.55, false}};
    auto shape = [](int o, int h, double hz, double t) {
        if (o == 1) return h == 1 ? 1.0 : 0.0;  // the sub oscillator is a plain sine
        double cutoff = 330 + 1500 * std::exp(-t / 0.045);
        return (1.0 / h) * lowPassGain(hz, cutoff, 2) * (1 + 0.7 * bump(hz, cutoff, cutoff * 0.35));
    };
    std::vector<double> x = additive(attack, loop, osc, rate, shape, 5);
    finish(x, out);
    setLooped(out, attack, loop, 2);
}

// A warm string pad: three saws a few cents apart, softly filtered.
void pad(SynthSample& out) {
    const int loop = 4096;
    std::vector<Oscillator> osc = {{127, 0.8, true}, {128, 1.0, true}, {129, 0.8, true}};
    auto shape = [](int, int h, double hz, double) {
        return (1.0 / h) * lowPassGain(hz, 2200, 2) * (h % 2 ? 1.0 : 0.8);
    };
    std::vector<double> x = additive(0, loop, osc, 8372, shape, 7);
    finish(x, out);
    setLooped(out, 0, loop, 128);
}

// A voice pad singing "ah": two detuned saws through three formants.
void choir(SynthSample& out) {
    const int loop = 4096;
    const double rate = 14080;  // played around A4
    std::vector<Oscillator> osc = {{128, 1.0, true}, {129, 0.9, true}, {127, 0.6, true}};
    auto shape = [](int, int h, double hz, double) {
        double formants = bump(hz, 760, 170) + 0.55 * bump(hz, 1180, 200) + 0.3 * bump(hz, 2650, 320);
        return (1.0 / std::sqrt(double(h))) * (0.06 + formants) * lowPassGain(hz, 3500, 2);
    };
    std::vector<double> x = additive(0, loop, osc, rate, shape, 9);
    finish(x, out);
    setLooped(out, 0, loop, 128);
}

// The lead: a square and a saw blended, two oscillators slightly apart.
void lead(SynthSample& out) {
    const int loop = 4096;
    const double rate = 21096;  // played around E5
    std::vector<Oscillator> osc = {{128, 1.0, false}, {129, 0.6, true}};
    auto shape = [](int, int h, double hz, double) {
        return (h % 2 ? 1.0 : 0.4) / h * lowPassGain(hz, 6500, 2);
    };
    std::vector<double> x = additive(0, loop, osc, rate, shape, 13);
    finish(x, out);
    setLooped(out, 0, loop, 128);
}

// The arpeggio voice: a band-limited 25% pulse of one period.
void chip(SynthSample& out) {
    const int loop = 64;
    std::vector<double> x(loop, 0.0);
    const double duty = 0.25;
    for (int h = 1; 2 * h < loop; ++h) {
        double sigma = std::sin(3.141592653589793 * h / 32) / (3.141592653589793 * h / 32);
        double a = std::sin(3.141592653589793 * h * duty) / h * sigma;
        for (int n = 0; n < loop; ++n) x[size_t(n)] += a * std::cos(kTwoPi * h * n / loop);
    }
    finish(x, out);
    setLooped(out, 0, loop, 1);
}

// A bright chord stab: three saws spread wide, the filter closing after the hit.
void stab(SynthSample& out) {
    const int loop = 4096, attack = 2560;
    const double rate = 16744;  // played around C5
    std::vector<Oscillator> osc = {{126, 0.8, true}, {128, 1.0, true}, {130, 0.8, true}};
    auto shape = [](int, int h, double hz, double t) {
        double cutoff = 1700 + 5200 * std::exp(-t / 0.05);
        return (1.0 / h) * lowPassGain(hz, cutoff, 2);
    };
    std::vector<double> x = additive(attack, loop, osc, rate, shape, 17);
    finish(x, out);
    setLooped(out, attack, loop, 128);
}

// A bell: harmonic partials that ring down to silence, the higher ones
// sooner, and two inharmonic partials that give the strike its metal. A
// one-shot, so a bell never hangs on under the music that follows.
void bell(SynthSample& out) {
    const double rate = 16744;  // played around C5
    const double fundamental = rate / 32;
    const size_t length = size_t(rate * 1.3);
    struct Partial {
        double ratio, level, decay;
    };
    static const Partial kPartials[] = {
        {1.0, 1.0, 0.42}, {2.0, 0.45, 0.16}, {3.0, 0.25, 0.07}, {4.0, 0.18, 0.045},
        {6.0, 0.1, 0.025}, {2.76, 0.35, 0.09}, {5.40, 0.15, 0.04},
    };
    std::vector<double> x(length, 0.0);
    for (size_t n = 0; n < length; ++n) {
        double t = double(n) / rate;
        for (const Partial& p : kPartials) {
            if (p.ratio * fundamental * 2 >= rate) continue;
            x[n] += p.level * std::exp(-t / p.decay) * std::sin(kTwoPi * fundamental * p.ratio * t);
        }
    }
    for (int n = 0; n < 24; ++n) x[size_t(n)] *= double(n) / 24;  // soften the strike
    fadeTail(x, size_t(rate * 0.25));
    finish(x, out);
    setOneShot(out, uint32_t(std::floor(kMiddleC * 32 + 0.5)));
}

struct Recipe {
    const char* name;
    void (*make)(SynthSample&);
};

const Recipe kRecipes[] = {
    {"kick", kick},   {"snare", snare}, {"hat", hat},     {"cymbal", cymbal},
    {"tom", tom},     {"bass", bass},   {"pad", pad},     {"choir", choir},
    {"lead", lead},   {"chip", chip},   {"stab", stab},   {"bell", bell},
};

}  // namespace

bool synthesise(const std::string& recipe, SynthSample& out) {
    for (const Recipe& r : kRecipes) {
        if (recipe == r.name) {
            out = SynthSample{};
            r.make(out);
            return true;
        }
    }
    return false;
}

std::vector<std::string> recipeNames() {
    std::vector<std::string> names;
    for (const Recipe& r : kRecipes) names.push_back(r.name);
    return names;
}
