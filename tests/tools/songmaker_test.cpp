// The soundtrack: songmaker still makes the committed module from the score,
// and the module keeps the shape and the timing the show follows.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/endian.h"

namespace fs = std::filesystem;

namespace {

const fs::path kSource = HOLVANDRIK_SOURCE_DIR;
const fs::path kSongmaker = fs::path(HOLVANDRIK_BINARY_DIR) / "tools" / "songmaker" / "songmaker";

// A file that cannot be opened gives an empty vector, with no error raised here.
std::vector<uint8_t> readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}


// One row of one channel, unpacked.
struct Event {
    // These defaults stand for a channel the row does not mention: 255 is no note or no volume,
    // and command 0 does nothing in playRows.
    int note = 255;
    int instrument = 0;
    int volume = 255;
    int command = 0;  // 1 = A ... 26 = Z
    int info = 0;
};
using Row = std::vector<Event>;  // 32 channels

struct Module {
    unsigned orderCount = 0, instrumentCount = 0, patternCount = 0;
    unsigned speed = 0, tempo = 0;
    int channelsInUse = 0;
    std::vector<unsigned> orders;
    std::vector<std::vector<Row>> patterns;  // [pattern][row]
    // Byte offsets of the instrument headers in the file, already multiplied out from 16-byte
    // units.
    std::vector<size_t> instrumentAt;
};

// Reads the module; every pattern must unpack to exactly 64 rows within its length.
Module readModule(const std::vector<uint8_t>& b) {
    Module m;
    EXPECT_EQ(std::string(b.begin() + 44, b.begin() + 48), "SCRM");
    EXPECT_EQ(b.at(29), 16);  // a module
    m.orderCount = readWord(&b.at(32));
    m.instrumentCount = readWord(&b.at(34));
    m.patternCount = readWord(&b.at(36));
    m.speed = b.at(49);
    m.tempo = b.at(50);
    for (int ch = 0; ch < 32; ++ch)
        if (b.at(64 + size_t(ch)) < 16) ++m.channelsInUse;
    for (unsigned i = 0; i < m.orderCount; ++i) m.orders.push_back(b.at(96 + i));
    // Two tables of 16-bit pointers follow the order list directly. With 29 orders and 12
    // instruments they begin at 96 + 29 = 125 and 125 + 24 = 149.
    const size_t instrumentPointers = 96 + m.orderCount;
    const size_t patternPointers = instrumentPointers + 2 * m.instrumentCount;
    for (unsigned i = 0; i < m.instrumentCount; ++i)
        m.instrumentAt.push_back(readWord(&b.at(instrumentPointers + 2 * i)) * 16u);
    for (unsigned p = 0; p < m.patternCount; ++p) {
        const size_t at = readWord(&b.at(patternPointers + 2 * p)) * 16u;
        // The length word counts itself: the rows begin two bytes after `at`, yet the end is
        // measured from `at`.
        const size_t end = at + readWord(&b.at(at));
        size_t i = at + 2;
        std::vector<Row> rows;
        while (rows.size() < 64 && i < end) {
            Row row(32);
            // Each entry begins with a byte whose low five bits are the channel and whose top
            // three say which fields follow, in this fixed order; a zero byte ends the row. 0xA3
            // is channel 3 with note, instrument, command and info, five bytes in all.
            for (uint8_t what; (what = b.at(i++)) != 0;) {
                Event& e = row[what & 31];
                if (what & 0x20) {
                    e.note = b.at(i);
                    e.instrument = b.at(i + 1);
                    i += 2;
                }
                if (what & 0x40) e.volume = b.at(i++);
                if (what & 0x80) {
                    e.command = b.at(i);
                    e.info = b.at(i + 1);
                    i += 2;
                }
            }
            rows.push_back(row);
        }
        // The loop stops at 64 rows or at the end of the data, whichever comes first, so both
        // checks are needed: this one finds a pattern that is too short, the next one bytes left
        // over after row 63.
        EXPECT_EQ(rows.size(), 64u) << "pattern " << p;
        EXPECT_EQ(i, end) << "pattern " << p;
        m.patterns.push_back(rows);
    }
    return m;
}

// One played row: where it is and on which tick (50 per second at tempo 125) it begins.
struct PlayedRow {
    unsigned position;
    unsigned row;
    uint32_t tick;
    // The speed after the row's own commands, which is the one its length is counted with.
    unsigned speed;
};

