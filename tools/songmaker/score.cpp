// The score reader. The notation is described at the top of score.txt.
#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "songmaker.h"

namespace {

struct ScoreError {
    std::string message;
};

[[noreturn]] void fail(const std::string& message) { throw ScoreError{message}; }

// A row of a phrase before it is placed on a channel: hits take their note
// from the channel, and the volume is scaled when the row is placed.
enum class Hit { none, normal, accent, ghost };

struct PhraseCell {
    Cell cell;
    Hit hit = Hit::none;
    int hitNote = kNoNote;
    int percent = 100;
    bool keep = false;  // a note without instrument: the channel keeps its volume
};

using Phrase = std::vector<PhraseCell>;

struct ChannelState {
    std::string name;
    int instrument = 0;
    int hitNote = 4 * 12;  // C-4
    int row = 0;
    bool cut = false;
};

struct Reader {
    Song& song;
    std::map<std::string, Phrase> phrases;
    std::map<std::string, int> instrumentByName;
    std::vector<ChannelState> channelDefaults;
    std::vector<ChannelState> channels;  // state within the open pattern
    std::map<std::string, int> patternByName;
    std::vector<std::string> orderNames;
    Pattern* open = nullptr;

    explicit Reader(Song& s) : song(s) {}

    int parseInt(const std::string& text, int low, int high, const char* what) {
        size_t used = 0;
        int value = 0;
        try {
            value = std::stoi(text, &used, 10);
        } catch (const std::exception&) {
            fail(std::string("expected ") + what + ", found '" + text + "'");
        }
        if (used != text.size()) fail(std::string("expected ") + what + ", found '" + text + "'");
        if (value < low || value > high)
            fail(std::string(what) + " " + text + " is outside " + std::to_string(low) + ".." +
                 std::to_string(high));
        return value;
    }

