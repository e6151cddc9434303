// --start TIME shows and plays what the whole show shows and plays from that
// moment on, and --duration/--until end the run where they say: each clip's
// raw record holds the whole show's records from the picture that stands at
// its first refresh, and its sound is the whole show's from that refresh,
// exactly as long as asked. The whole show is recorded once, its raw record
// streamed through a pipe and kept as one hash a record.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "e2e/show_run.h"
#include "platform/clock.h"
#include "support/hvraw.h"

namespace fs = std::filesystem;

namespace {

// The default refresh rate's refresh k, in sample frames from the start-up screen.
uint64_t refreshAt(uint64_t k) { return k * 44100ull * 359200ull / 25175000ull; }
uint64_t refreshFrom(uint64_t t) {
    uint64_t k = t * 25175000ull / (44100ull * 359200ull);
    while (refreshAt(k) < t) ++k;
    return k;
}

uint64_t hashBytes(const void* data, size_t n) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    uint64_t h = 0xCBF29CE484222325ull;
    for (size_t i = 0; i < n; ++i) h = (h ^ bytes[i]) * 0x100000001B3ull;
    return h;
}

std::vector<char> wavData(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 44) return {};
    return std::vector<char>(bytes.begin() + 44, bytes.end());
}

struct Record {
    uint32_t index;
    uint8_t kind;
    uint64_t hash;
};

std::vector<Record> readRecords(const std::string& path) {
    std::vector<Record> out;
    RawRecordReader reader(path);
    static RawFrame frame;
    while (reader.next(frame)) out.push_back({frame.index, frame.kind, hashBytes(&frame, sizeof frame)});
    return out;
}

// The whole show: every record's hash by index, and its sound.
struct WholeShow {
    std::vector<Record> records;
    std::vector<char> sound;
};
WholeShow* whole = nullptr;

class StartAnywhere : public testing::Test {
protected:
    static void SetUpTestSuite() {
        whole = new WholeShow;
        const std::string record = tempPath("start-whole.hvraw");
        const std::string sound = tempPath("start-whole.wav");
        ASSERT_EQ(mkfifo(record.c_str(), 0600), 0);
        const pid_t pid = startShow({"--record", record, "--record", sound}, {}, "");
        ASSERT_GT(pid, 0);
        whole->records = readRecords(record);
        EXPECT_EQ(waitShow(pid), 0);
        whole->sound = wavData(sound);
        fs::remove(record);
        fs::remove(sound);
    }
    static void TearDownTestSuite() {
        delete whole;
        whole = nullptr;
    }
};

// The end of the whole show's sound, less its ramp to silence, in sample frames.
uint64_t wholeShowEnd() { return whole->sound.size() / 4 - 256; }

std::string seconds(uint64_t frames) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", static_cast<double>(frames) / 44100.0);
    return text;
}

// Runs the clip and checks it against the whole show.
// duration and until in sample frames, 0 when not given.
void checkClip(const std::string& name, const std::vector<std::string>& timing, uint64_t start, uint64_t duration,
               uint64_t until, int firstKind) {
    SCOPED_TRACE(name);
    const std::string record = tempPath(name + ".hvraw");
    const std::string sound = tempPath(name + ".wav");
    std::vector<std::string> arguments = timing;
    for (const std::string& path : {record, sound}) {
        arguments.push_back("--record");
        arguments.push_back(path);
    }
    ASSERT_EQ(runShow(arguments), 0);
    const std::vector<Record> clip = readRecords(record);
    const std::vector<char> clipSound = wavData(sound);
    ASSERT_FALSE(clip.empty());

    const uint64_t k0 = refreshFrom(start);
    // The first record is the picture that stands at the first refresh, with its own index.
    EXPECT_EQ(clip.front().kind, firstKind);
    for (size_t n = 0; n < clip.size(); ++n) {
        ASSERT_LT(clip[n].index, whole->records.size());
        const Record& same = whole->records[clip[n].index];
        ASSERT_EQ(same.index, clip[n].index);
        EXPECT_EQ(clip[n].hash, same.hash) << "record " << clip[n].index << " differs from the whole show's";
        if (n > 0) {
            EXPECT_EQ(clip[n].index, clip[n - 1].index + 1);
        }
    }

    // The sound from that refresh on, as long as asked (to a refresh) or to the end.
    const uint64_t from = refreshAt(k0);
    uint64_t frames = whole->sound.size() / 4 - from;
    if (duration > 0 || until > 0) {
        const uint64_t refreshes = until > 0
                                       ? refreshFrom(until) - k0
                                       : (duration * 25175000ull + 44100ull * 359200ull / 2) / (44100ull * 359200ull);
        frames = refreshAt(k0 + refreshes) - from;
        // After the start-up screen one record a refresh: the clip holds every refresh of it.
        if (firstKind == 1) {
            EXPECT_EQ(clip.size(), refreshes);
        }
    } else {
        EXPECT_EQ(clip.back().index, whole->records.back().index) << "the clip ends with the show";
    }
    ASSERT_EQ(clipSound.size(), frames * 4);
    // A clip cut short ends with its own ramp to silence over the last 256 frames.
    const size_t same = duration > 0 || until > 0 ? clipSound.size() - 1024 : clipSound.size();
    EXPECT_TRUE(std::equal(clipSound.begin(), clipSound.begin() + static_cast<long>(same),
                           whole->sound.begin() + static_cast<long>(from * 4)))
        << "the clip's sound is not the whole show's from its start";
    fs::remove(record);
    fs::remove(sound);
}

}  // namespace

TEST_F(StartAnywhere, AClipHoldsTheWholeShowsFramesAndSoundFromItsStartForItsDuration) {
    ASSERT_FALSE(whole->records.empty());
    ASSERT_EQ(whole->records.back().kind, 2);
    const uint64_t end = wholeShowEnd();
    struct Case {
        const char* name;
        std::vector<std::string> timing;
        uint64_t start;
        uint64_t duration;
        uint64_t until;
        int firstKind;
    };
    const Case cases[] = {
        // Inside the start-up screen, on into the first scene.
        {"startup", {"--start", "1.5", "--duration", "3"}, 66150, 3 * 44100, 0, 0},
        // The issue's own example, in minutes and seconds.
        {"minutes", {"--start", "1:10", "--duration", "15"}, 70 * 44100, 15 * 44100, 0, 1},
        // --until a moment of the show, with a fraction of a second.
        {"until", {"--start=2:30.25", "--until", "2:31"}, 150 * 44100 + 11025, 0, 151 * 44100, 1},
        // In the fade-out, to the show's end.
        {"fadeout", {"--start", seconds(end - 22050)}, end - 22050, 0, 0, 2},
    };
    for (const Case& c : cases) checkClip(c.name, c.timing, c.start, c.duration, c.until, c.firstKind);
}

TEST(StartTooLate, IsAnErrorThatRecordsNothing) {
    const std::string sound = tempPath("start-late.wav");
    const std::string output = tempPath("start-late.txt");
    EXPECT_EQ(runShow({"--start", "9:00", "--record", sound}, {}, output), 2);
    EXPECT_FALSE(fs::exists(sound));
    std::ifstream in(output);
    const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(said.find("--start 9:00 is after the show's end at 3:0"), std::string::npos) << said;
    fs::remove(output);
}