// Plays the order list as Scream Tracker 3 times it: speed (A), tempo (T),
// jumps (B), breaks (C), pattern loops (SB) and row delays (SE). Stops at
// the end of the order list or after `maxRows` rows.
std::vector<PlayedRow> playRows(const Module& m, size_t maxRows) {
    std::vector<PlayedRow> played;
    unsigned speed = m.speed, tempo = m.tempo;
    uint32_t tick = 0;
    unsigned position = 0, row = 0;
    // One loop start and one count serve all channels.
    unsigned loopRow = 0, loopCount = 0;
    while (position < m.orders.size() && played.size() < maxRows) {
        const unsigned pattern = m.orders[position];
        // 255 ends the song; 254 is a marker that takes no time and is stepped over.
        if (pattern >= 254) {
            if (pattern == 255) break;
            ++position;
            continue;
        }
        const Row& events = m.patterns.at(pattern).at(row);
        int nextPosition = -1, nextRow = 0, loopTo = -1, delay = 0;
        for (const Event& e : events) {
            const int x = e.info >> 4, y = e.info & 15;
            switch (e.command) {
            case 1: if (e.info) speed = unsigned(e.info); break;
            case 2: nextPosition = e.info; nextRow = 0; break;
            // The info byte holds two decimal digits: C12 goes to row 12, not 18. A B in an
            // earlier channel keeps its position, so B05 then C12 leads to position 5, row 12; in
            // the reverse order B sets the row back to 0.
            case 3: if (nextPosition < 0) nextPosition = int(position) + 1; nextRow = x * 10 + y; break;
            case 20: if (e.info >= 0x20) tempo = unsigned(e.info); break;
            case 19:
                if (x == 0xB && y == 0) loopRow = row;
                if (x == 0xB && y != 0) {
                    // The first visit stores the count and later visits use it up, so the section
                    // plays y + 1 times: SBF jumps back 15 times and gives 16 passes.
                    if (loopCount == 0) loopCount = unsigned(y), loopTo = int(loopRow);
                    else if (--loopCount != 0) loopTo = int(loopRow);
                }
                if (x == 0xE) delay = y;
                break;
            default: break;
            }
        }
        // Ticks count as 1/50 s only at tempo 125, so a tempo change would spoil every time worked
        // out from them.
        EXPECT_EQ(tempo, 125u) << "position " << position << " row " << row;
        played.push_back({position, row, tick, speed});
        // A delay repeats the whole row: SE2 at speed 5 lasts 5 * 3 = 15 ticks.
        tick += speed * unsigned(1 + delay);
        // A loop wins over a jump or break in the same row. The loop start goes back to row 0 only
        // when the position is left, not when looping.
        if (loopTo >= 0) {
            row = unsigned(loopTo);
        } else if (nextPosition >= 0) {
            position = unsigned(nextPosition);
            row = unsigned(nextRow);
            loopRow = 0;
        } else if (++row == 64) {
            ++position;
            row = 0;
            loopRow = 0;
        }
    }
    return played;
}

// The song is read, unpacked and played once for the whole suite; the tests share the results and
// must not change them.
class SongAsset : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        song = readBytes(kSource / "assets" / "song.s3m");
        module = readModule(song);
        // The limit only stops a song that jumps back for ever. This one needs at most 4 + 27 * 64
        // + 184 = 1916 rows.
        rows = playRows(module, 100000);
    }
    static inline std::vector<uint8_t> song;
    static inline Module module;
    static inline std::vector<PlayedRow> rows;

    // The first played row of a position, or null.
    static const PlayedRow* firstRowOf(unsigned position) {
        for (const PlayedRow& r : rows)
            if (r.position == position) return &r;
        return nullptr;
    }
};

TEST_F(SongAsset, SongmakerRemakesTheCommittedModule) {
    ASSERT_TRUE(fs::exists(kSongmaker)) << kSongmaker;
    // The process id keeps test processes that run at the same time off each other's file.
    const fs::path out = fs::temp_directory_path() / ("holvandrik-song-" + std::to_string(::getpid()) + ".s3m");
    const std::string command =
        '"' + kSongmaker.string() + "\" \"" + (kSource / "tools" / "songmaker" / "score.txt").string() + "\" \"" +
        out.string() + '"';
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::vector<uint8_t> made = readBytes(out);
    fs::remove(out);
    ASSERT_FALSE(song.empty());
    // Compared as a plain bool so that a mismatch prints the two sizes, not the contents.
    EXPECT_TRUE(made == song) << "made " << made.size() << " bytes, committed " << song.size()
                              << ": run songmaker and commit assets/song.s3m with the score";
}