    // "C4", "F#3", "Bb2": scientific pitch, octave 0..7.
    static bool parseNote(const std::string& text, int& note) {
        static const int kSemitones[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
        if (text.size() < 2 || text[0] < 'A' || text[0] > 'G') return false;
        int semitone = kSemitones[text[0] - 'A'];
        size_t i = 1;
        if (text[i] == '#') {
            ++semitone;
            ++i;
        } else if (text[i] == 'b') {
            --semitone;
            ++i;
        }
        if (i + 1 != text.size() || text[i] < '0' || text[i] > '7') return false;
        int octave = text[i] - '0';
        note = octave * 12 + semitone;
        return note >= 0 && note < 96;
    }

    int instrumentNamed(const std::string& name) {
        auto it = instrumentByName.find(name);
        if (it == instrumentByName.end()) fail("no instrument '" + name + "'");
        return it->second;
    }

    // "A05", "DF1", "J37": an effect letter and its parameter in hex.
    static bool parseEffect(const std::string& text, int& command, int& info) {
        if (text.size() != 3 || text[0] < 'A' || text[0] > 'Z') return false;
        if (!std::isxdigit(static_cast<unsigned char>(text[1])) ||
            !std::isxdigit(static_cast<unsigned char>(text[2])))
            return false;
        command = text[0] - 'A' + 1;
        info = std::stoi(text.substr(1), nullptr, 16);
        return true;
    }

    void setEffect(PhraseCell& c, int command, int info) {
        if (c.cell.command != 0) fail("two effects on one row");
        c.cell.command = command;
        c.cell.info = info;
    }

    // One token: item[:rows](/modifier)*, where item is a note, '.', '-',
    // '^' (note off), or a drum hit 'x', 'X', 'o'.
    void parseItem(const std::string& token, int& instrument, int& hitNote, Phrase& out) {
        size_t slash = token.find('/');
        std::string head = token.substr(0, slash);
        std::string item = head;
        int rows = 1;
        size_t colon = head.find(':');
        if (colon != std::string::npos) {
            item = head.substr(0, colon);
            rows = parseInt(head.substr(colon + 1), 1, kRowsPerPattern, "a length in rows");
        }
        PhraseCell first;
        if (item == "." || item == "-") {
        } else if (item == "^") {
            first.cell.note = kNoteOff;
        } else if (item == "x" || item == "X" || item == "o") {
            first.hit = item == "x" ? Hit::normal : item == "X" ? Hit::accent : Hit::ghost;
            first.hitNote = hitNote;
            first.cell.instrument = instrument;
        } else if (parseNote(item, first.cell.note)) {
            first.cell.instrument = instrument;
        } else {
            fail("cannot read '" + token + "'");
        }
        std::vector<PhraseCell> cells(static_cast<size_t>(rows));
        cells[0] = first;
        while (slash != std::string::npos) {
            size_t next = token.find('/', slash + 1);
            std::string mod = token.substr(slash + 1, next == std::string::npos ? std::string::npos : next - slash - 1);
            slash = next;
            if (mod == "keep") {
                cells[0].keep = true;
                cells[0].cell.instrument = 0;
                continue;
            }
            if (mod.size() >= 2 && mod[0] == 'v') {
                cells[0].cell.volume = parseInt(mod.substr(1), 0, 64, "a volume");
                continue;
            }
            bool held = !mod.empty() && mod.back() == '*';
            if (held) mod.pop_back();
            int command = 0, info = 0;
            if (!parseEffect(mod, command, info)) fail("cannot read the modifier '" + mod + "' in '" + token + "'");
            for (size_t r = 0; r < (held ? cells.size() : 1); ++r) setEffect(cells[r], command, info);
        }
        out.insert(out.end(), cells.begin(), cells.end());
    }

    // "$name" with any of +N / -N (transpose), %N (volume percent), *N (repeat).
    void parseExpansion(const std::string& token, Phrase& out) {
        size_t i = 1;
        while (i < token.size() && (std::isalnum(static_cast<unsigned char>(token[i])) || token[i] == '_')) ++i;
        std::string name = token.substr(1, i - 1);
        auto it = phrases.find(name);
        if (it == phrases.end()) fail("no phrase '" + name + "'");
        int transpose = 0, percent = 100, repeat = 1;
        while (i < token.size()) {
            char op = token[i++];
            size_t j = i;
            while (j < token.size() && std::isdigit(static_cast<unsigned char>(token[j]))) ++j;
            if (j == i) fail("expected a number after '" + std::string(1, op) + "' in '" + token + "'");
            int value = parseInt(token.substr(i, j - i), 0, 999, "a number");
            i = j;
            if (op == '+') transpose = value;
            else if (op == '-') transpose = -value;
            else if (op == '%') percent = value;
            else if (op == '*') repeat = value;
            else fail("cannot read '" + token + "'");
        }
        for (int r = 0; r < repeat; ++r) {
            for (PhraseCell c : it->second) {
                if (c.cell.note != kNoNote && c.cell.note != kNoteOff && c.hit == Hit::none) {
                    c.cell.note += transpose;
                    if (c.cell.note < 0 || c.cell.note >= 96) fail("'" + token + "' transposes a note out of range");
                }
                c.percent = c.percent * percent / 100;
                out.push_back(c);
            }
        }
    }

    static bool isGrid(const std::string& token) {
        if (token.size() < 2) return false;
        for (char ch : token)
            if (ch != 'x' && ch != 'X' && ch != 'o' && ch != '.' && ch != '-') return false;
        return true;
    }

    // Reads the tokens of a phrase or of a channel line.
    Phrase parseTokens(const std::vector<std::string>& tokens, size_t from, int& instrument, int& hitNote,
                       bool* cut) {
        Phrase out;
        for (size_t t = from; t < tokens.size(); ++t) {
            const std::string& token = tokens[t];
            if (token == "cut" && cut && t + 1 == tokens.size()) {
                *cut = true;
            } else if (token[0] == '@') {
                std::string name = token.substr(1);
                size_t eq = name.find('=');
                if (eq != std::string::npos) {
                    if (!parseNote(name.substr(eq + 1), hitNote)) fail("cannot read the note in '" + token + "'");
                    name = name.substr(0, eq);
                }
                instrument = instrumentNamed(name);
            } else if (token[0] == '$') {
                parseExpansion(token, out);
            } else if (isGrid(token)) {
                for (char ch : token) parseItem(std::string(1, ch), instrument, hitNote, out);
            } else {
                parseItem(token, instrument, hitNote, out);
            }
        }
        return out;
    }

    // Puts a phrase onto a channel of the open pattern at its running row.
    void place(ChannelState& ch, int channel, const Phrase& phrase) {
        for (const PhraseCell& pc : phrase) {
            if (ch.row >= kRowsPerPattern) {
                if (ch.cut) break;
                fail("channel " + ch.name + " runs past row 63 (end the line with 'cut' to drop the rest)");
            }
            Cell c = pc.cell;
            bool sounding = c.note != kNoNote && c.note != kNoteOff;
            if (pc.hit != Hit::none) {
                c.note = pc.hitNote != kNoNote ? pc.hitNote : ch.hitNote;
                sounding = true;
            }
            if (sounding && c.instrument == 0 && !pc.keep) c.instrument = ch.instrument;
            if (sounding && c.instrument == 0 && !pc.keep) fail("a note on channel " + ch.name + " has no instrument");
            int known = c.instrument ? c.instrument : ch.instrument;
            int base = known ? song.instruments[size_t(known - 1)].volume : 64;
            if (pc.hit == Hit::accent && c.volume < 0) c.volume = 64;
            if (pc.hit == Hit::ghost && c.volume < 0) c.volume = base / 2;
            if (pc.percent != 100 && (c.volume >= 0 || sounding)) {
                int v = c.volume >= 0 ? c.volume : base;
                c.volume = std::min(64, v * pc.percent / 100);
            }
            open->channels[size_t(channel)][size_t(ch.row)] = c;
            ++ch.row;
        }
    }

    int channelNamed(const std::string& name) {
        for (size_t i = 0; i < channels.size(); ++i)
            if (channels[i].name == name) return int(i);
        fail("no channel '" + name + "'");
    }

    void statement(const std::vector<std::string>& w, const std::string& rest) {
        const std::string& key = w[0];
        if (open) {
            if (key == "end") {
                open = nullptr;
                return;
            }
            if (key.back() != ':') fail("expected 'channel: notes' or 'end' inside a pattern");
            int channel = channelNamed(key.substr(0, key.size() - 1));
            ChannelState& ch = channels[size_t(channel)];
            Phrase p = parseTokens(w, 1, ch.instrument, ch.hitNote, &ch.cut);
            place(ch, channel, p);
            return;
        }
        if (key == "title") {
            song.title = rest;
        } else if (key == "speed" && w.size() == 2) {
            song.speed = parseInt(w[1], 1, 255, "a speed");
        } else if (key == "tempo" && w.size() == 2) {
            song.tempo = parseInt(w[1], 33, 255, "a tempo");
        } else if (key == "global" && w.size() == 2) {
            song.globalVolume = parseInt(w[1], 0, 64, "a global volume");
        } else if (key == "master" && w.size() == 2) {
            song.masterVolume = parseInt(w[1], 16, 127, "a master volume");
        } else if (key == "instrument" && w.size() >= 4) {
            int number = parseInt(w[1], 1, 99, "an instrument number");
            if (number != int(song.instruments.size()) + 1) fail("instruments must be numbered 1, 2, 3, ... in order");
            ScoreInstrument inst;
            inst.recipe = w[2];
            inst.volume = parseInt(w[3], 0, 64, "a volume");
            size_t quote = rest.find('"');
            size_t close = rest.rfind('"');
            inst.name = quote != std::string::npos && close > quote ? rest.substr(quote + 1, close - quote - 1) : w[2];
            inst.fileName = inst.recipe.substr(0, 8) + ".smp";
            if (!synthesise(inst.recipe, inst.sample)) fail("no recipe '" + inst.recipe + "'");
            instrumentByName[inst.recipe] = number;
            song.instruments.push_back(inst);
        } else if (key == "channel" && w.size() >= 4) {
            int number = parseInt(w[1], 1, kMaxChannels, "a channel number");
            if (number != int(channelDefaults.size()) + 1) fail("channels must be numbered 1, 2, 3, ... in order");
            ChannelState ch;
            ch.name = w[2];
            song.pan[number - 1] = parseInt(w[3], 0, 15, "a panning position");
            if (w.size() > 4 && !parseTokens(w, 4, ch.instrument, ch.hitNote, nullptr).empty())
                fail("a channel takes only @instrument");
            channelDefaults.push_back(ch);
            song.channelCount = number;
        } else if (key == "phrase" && w.size() >= 2 && w[1].back() == ':') {
            std::string name = w[1].substr(0, w[1].size() - 1);
            int instrument = 0, hitNote = kNoNote;
            Phrase p = parseTokens(w, 2, instrument, hitNote, nullptr);
            Phrase& target = phrases[name];  // a phrase may be written over several lines
            target.insert(target.end(), p.begin(), p.end());
        } else if (key == "pattern" && w.size() >= 2) {
            if (patternByName.count(w[1])) fail("pattern '" + w[1] + "' is written twice");
            if (song.patterns.size() >= 256) fail("too many patterns");
            patternByName[w[1]] = int(song.patterns.size());
            song.patterns.push_back(Pattern{w[1], std::vector<std::vector<Cell>>(
                                                      size_t(song.channelCount), std::vector<Cell>(kRowsPerPattern))});
            open = &song.patterns.back();
            channels = channelDefaults;
        } else if (key == "order") {
            orderNames.insert(orderNames.end(), w.begin() + 1, w.end());
        } else {
            fail("cannot read the statement '" + key + "'");
        }
    }
};

std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    std::string w;
    while (in >> w) out.push_back(w);
    return out;
}

}  // namespace

