#include "sound/s3mplayer.h"

#include <algorithm>
#include <cstring>

#include "sound/songimage.h"
#include "platform/clock.h"
#include "sound/mixer.h"
#include "sound/playerrefs.h"
#include "sound/s3mmodule.h"

namespace {

constexpr uint8_t kNoNote = 255;
constexpr uint8_t kNoteCut = 254;
constexpr uint8_t kNoVolume = 255;
constexpr uint8_t kOrderSkip = 254;
constexpr uint8_t kOrderEnd = 255;
constexpr int kRows = 64;
constexpr int kTempoMin = 32;  // the lowest tempo a song can set
constexpr int kMemorySlots = 10;

// Scream Tracker 3's octave-0 note periods (times 16).
constexpr int32_t kNotePeriods[12] = {1712, 1616, 1524, 1440, 1356, 1280, 1208, 1140, 1076, 1016, 960, 907};
// The C2 rates that S2x selects.
constexpr uint32_t kFinetuneRates[16] = {7895, 7941, 7985, 8046, 8107, 8169, 8232, 8280,
                                         8363, 8413, 8463, 8529, 8581, 8651, 8723, 8757};
// A period of 1712 plays a sample at its C2 rate.
constexpr uint64_t kPeriodClock = 8363ull * 1712ull;
constexpr int32_t kAmigaPeriodMin = 452;
constexpr int32_t kAmigaPeriodMax = 3424;
constexpr int32_t kPeriodMin = 1;  // below it a note stops
constexpr int32_t kPeriodHighest = 64;  // the highest pitch that sounds
constexpr int32_t kPeriodMax = 32767;
// 2^(semitone / 12) in 16.16 fixed point: the semitones of the exact
// frequencies that modules saved by Impulse Tracker play.
constexpr uint32_t kSemitoneRatios[12] = {65536, 69433, 73562, 77936, 82570,  87480,
                                          92682, 98193, 104032, 110218, 116772, 123715};

// Half a wave of the vibrato and tremolo sine, amplitude 255.
constexpr int16_t kSineHalf[32] = {0,   24,  49,  74,  97,  120, 141, 161, 180, 197, 212, 224, 235, 244, 250, 253,
                                   255, 253, 250, 244, 235, 224, 212, 197, 180, 161, 141, 120, 97,  74,  49,  24};

enum Effect : uint8_t {
    effectNone = 0,
    effectSpeed = 1,  // A
    effectJump,       // B
    effectBreak,      // C
    effectVolumeSlide,  // D
    effectPortaDown,    // E
    effectPortaUp,      // F
    effectTonePorta,    // G
    effectVibrato,      // H
    effectTremor,       // I
    effectArpeggio,     // J
    effectVibratoSlide,  // K
    effectPortaSlide,    // L
    effectM,
    effectN,
    effectOffset,  // O
    effectP,
    effectRetrig,   // Q
    effectTremolo,  // R
    effectSpecial,  // S
    effectTempo,    // T
    effectFineVibrato,  // U
    effectGlobalVolume,  // V
    effectW,
    effectPanning,  // X
};

struct Event {
    uint8_t note;
    uint8_t instrument;
    uint8_t volume;
    uint8_t command;
    uint8_t info;
};

struct Channel {
    Event event;
    uint8_t param;  // the effect's parameter after its memory
    int instrument;
    uint16_t handle;
    uint32_t c2Rate;
    uint8_t note;  // the last note played
    // The pitch: a Scream Tracker period, or for modules saved by Impulse
    // Tracker a frequency in Hz; 0 none.
    int32_t period;
    int32_t targetPeriod;
    int32_t outPeriod;
    int volume;
    int outVolume;
    int pan;
    bool muted;
    uint8_t memory[kMemorySlots];  // the effects' parameter memories (see memorySlot)
    uint8_t portaSpeed;
    uint8_t offsetMemory;
    uint32_t noteOffset;  // where the last note started in its sample
    int32_t arpeggioPeriod;  // the period an arpeggio played this tick, 0 none
    int32_t lastArpeggio;    // the same for the tick before
    uint8_t vibratoSpeed, vibratoDepth, vibratoPosition, vibratoWave;
    uint8_t tremoloSpeed, tremoloDepth, tremoloPosition, tremoloWave;
    int tremorCount;
    bool tremorOff;
    // Ticks the retrigger has counted since the last note; for modules saved
    // by Impulse Tracker the ticks left to the next retrigger.
    int retrigCount;
    bool glissando;
    bool stopVoice;  // the note has ended; the voice stops at the next update
    int delayTick;  // tick at which a delayed note starts, -1 none
    int cutTick;    // tick at which the note is cut, -1 none
};

struct Player {
    bool playing;
    bool ended;
    bool loopAtEnd = true;
    bool wavesOnFirstTick = true;
    uint8_t* image;
    const uint8_t* orderList;
    const uint8_t* instruments;
    const uint8_t* patternTable;  // nullptr once released
    int orderCount, instrumentCount, patternCount, channelCount;
    uint16_t flags;
    int globalVolume;
    int speed, tempo;
    uint32_t tickFrames;
    uint32_t framesLeftInTick;
    uint64_t framesRendered;
    uint64_t endFrame;
    int order, row, tick;
    int repeat;        // repetition of the current row under pattern delay
    int rowTick;       // ticks since the row began, its repetitions included
    int patternDelay;  // repetitions still to come
    int fineDelay;     // extra ticks of every repetition of the row (S6x)
    int jumpOrder, breakRow;  // -1: none
    int loopRow, loopCount;
    bool loopJump;
    // Where the packed rows of the current pattern are read.
    const uint8_t* rows;
    uint32_t rowsLength;
    uint32_t cursor;
    int cursorRow;
    uint32_t random;
    Channel channels[kSongMaxChannels];
    uint64_t visited[kMaxOrders];  // one bit per row
};

Player player;
PlayerRowListener rowListener = nullptr;

bool fastSlides() { return player.flags & kSongFlagFastSlides; }
bool savedByImpulseTracker() { return player.flags & kSongFlagImpulseTracker; }

// The frequency in Hz at which a module saved by Impulse Tracker plays a
// note: the C2 rate at C-4, 2^(1/12) from semitone to semitone, in whole
// hertz (truncated); 0 for no note.
int32_t noteFrequency(uint8_t note, uint32_t c2Rate) {
    int semitone = note & 0x0F, octave = note >> 4;
    if (semitone >= 12) return 0;
    uint64_t hertz = (static_cast<uint64_t>(c2Rate) * kSemitoneRatios[semitone] << octave) >> 20;
    return static_cast<int32_t>(std::min<uint64_t>(hertz, INT32_MAX - 1));
}

// The channel's pitch of a note: its period, or its frequency.
int32_t notePitch(uint8_t note, uint32_t c2Rate) {
    return savedByImpulseTracker() ? noteFrequency(note, c2Rate) : playerNotePeriod(note, c2Rate);
}

// A pitch moved by `amount` periods (positive: down). A frequency moves as
// its period kPeriodClock / f would, kept in whole hertz: down it ends at 0,
// up it becomes INT32_MAX where that period would reach 0.
int32_t slidePitch(int32_t pitch, int32_t amount) {
    if (!savedByImpulseTracker()) return pitch + amount;
    if (amount == 0 || pitch <= 0) return pitch;
    uint64_t hertz = static_cast<uint64_t>(pitch);
    if (amount > 0) return static_cast<int32_t>(kPeriodClock * hertz / (kPeriodClock + hertz * amount));
    uint64_t rise = hertz * static_cast<uint64_t>(-amount);
    if (rise >= kPeriodClock) return INT32_MAX;
    return static_cast<int32_t>(std::min<uint64_t>(kPeriodClock * hertz / (kPeriodClock - rise), INT32_MAX));
}

// True for a pitch that a slide took past the highest pitch there is (or a
// frequency below 1 Hz).
bool pitchOutOfRange(int32_t pitch) {
    return savedByImpulseTracker() ? pitch < 1 || pitch == INT32_MAX : pitch < kPeriodMin;
}

// Pitch limits: the Amiga's periods 452 to 3424 when the song asks for them,
// else periods 1 to 32767 (for frequencies: at least 1 Hz).
int32_t clampPeriod(int32_t period) {
    if (savedByImpulseTracker()) {
        constexpr auto kAmigaLowest = static_cast<int32_t>((kPeriodClock + kAmigaPeriodMax - 1) / kAmigaPeriodMax);
        constexpr auto kAmigaHighest = static_cast<int32_t>(kPeriodClock / kAmigaPeriodMin);
        if (player.flags & kSongFlagAmigaLimits) return std::clamp(period, kAmigaLowest, kAmigaHighest);
        return std::max(period, 1);
    }
    if (player.flags & kSongFlagAmigaLimits) return std::clamp(period, kAmigaPeriodMin, kAmigaPeriodMax);
    return std::clamp(period, kPeriodMin, kPeriodMax);
}

// The playback rate of a pitch (16.16 fixed point). Periods go on below the
// highest pitch, which is what sounds then; frequencies sound as they are.
uint64_t pitchRate(int32_t pitch) {
    if (pitch <= 0) return 0;
    if (savedByImpulseTracker()) return static_cast<uint64_t>(pitch) << 16;
    return playerPeriodRate(std::max(pitch, kPeriodHighest));
}

int waveform(uint8_t wave, uint8_t position) {
    position &= 63;
    switch (wave & 3) {
    case 1:  // ramp down
        return 255 - position * 8;
    case 2:  // square
        return position < 32 ? 255 : -255;
    case 3: {  // random
        player.random = player.random * 1103515245u + 12345u;
        return static_cast<int>((player.random >> 16) & 511) - 256;
    }
    default:
        return position < 32 ? kSineHalf[position] : -kSineHalf[position - 32];
    }
}

const uint8_t* instrumentRecord(int instrument) {
    if (instrument < 1 || instrument > player.instrumentCount) return nullptr;
    return player.instruments + static_cast<size_t>(instrument - 1) * kSongInstrumentSize;
}

// The memory slot of an effect's parameter: a non-zero parameter is written
// to it, and an effect that `reads` it plays a zero parameter as the one
// stored there; -1 for an effect without one.
//
// Scream Tracker 3 has one memory for the channel. Every effect below
// writes it, tone portamento and the sample offset included; those two and
// the vibratos take their own settings instead (the portamento speed, the
// offset and the vibrato's speed and depth, set nibble by nibble), so that
// H00 after DF3 keeps the vibrato it had.
//
// Impulse Tracker gives each effect its own memory, but for three shared
// ones: E and F (the portamento), D, K and L (the volume slide), H and U.
int memorySlot(uint8_t command, bool& reads) {
    reads = true;
    if (!savedByImpulseTracker()) {
        switch (command) {
        case effectTonePorta: case effectOffset:
            reads = false;
            return 0;
        case effectVolumeSlide: case effectPortaDown: case effectPortaUp: case effectVibrato: case effectTremor:
        case effectArpeggio: case effectVibratoSlide: case effectPortaSlide: case effectRetrig: case effectTremolo:
        case effectSpecial: case effectTempo: case effectFineVibrato:
            return 0;
        default:
            return -1;
        }
    }
    switch (command) {
    case effectVolumeSlide: case effectVibratoSlide: case effectPortaSlide: return 1;
    case effectPortaDown: case effectPortaUp: return 2;
    case effectVibrato: case effectFineVibrato: return 3;
    case effectTremor: return 4;
    case effectArpeggio: return 5;
    case effectRetrig: return 6;
    case effectTremolo: return 7;
    case effectSpecial: return 8;
    case effectTempo: return 9;
    default: return -1;
    }
}

// Points the row reader at the pattern of the current order.
void enterPattern() {
    player.rows = nullptr;
    player.rowsLength = 0;
    player.cursor = 0;
    player.cursorRow = 0;
    if (player.patternTable == nullptr) return;
    int pattern = player.orderList[player.order];
    if (pattern >= player.patternCount) return;
    const uint8_t* block = static_cast<const uint8_t*>(loadReference(player.patternTable + 4 * pattern));
    if (block == nullptr) return;
    player.rows = block + 2;
    player.rowsLength = readWord(block);
}

// Reads the events of the current row into the channels.
void readRow() {
    for (int c = 0; c < player.channelCount; ++c)
        player.channels[c].event = Event{kNoNote, 0, kNoVolume, effectNone, 0};
    if (player.rows == nullptr) return;
    if (player.cursorRow > player.row) {
        player.cursor = 0;
        player.cursorRow = 0;
    }
    const uint8_t* d = player.rows;
    uint32_t n = player.rowsLength;
    uint32_t& p = player.cursor;
    while (player.cursorRow <= player.row && p < n) {
        uint8_t what = d[p++];
        if (what == 0) {
            ++player.cursorRow;
            continue;
        }
        Event e{kNoNote, 0, kNoVolume, effectNone, 0};
        bool complete = true;
        if (what & 0x20) {
            if (n - p < 2) { complete = false; p = n; break; }
            e.note = d[p];
            e.instrument = d[p + 1];
            p += 2;
        }
        if (what & 0x40) {
            if (n - p < 1) { complete = false; p = n; break; }
            e.volume = d[p++];
        }
        if (what & 0x80) {
            if (n - p < 2) { complete = false; p = n; break; }
            e.command = d[p];
            e.info = d[p + 1];
            p += 2;
        }
        int c = what & 0x1F;
        if (complete && player.cursorRow == player.row && c < player.channelCount) {
            Event& target = player.channels[c].event;
            if (what & 0x20) {
                target.note = e.note;
                target.instrument = e.instrument;
            }
            if (what & 0x40) target.volume = e.volume;
            if (what & 0x80) {
                target.command = e.command;
                target.info = e.info;
            }
        }
    }
}

// A note byte holds the octave in its high nibble and the semitone in its
// low one; a semitone of 12 to 15 counts on into the next octave (0x4C is
// C-5). kNoNote for a byte that names no note then.
uint8_t playableNote(uint8_t note) {
    int n = (note >> 4) * 12 + (note & 0x0F);
    if (n / 12 > 15) return kNoNote;
    return static_cast<uint8_t>((n / 12) << 4 | (n % 12));
}

void startNote(int c, Channel& ch, uint32_t offset) {
    const uint8_t* rec = instrumentRecord(ch.instrument);
    ch.handle = rec ? readWord(rec + kDeviceHandle) : 0;
    if (rec == nullptr || rec[kInstrumentTypeOffset] == kSongInstrumentFm || ch.handle == 0) {
        mixerStopVoice(c);
        ch.handle = 0;
        return;
    }
    mixerStartVoice(c, ch.handle, offset);
}

// Note, instrument and volume of the channel's event (on tick 0, or on the
// tick a note delay names).
void triggerEvent(int c) {
    Channel& ch = player.channels[c];
    const Event& e = ch.event;
    bool porta = e.command == effectTonePorta || e.command == effectPortaSlide;
    if (e.instrument != 0) {
        const uint8_t* rec = instrumentRecord(e.instrument);
        // An instrument without a sample keeps the volume and rate playing
        // (a new note on it is silent).
        if (rec != nullptr) ch.instrument = e.instrument;
        if (rec != nullptr && (readWord(rec + kDeviceHandle) != 0 || rec[kInstrumentTypeOffset] == kSongInstrumentFm)) {
            ch.volume = std::min<int>(rec[kVolume], 64);
            ch.c2Rate = readDword(rec + kC2Rate);
        }
    }
    if (e.note == kNoteCut) {
        mixerStopVoice(c);
        ch.period = 0;
    } else if (e.note != kNoNote && playableNote(e.note) != kNoNote) {
        uint8_t note = playableNote(e.note);
        int32_t period = notePitch(note, ch.c2Rate);
        if (porta && ch.period != 0 && mixerVoiceActive(c)) {
            ch.targetPeriod = period;
        } else if (period != 0) {
            ch.note = note;
            ch.period = clampPeriod(period);
            ch.targetPeriod = ch.period;
            // A note without an instrument number starts where the last one did.
            uint32_t offset = e.instrument == 0 ? ch.noteOffset : 0;
            if (e.command == effectOffset) {
                if (e.info != 0) ch.offsetMemory = e.info;
                offset = static_cast<uint32_t>(ch.offsetMemory) << 8;
            }
            ch.noteOffset = offset;
            // Every note restarts the waves, whatever S3x and S4x chose.
            ch.vibratoPosition = 0;
            ch.tremoloPosition = 0;
            ch.tremorCount = 0;
            ch.tremorOff = false;
            if (!savedByImpulseTracker()) ch.retrigCount = 0;
            startNote(c, ch, offset);
        }
    }
    if (e.volume != kNoVolume) ch.volume = std::min<int>(e.volume, 64);
}

void volumeSlide(Channel& ch, uint8_t param, bool firstTick, bool slideOnFirstTick) {
    int up = param >> 4, down = param & 0x0F;
    if (down == 0x0F && up != 0) {
        if (firstTick) ch.volume += up;
    } else if (up == 0x0F && down != 0) {
        if (firstTick) ch.volume -= down;
    } else if (firstTick && !slideOnFirstTick && (param == 0x0F || param == 0xF0)) {
        ch.volume += up - down;  // a full-speed slide moves on the first tick too
    } else if (!firstTick || slideOnFirstTick) {
        if (down != 0) ch.volume -= down;
        else ch.volume += up;
    }
    ch.volume = std::clamp(ch.volume, 0, 64);
}

void portamento(Channel& ch, uint8_t param, bool firstTick, int direction) {
    if (ch.period == 0) return;
    // Right after an arpeggio the slide goes on from the note it played last.
    if (ch.lastArpeggio != 0) {
        ch.period = ch.lastArpeggio;
        ch.lastArpeggio = 0;
    }
    int amount = 0;
    if (param >= 0xF0) {
        if (firstTick) amount = (param & 0x0F) * 4;
    } else if (param >= 0xE0) {
        if (firstTick) amount = param & 0x0F;
    } else if (!firstTick) {
        amount = param * 4;
    }
    if (amount == 0) return;
    int32_t period = slidePitch(ch.period, direction * amount);
    if (pitchOutOfRange(period) && !(player.flags & kSongFlagAmigaLimits)) {
        // Sliding above the highest pitch (or a frequency below 1 Hz) ends the note.
        ch.period = 0;
        ch.stopVoice = true;
        return;
    }
    ch.period = clampPeriod(period);
}

void tonePortamento(Channel& ch) {
    if (ch.period == 0 || ch.targetPeriod == 0) return;
    int32_t speed = ch.portaSpeed * 4;
    if (savedByImpulseTracker()) speed = -speed;  // a frequency rises toward a higher target
    if (ch.period < ch.targetPeriod) ch.period = std::min(slidePitch(ch.period, speed), ch.targetPeriod);
    else if (ch.period > ch.targetPeriod) ch.period = std::max(slidePitch(ch.period, -speed), ch.targetPeriod);
    // The pitch limits stop the glide where they stand, short of the target.
    ch.period = clampPeriod(ch.period);
    ch.outPeriod = ch.period;
    if (ch.glissando) {
        // Round to the nearest semitone of the channel's sample.
        int32_t best = ch.period, bestDistance = INT32_MAX;
        for (int octave = 0; octave < 10; ++octave)
            for (int s = 0; s < 12; ++s) {
                int32_t p = notePitch(static_cast<uint8_t>(octave << 4 | s), ch.c2Rate);
                int32_t distance = p > ch.period ? p - ch.period : ch.period - p;
                if (p && distance < bestDistance) {
                    bestDistance = distance;
                    best = p;
                }
            }
        ch.outPeriod = best;
    }
}

// Vibrato and tremolo sound at their wave's position on every tick of their
// rows; the position moves on on every tick but the row's first.
void vibrato(Channel& ch, bool fine, bool advance) {
    int delta = waveform(ch.vibratoWave, ch.vibratoPosition) * ch.vibratoDepth;
    delta = fine ? delta >> 7 : delta >> 5;
    ch.outPeriod = slidePitch(ch.period, delta);
    if (advance) ch.vibratoPosition = static_cast<uint8_t>((ch.vibratoPosition + ch.vibratoSpeed) & 63);
}

void tremolo(Channel& ch, bool advance) {
    int delta = (waveform(ch.tremoloWave, ch.tremoloPosition) * ch.tremoloDepth) >> 6;
    ch.outVolume = std::clamp(ch.volume + delta, 0, 64);
    if (advance) ch.tremoloPosition = static_cast<uint8_t>((ch.tremoloPosition + ch.tremoloSpeed) & 63);
}

// Tremor counts every tick of its rows, the first included, from the
// channel's last note on; the count runs on across rows (a row without
// tremor pauses it, and gives the note its volume back). The note sounds
// for x + 1 ticks and is silent for y + 1.
void tremor(Channel& ch, uint8_t param) {
    int on = (param >> 4) + 1, off = (param & 0x0F) + 1;
    int count = ch.tremorCount % (on + off);
    ch.tremorOff = count >= on;
    ch.tremorCount = count + 1;
}

void setVibrato(Channel& ch, uint8_t param) {
    if (param >> 4) ch.vibratoSpeed = param >> 4;
    if (param & 0x0F) ch.vibratoDepth = param & 0x0F;
}

// Retrigger counts every tick it runs on, the first tick of its rows
// included, from the channel's last note on (rows without it pause the
// count); it restarts the note on each tick that the count before it makes a
// whole number of intervals. An interval of 0 counts as 1.
//
// In modules saved by Impulse Tracker it counts down instead: a row with a
// note sets the count to the interval on its first tick (not again when a
// pattern delay repeats the row); on every other tick the count goes down
// by one, or runs out (or was out already) and starts over from the
// interval with a retrigger.
//
// A note that has played to its end stays silent, at the volume it had: a
// retrigger restarts only a sample that still plays (but for Scream Tracker
// 3's UltraSound driver, which starts an ended sample over again).
void retrig(int c, Channel& ch, uint8_t param) {
    if (savedByImpulseTracker()) {
        if (player.tick == 0 && player.repeat == 0 && ch.event.note != kNoNote) {
            ch.retrigCount = param & 0x0F;
            return;
        }
        if (ch.retrigCount > 0 && --ch.retrigCount > 0) return;
        ch.retrigCount = param & 0x0F;
    } else {
        int interval = std::max(param & 0x0F, 1);
        int count = ch.retrigCount++;
        if (count == 0 || count % interval != 0) return;
    }
    if (!mixerVoiceActive(c) && !(player.flags & kSongFlagUltraSound)) return;
    int v = ch.volume;
    switch (param >> 4) {
    case 1: v -= 1; break;
    case 2: v -= 2; break;
    case 3: v -= 4; break;
    case 4: v -= 8; break;
    case 5: v -= 16; break;
    case 6: v = v * 2 / 3; break;
    case 7: v = v / 2; break;
    case 9: v += 1; break;
    case 10: v += 2; break;
    case 11: v += 4; break;
    case 12: v += 8; break;
    case 13: v += 16; break;
    case 14: v = v * 3 / 2; break;
    case 15: v = v * 2; break;
    default: break;
    }
    ch.volume = std::clamp(v, 0, 64);
    if (ch.period != 0) startNote(c, ch, 0);
}

// Arpeggio plays the note and the two notes above it in turn, without
// moving the channel's period; the turns run on through the repetitions of
// a row under pattern delay.
void arpeggio(Channel& ch, uint8_t param) {
    if (ch.note == kNoNote || ch.period == 0) return;
    int step = player.rowTick % 3;
    int add = step == 1 ? (param >> 4) : step == 2 ? (param & 0x0F) : 0;
    int n = (ch.note >> 4) * 12 + (ch.note & 0x0F) + add;
    int32_t period = notePitch(static_cast<uint8_t>((n / 12) << 4 | (n % 12)), ch.c2Rate);
    if (period == 0) return;
    ch.outPeriod = clampPeriod(period);
    ch.arpeggioPeriod = ch.outPeriod;
}

// The tick-0 part of the channel's effect.
void firstTickEffect(int c) {
    Channel& ch = player.channels[c];
    uint8_t p = ch.param;
    switch (ch.event.command) {
    case effectSpeed:
        if (p) player.speed = p;
        break;
    case effectJump:
        player.jumpOrder = p;
        break;
    case effectBreak: {
        int row = (p >> 4) * 10 + (p & 0x0F);
        player.breakRow = row < kRows ? row : 0;
        break;
    }
    case effectVolumeSlide:
        volumeSlide(ch, p, true, fastSlides());
        break;
    case effectPortaDown:
        portamento(ch, p, true, +1);
        break;
    case effectPortaUp:
        portamento(ch, p, true, -1);
        break;
    case effectTonePorta:
        if (ch.event.info) ch.portaSpeed = ch.event.info;
        break;
    case effectVibrato:
    case effectFineVibrato:
        setVibrato(ch, ch.event.info);
        if (player.wavesOnFirstTick) vibrato(ch, ch.event.command == effectFineVibrato, false);
        break;
    case effectVibratoSlide:
        if (player.wavesOnFirstTick) vibrato(ch, false, false);
        // The volume slides beside vibrato or portamento as under D.
        volumeSlide(ch, p, true, fastSlides());
        break;
    case effectPortaSlide:
        volumeSlide(ch, p, true, fastSlides());
        break;
    case effectTremolo:
        if (p >> 4) ch.tremoloSpeed = p >> 4;
        if (p & 0x0F) ch.tremoloDepth = p & 0x0F;
        if (player.wavesOnFirstTick) tremolo(ch, false);
        break;
    case effectTremor:
        tremor(ch, p);
        break;
    case effectSpecial:
        switch (p >> 4) {
        case 0x1: ch.glissando = p & 0x0F; break;
        case 0x2: ch.c2Rate = kFinetuneRates[p & 0x0F]; break;
        case 0x3: ch.vibratoWave = p & 0x07; break;
        case 0x4: ch.tremoloWave = p & 0x07; break;
        case 0x6:
            if (player.repeat == 0) player.fineDelay += p & 0x0F;
            break;
        case 0x8: ch.pan = ((p & 0x0F) * 256 + 7) / 15; break;
        case 0xB:
            if ((p & 0x0F) == 0) {
                player.loopRow = player.row;
            } else if (player.loopCount == 0) {
                player.loopCount = p & 0x0F;
                player.loopJump = true;
            } else if (--player.loopCount > 0) {
                player.loopJump = true;
            } else {
                player.loopRow = player.row + 1;
            }
            break;
        case 0xC:  // SC0 cuts nothing: the note plays on
            if (p & 0x0F) ch.cutTick = p & 0x0F;
            break;
        case 0xE:
            if (player.repeat == 0 && player.patternDelay == 0) player.patternDelay = p & 0x0F;
            break;
        default: break;
        }
        break;
    case effectArpeggio:
        arpeggio(ch, p);
        break;
    case effectRetrig:
        retrig(c, ch, p);
        break;
    case effectTempo:
        // T20 (32) to TFF set the tempo. T00 to T1F leave it alone: they
        // take nothing from the shared memory (which T still feeds).
        if (ch.event.info >= kTempoMin) player.tempo = ch.event.info;
        break;
    case effectGlobalVolume:
        if (p <= 64) player.globalVolume = p;
        break;
    case effectPanning:
        if (p <= 0x80) ch.pan = p * 2;
        else if (p == 0xA4) ch.pan = 128;
        break;
    default:
        break;
    }
}

// The part of the channel's effect on ticks after the first.
void laterTickEffect(int c) {
    Channel& ch = player.channels[c];
    uint8_t p = ch.param;
    switch (ch.event.command) {
    case effectVolumeSlide:
        volumeSlide(ch, p, false, false);
        break;
    case effectPortaDown:
        portamento(ch, p, false, +1);
        break;
    case effectPortaUp:
        portamento(ch, p, false, -1);
        break;
    case effectTonePorta:
        tonePortamento(ch);
        break;
    case effectVibrato:
        vibrato(ch, false, true);
        break;
    case effectFineVibrato:
        vibrato(ch, true, true);
        break;
    case effectTremor:
        tremor(ch, p);
        break;
    case effectArpeggio:
        arpeggio(ch, p);
        break;
    case effectVibratoSlide:
        vibrato(ch, false, true);
        volumeSlide(ch, p, false, false);
        break;
    case effectPortaSlide:
        tonePortamento(ch);
        volumeSlide(ch, p, false, false);
        break;
    case effectRetrig:
        retrig(c, ch, p);
        break;
    case effectTremolo:
        tremolo(ch, true);
        break;
    default:
        break;
    }
}

void markVisited() {
    if (player.order < kMaxOrders) player.visited[player.order] |= 1ull << player.row;
}
bool wasVisited() { return player.order < kMaxOrders && (player.visited[player.order] >> player.row) & 1; }

// Moves to the next order that holds a pattern, from `order` on; returns false
// at the end of the song.
bool seekOrder(int order) {
    while (order < player.orderCount && player.orderList[order] == kOrderSkip) ++order;
    if (order >= player.orderCount || player.orderList[order] == kOrderEnd) return false;
    if (order != player.order) {
        player.loopRow = 0;
        player.loopCount = 0;
    }
    player.order = order;
    return true;
}

// Past the last order the song starts over at order 0 (keeping the row a
// break names). A song that does not loop ends when it comes to a row it
// has played.
void endOfSong() {
    if (player.loopAtEnd) std::memset(player.visited, 0, sizeof player.visited);
    if (!seekOrder(0)) {
        player.ended = true;
        player.endFrame = player.framesRendered;
    }
}

// Moves to the row that follows the current one.
void advanceRow() {
    if (player.loopJump) {
        player.loopJump = false;
        if (player.order < kMaxOrders)
            for (int r = player.loopRow; r < kRows; ++r) player.visited[player.order] &= ~(1ull << r);
        player.row = player.loopRow;
        player.jumpOrder = player.breakRow = -1;
        return;
    }
    int order = player.order, row = player.row + 1;
    if (player.jumpOrder >= 0 || player.breakRow >= 0) {
        order = player.jumpOrder >= 0 ? player.jumpOrder : player.order + 1;
        row = player.breakRow >= 0 ? player.breakRow : 0;
        player.jumpOrder = player.breakRow = -1;
    } else if (row >= kRows) {
        order = player.order + 1;
        row = 0;
    }
    int previous = player.order;
    if (!seekOrder(order)) {
        endOfSong();
        if (player.ended) return;
    }
    player.row = row;
    if (player.order != previous || player.rows == nullptr) enterPattern();
}

void updateVoices() {
    for (int c = 0; c < player.channelCount; ++c) {
        Channel& ch = player.channels[c];
        if (ch.stopVoice) {
            ch.stopVoice = false;
            mixerStopVoice(c);
        }
        if (!mixerVoiceActive(c)) continue;
        uint64_t rate = pitchRate(ch.outPeriod);
        int volume = ch.tremorOff ? 0 : ch.outVolume;
        int32_t gain = ch.muted ? 0 : volume * player.globalVolume * kGainFull / (64 * 64);
        mixerSetVoice(c, rate, gain * (256 - ch.pan) / 256, gain * ch.pan / 256);
    }
}

void runTick() {
    bool newRow = player.tick == 0 && player.repeat == 0;
    if (newRow) player.rowTick = 0;
    if (newRow) {
        if (!player.loopAtEnd && wasVisited()) {
            player.ended = true;
            player.endFrame = player.framesRendered;
            return;
        }
        markVisited();
        readRow();
        if (rowListener) rowListener(player.framesRendered, player.order, player.row);
    }
    for (int c = 0; c < player.channelCount; ++c) {
        Channel& ch = player.channels[c];
        ch.outPeriod = ch.period;
        ch.outVolume = ch.volume;
        ch.lastArpeggio = ch.arpeggioPeriod;
        ch.arpeggioPeriod = 0;
        if (player.tick == 0) {
            if (player.repeat == 0) {
                uint8_t info = ch.event.info;
                bool reads = false;
                int slot = memorySlot(ch.event.command, reads);
                if (info != 0 && slot >= 0) ch.memory[slot] = info;
                ch.param = slot >= 0 && reads ? ch.memory[slot] : info;
                ch.delayTick = -1;
                ch.cutTick = -1;
                if (ch.event.command == effectSpecial && (ch.param >> 4) == 0xD && (ch.param & 0x0F) != 0)
                    ch.delayTick = ch.param & 0x0F;
                else
                    triggerEvent(c);
            }
            if (ch.event.command != effectTremor) ch.tremorOff = false;
            ch.outPeriod = -1;
            ch.outVolume = -1;
            firstTickEffect(c);
            if (ch.outPeriod < 0) ch.outPeriod = ch.period;
            if (ch.outVolume < 0) ch.outVolume = ch.volume;
        } else {
            // What the effect leaves unset sounds as the channel now stands.
            ch.outPeriod = -1;
            ch.outVolume = -1;
            if (ch.delayTick == player.tick) triggerEvent(c);
            laterTickEffect(c);
            if (ch.outPeriod < 0) ch.outPeriod = ch.period;
            if (ch.outVolume < 0) ch.outVolume = ch.volume;
        }
        if (ch.cutTick == player.tick && player.repeat == 0) {
            ch.volume = 0;
            ch.outVolume = 0;
        }
    }
    player.tickFrames = playerTickFrames(player.tempo);
    updateVoices();
    ++player.rowTick;
    if (++player.tick >= player.speed + player.fineDelay) {
        player.tick = 0;
        if (player.repeat < player.patternDelay) {
            ++player.repeat;
        } else {
            player.repeat = 0;
            player.patternDelay = 0;
            player.fineDelay = 0;
            advanceRow();
        }
    }
}

}  // namespace