// A faulty score stops the tool with the line and the reason, and no module.
TEST(Songmaker, RejectsFaultyScoresWithTheLineAndTheReason) {
    ASSERT_TRUE(fs::exists(kSongmaker)) << kSongmaker;
    const std::string head = "speed 5\ntempo 125\ninstrument 1 kick 64\nchannel 1 k 7 @kick\n";
    struct Case {
        std::string body;
        int line;
        std::string reason;
    } cases[] = {
        {"pattern a\n  k: x:40 x:30\nend\norder a\n", 6, "runs past row 63"},
        {"instrument 2 nosuch 64\n", 5, "no recipe 'nosuch'"},
        {"pattern a\n  k: x\nend\norder a b\n", 8, "names no pattern 'b'"},
        {"pattern a\n  k: x\n", 6, "has no 'end'"},
        {"pattern a\n  k: C4/v65\nend\norder a\n", 6, "outside 0..64"},
        {"pattern a\n  k: $nothing\nend\norder a\n", 6, "no phrase 'nothing'"},
    };
    const fs::path dir = fs::temp_directory_path() / ("holvandrik-score-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const fs::path score = dir / "score.txt", out = dir / "out.s3m", err = dir / "err.txt";
        // A module left by an earlier case would otherwise fail the last check of this one.
        fs::remove(out);
        // The temporary stream closes at the end of this statement, so the tool finds the score
        // complete.
        std::ofstream(score) << head << c.body;
        const std::string command = '"' + kSongmaker.string() + "\" \"" + score.string() + "\" \"" + out.string() +
                                    "\" 2>\"" + err.string() + '"';
        const int status = std::system(command.c_str());
        // system() returns a wait status, not the exit code. Asking for exactly 1 also rules out
        // the shell's 127 for a program it cannot find.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        const std::vector<uint8_t> message = readBytes(err);
        const std::string text(message.begin(), message.end());
        EXPECT_NE(text.find(score.string() + ":" + std::to_string(c.line) + ": "), std::string::npos) << text;
        EXPECT_NE(text.find(c.reason), std::string::npos) << text;
        EXPECT_FALSE(fs::exists(out));
    }
    fs::remove_all(dir);
}

TEST_F(SongAsset, HasTheCountsTheShowIsBuiltFor) {
    EXPECT_EQ(module.orderCount, 29u);
    EXPECT_EQ(module.patternCount, 23u);
    EXPECT_EQ(module.instrumentCount, 12u);
    EXPECT_EQ(module.channelsInUse, 14);
    EXPECT_EQ(module.speed, 5u);
    EXPECT_EQ(module.tempo, 125u);
    // Every instrument is a stored 8-bit sample that the song image can hold.
    for (size_t i = 0; i < module.instrumentAt.size(); ++i) {
        const size_t h = module.instrumentAt[i];
        SCOPED_TRACE("instrument " + std::to_string(i + 1));
        EXPECT_EQ(song.at(h), 1);
        const uint32_t length = readDword(&song.at(h + 16));
        EXPECT_GT(length, 0u);
        EXPECT_LE(length, 65535u);
        EXPECT_LE(song.at(h + 28), 64);
        EXPECT_EQ(song.at(h + 30), 0);      // not packed
        EXPECT_EQ(song.at(h + 31) & 4, 0);  // 8-bit
        // Bit 0 marks a looped sample; only then do the loop's begin and end have to make sense.
        if (song.at(h + 31) & 1) {
            EXPECT_LT(readDword(&song.at(h + 20)), readDword(&song.at(h + 24)));
            EXPECT_LE(readDword(&song.at(h + 24)), length);
        }
        // The sample's place is a 24-bit count of 16-byte units, its high byte stored ahead of the
        // low word: 0x01 and 0x0002 give 0x10002 * 16 = 0x100020.
        const size_t data = (size_t(song.at(h + 13)) << 16 | readWord(&song.at(h + 14))) * 16;
        EXPECT_LE(data + length, song.size());
    }
    // This also rules out the markers 254 and 255, so each order is a real pattern and the song
    // ends by running off the list.
    for (unsigned pattern : module.orders) EXPECT_LT(pattern, module.patternCount);
}

