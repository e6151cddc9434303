// The show's recordings held to their SHA-256 digests, which
// scripts/golden-digests writes into tests/fixtures/golden-digests.txt: the
// whole show's raw record and sound, with and without -g, and the first 500
// records of the raw record after each --part. A change that alters one says
// why in its commit, and regenerates the file with the script.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "e2e/show_run.h"
#include "support/hvraw.h"
#include "support/sha256.h"

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kRawHeaderSize = 16;
constexpr uint64_t kPartRecords = 500;

std::map<std::string, std::string> goldenDigests() {
    std::map<std::string, std::string> digests;
    std::ifstream in(std::string(HOLVANDRIK_SHARED_DIR) + "/golden-digests.txt");
    std::string name, digest;
    while (in >> name) {
        if (name[0] == '#') {
            std::getline(in, name);
            continue;
        }
        if (in >> digest) digests[name] = digest;
    }
    return digests;
}

struct Streamed {
    int status = -1;
    uint64_t bytes = 0;
    std::string digest;
};

// Runs the program with the arguments; the raw record goes to `link`, a link
// to the program's descriptor 3, which is a pipe that this process reads and
// hashes as it comes, up to `limit` bytes (the program ends on the closed
// pipe when it writes on). Nothing of the record lands on the disk.
Streamed streamRawRecord(const std::vector<std::string>& arguments, const std::string& link, uint64_t limit) {
    Streamed result;
    fs::create_symlink("/proc/self/fd/3", link);
    int ends[2];
    if (pipe(ends) != 0) return result;
    // Kept above 3, so that making the write end the child's descriptor 3
    // always duplicates it; neither end is inherited as it is.
    const int readEnd = fcntl(ends[0], F_DUPFD_CLOEXEC, 10);
    const int writeEnd = fcntl(ends[1], F_DUPFD_CLOEXEC, 10);
    close(ends[0]);
    close(ends[1]);
    const pid_t child = startShow(arguments, {}, "", writeEnd);
    close(writeEnd);
    static uint8_t chunk[1 << 20];
    Sha256 hash;
    while (result.bytes < limit) {
        const ssize_t got = read(readEnd, chunk, std::min<uint64_t>(sizeof chunk, limit - result.bytes));
        if (got <= 0) break;
        hash.add(chunk, static_cast<size_t>(got));
        result.bytes += static_cast<uint64_t>(got);
    }
    close(readEnd);
    result.status = waitShow(child);
    result.digest = hash.hex();
    fs::remove(link);
    return result;
}

struct GoldenCase {
    std::string name;
    std::vector<std::string> showArguments;
    std::string recordDigest;  // the names in the digest file
    std::string soundDigest;   // empty: the sound is not recorded
    int part;                  // 0: the whole show
};

void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.name; }

class GoldenDigests : public testing::TestWithParam<GoldenCase> {};

TEST_P(GoldenDigests, HoldTheRecordingsToTheirDigests) {
    const GoldenCase& c = GetParam();
    const std::map<std::string, std::string> golden = goldenDigests();
    ASSERT_TRUE(golden.count(c.recordDigest)) << c.recordDigest << " is missing: run scripts/golden-digests";
    const std::string directory = tempPath("golden-" + c.name);
    fs::create_directories(directory);
    const std::string record = directory + "/show.hvraw";
    const std::string sound = directory + "/show.wav";

    std::vector<std::string> arguments = {"--record", record};
    if (!c.soundDigest.empty()) arguments.insert(arguments.end(), {"--record", sound});
    if (c.part) arguments.insert(arguments.end(), {"--part", std::to_string(c.part)});
    arguments.insert(arguments.end(), c.showArguments.begin(), c.showArguments.end());
    const uint64_t limit = c.part ? kRawHeaderSize + kPartRecords * kRawFrameSize : UINT64_MAX;
    const Streamed raw = streamRawRecord(arguments, record, limit);

    if (c.part) {
        // The program ends on the pipe closed after the 500th record.
        EXPECT_EQ(raw.bytes, limit);
    } else {
        EXPECT_EQ(raw.status, 0);
        EXPECT_EQ((raw.bytes - kRawHeaderSize) % kRawFrameSize, 0u) << raw.bytes;
    }
    EXPECT_EQ(raw.digest, golden.at(c.recordDigest)) << c.recordDigest;
    if (!c.soundDigest.empty()) {
        ASSERT_TRUE(golden.count(c.soundDigest)) << c.soundDigest << " is missing: run scripts/golden-digests";
        EXPECT_EQ(sha256OfFile(sound), golden.at(c.soundDigest)) << c.soundDigest;
    }
    fs::remove_all(directory);
}

std::vector<GoldenCase> goldenCases() {
    std::vector<GoldenCase> cases = {{"whole", {}, "show.hvraw", "show.wav", 0},
                                     {"whole_brightened", {"-g"}, "show-g.hvraw", "show-g.wav", 0}};
    for (int part = 1; part <= 7; ++part) {
        const std::string n = std::to_string(part);
        cases.push_back({"part" + n, {}, "part" + n + "-500.hvraw", "", part});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(E2e, GoldenDigests, testing::ValuesIn(goldenCases()),
                         [](const testing::TestParamInfo<GoldenCase>& param) { return param.param.name; });

}  // namespace