uint32_t playerTickFrames(int tempo) {
    return tempo > 0 ? kOutputRate * 5 / 2 / static_cast<uint32_t>(tempo) : 0;
}

int32_t playerNotePeriod(uint8_t note, uint32_t c2Rate) {
    int semitone = note & 0x0F, octave = note >> 4;
    if (semitone >= 12 || c2Rate == 0) return 0;
    uint64_t scaled = (8363ull * 16 * static_cast<uint64_t>(kNotePeriods[semitone])) >> octave;
    return static_cast<int32_t>(scaled / c2Rate);
}

uint64_t playerPeriodRate(int32_t period) {
    return period > 0 ? (kPeriodClock << 16) / static_cast<uint64_t>(period) : 0;
}

bool playerStart(uint8_t* songImage, int startOrder) {
    playerStop();
    if (songImage == nullptr) return false;
    const uint8_t* orders = static_cast<const uint8_t*>(loadReference(songImage + kOrderListSlot));
    const uint8_t* instruments = static_cast<const uint8_t*>(loadReference(songImage + kInstrumentsSlot));
    const uint8_t* table = static_cast<const uint8_t*>(loadReference(songImage + kPatternTableSlot));
    if (orders == nullptr || instruments == nullptr || table == nullptr) return false;
    bool loop = player.loopAtEnd, waves = player.wavesOnFirstTick;
    player = Player{};
    player.loopAtEnd = loop;
    player.wavesOnFirstTick = waves;
    player.image = songImage;
    player.orderList = orders;
    player.instruments = instruments;
    player.patternTable = table;
    player.orderCount = readWord(songImage + kOrderCountOffset);
    player.instrumentCount = readWord(songImage + kInstrumentCountOffset);
    player.patternCount = readWord(songImage + kPatternCountOffset);
    player.channelCount = std::min<int>(readWord(songImage + kChannelCountOffset), kSongMaxChannels);
    player.flags = readWord(songImage + kSongFlagsOffset);
    player.globalVolume = std::min<int>(songImage[kSongGlobalVolumeOffset], 64);
    const uint8_t speed = songImage[kSongInitialSpeedOffset];
    const uint8_t tempo = songImage[kSongInitialTempoOffset];
    player.speed = speed == 0 || speed == 255 ? 6 : speed;
    player.tempo = tempo < kTempoMin ? 125 : tempo;
    player.tickFrames = playerTickFrames(player.tempo);
    player.jumpOrder = player.breakRow = -1;
    player.random = 1;
    for (int c = 0; c < kSongMaxChannels; ++c) {
        Channel& ch = player.channels[c];
        ch.event = Event{kNoNote, 0, kNoVolume, effectNone, 0};
        ch.note = kNoNote;
        ch.c2Rate = 8363;
        ch.delayTick = ch.cutTick = -1;
        auto pan = static_cast<int8_t>(songImage[kSongPanningOffset + c]);
        ch.muted = pan == kSongChannelMuted;
        ch.pan = ch.muted ? 128 : std::clamp(128 + 2 * pan, 0, 256);
    }
    mixerStopAll();
    player.order = -1;
    player.playing = true;
    if (!seekOrder(std::max(startOrder, 0))) {
        player.ended = true;
        return true;
    }
    enterPattern();
    return true;
}