TEST_F(SongAsset, LeadInIsFourRowsThatSetSpeedFiveAndBreak) {
    // rows[4], the first row after the lead-in, is read below.
    ASSERT_GE(rows.size(), 5u);
    for (unsigned r = 0; r < 4; ++r) {
        EXPECT_EQ(rows[r].position, 0u);
        EXPECT_EQ(rows[r].row, r);
    }
    const std::vector<Row>& leadIn = module.patterns.at(module.orders.at(0));
    bool setsSpeed = false, breaks = false;
    for (const Event& e : leadIn[1]) setsSpeed |= e.command == 1 && e.info == 5;
    // C00 goes to row 0 of the next order, so rows 4 to 63 of this pattern are not played.
    for (const Event& e : leadIn[3]) breaks |= e.command == 3 && e.info == 0;
    EXPECT_TRUE(setsSpeed);
    EXPECT_TRUE(breaks);
    EXPECT_EQ(rows[4].position, 1u);
    EXPECT_EQ(rows[4].row, 0u);
    EXPECT_EQ(rows[4].tick, 20u);
}

TEST_F(SongAsset, EveryLaterOrderLastsSixtyFourRowsAtSpeedFive) {
    for (unsigned position = 1; position <= 28; ++position) {
        const PlayedRow* first = firstRowOf(position);
        ASSERT_NE(first, nullptr) << position;
        // 64 rows of 5 ticks make 320, after the 4 * 5 = 20 ticks of the lead-in: order 2 begins
        // at 340 and order 28 at 8660.
        EXPECT_EQ(first->tick, 20u + 320u * (position - 1)) << "position " << position;
        EXPECT_EQ(first->row, 0u);
    }
    for (const PlayedRow& r : rows) {
        if (r.position >= 1 && r.position <= 27) {
            EXPECT_EQ(r.speed, 5u) << r.position << "/" << r.row;
        }
    }
}

TEST_F(SongAsset, LastOrderSlowsDownAndLoopsItsLastEightRowsSixteenTimes) {
    std::vector<PlayedRow> last;
    for (const PlayedRow& r : rows)
        if (r.position == 28) last.push_back(r);
    ASSERT_EQ(last.size(), 56u + 8u * 16u);
    for (size_t i = 0; i < last.size(); ++i) {
        // From index 56 on the rows run through 56..63 again and again: index 63 is row 63 and
        // index 64 is row 56.
        const unsigned row = i < 56 ? unsigned(i) : 56u + unsigned(i - 56) % 8u;
        EXPECT_EQ(last[i].row, row) << i;
        EXPECT_EQ(last[i].speed, row < 55 ? 5u : 64u) << "row " << row;
    }
    // The song ends with that order: nothing plays after it.
    EXPECT_EQ(rows.back().position, 28u);
    const uint32_t length = rows.back().tick + rows.back().speed - last.front().tick;
    EXPECT_EQ(length, 55u * 5u + 64u + 8u * 16u * 64u);  // 175.62 s
}

// The show ends 2048/70 s after the song reaches order 25: in row 58 of the
// last order's first pass, long before the song could end or wrap.
TEST_F(SongAsset, ShowEndsInRowFiftyEightOfTheFirstPass) {
    const PlayedRow* finale = firstRowOf(25);
    ASSERT_NE(finale, nullptr);
    // 2048 refresh units of 1/70 s, in ticks of 1/50 s.
    const double endTick = finale->tick + 2048.0 / 70.0 * 50.0;
    // Ends on the last row that begins at or before the end tick, the one still sounding then.
    size_t at = 0;
    while (at + 1 < rows.size() && rows[at + 1].tick <= endTick) ++at;
    EXPECT_EQ(rows[at].position, 28u);
    EXPECT_EQ(rows[at].row, 58u);
    size_t passRowsBefore = 0;
    // The row number alone cannot tell the passes apart: row 58 of the second pass would have 66
    // rows before it.
    for (size_t i = 0; i < at; ++i) passRowsBefore += rows[i].position == 28;
    EXPECT_EQ(passRowsBefore, 58u);  // rows 0..57 once: still the first pass
}

}  // namespace