bool readScore(const std::string& path, Song& song) {
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "%s: cannot open\n", path.c_str());
        return false;
    }
    song.patterns.reserve(256);  // open patterns are written through a pointer
    Reader reader(song);
    std::string line;
    int lineNumber = 0;
    try {
        while (std::getline(in, line)) {
            ++lineNumber;
            // '#' starts a comment at the start of a line or after a space; in F#4 it is a sharp
            for (size_t i = 0; i < line.size(); ++i) {
                if (line[i] == '#' && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t')) {
                    line.erase(i);
                    break;
                }
            }
            std::vector<std::string> w = words(line);
            if (w.empty()) continue;
            size_t start = line.find(w[0]) + w[0].size();
            std::string rest = line.substr(start);
            rest.erase(0, rest.find_first_not_of(" \t"));
            rest.erase(rest.find_last_not_of(" \t\r") + 1);
            reader.statement(w, rest);
        }
        if (reader.open) fail("pattern '" + reader.open->name + "' has no 'end'");
        for (const std::string& name : reader.orderNames) {
            auto it = reader.patternByName.find(name);
            if (it == reader.patternByName.end()) fail("the order list names no pattern '" + name + "'");
            song.orders.push_back(it->second);
        }
        if (song.orders.empty()) fail("the score has no order list");
    } catch (const ScoreError& e) {
        std::fprintf(stderr, "%s:%d: %s\n", path.c_str(), lineNumber, e.message.c_str());
        return false;
    }
    return true;
}