void playerStop() {
    if (player.playing) mixerStopAll();
    player.playing = false;
}

bool playerIsPlaying() { return player.playing; }
bool playerEnded() { return player.ended; }
uint64_t playerEndFrame() { return player.endFrame; }
void playerSetLoopAtEnd(bool loop) { player.loopAtEnd = loop; }
void playerSetWavesOnFirstTick(bool on) { player.wavesOnFirstTick = on; }
void playerSetRowListener(PlayerRowListener listener) { rowListener = listener; }

void playerForgetPatternTable(const void* table) {
    if (table == nullptr || table != player.patternTable) return;
    player.patternTable = nullptr;
    player.rows = nullptr;
    player.rowsLength = 0;
}

void playerRender(int16_t* out, uint32_t frames) {
    while (frames > 0) {
        bool running = player.playing && !player.ended;
        if (running && player.framesLeftInTick == 0) {
            runTick();
            player.framesLeftInTick = player.tickFrames;
            running = !player.ended;
        }
        uint32_t n = running ? std::min(frames, player.framesLeftInTick) : frames;
        mixerRender(out, n);
        out += 2 * static_cast<size_t>(n);
        frames -= n;
        player.framesRendered += n;
        if (running) player.framesLeftInTick -= n;
    }
}

uint64_t playerFramesRendered() { return player.framesRendered; }

PlayerChannelView playerChannel(int channel) {
    if (channel < 0 || channel >= kSongMaxChannels) return PlayerChannelView{};
    const Channel& ch = player.channels[channel];
    return PlayerChannelView{ch.volume, ch.period, ch.pan, ch.instrument};
}

int playerTempo() { return player.tempo; }
int playerGlobalVolume() { return player.globalVolume; }
