// s3m-render as a user runs it: its help, its option checks, modules it
// refuses or plays with a warning, renders that never end by themselves, and
// outputs that cannot be written.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "e2e/show_run.h"
#include "sound/s3m_fixture.h"
#include "support/text_io.h"

using namespace s3mfix;
namespace fs = std::filesystem;

extern char** environ;

namespace {

struct Rendered {
    int status = -1;  // the exit status, -1 when it did not exit normally
    std::string out, err;
};

// A folder of its own for each test.
fs::path workDir() {
    const testing::TestInfo* t = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(t->test_suite_name()) + "-" + t->name();
    for (char& c : name)
        if (c == '/') c = '-';
    fs::path dir = keptTempPath("s3m-render-" + name);  // named by test process
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

Rendered render(const fs::path& dir, std::vector<std::string> args) {
    std::string program = std::string(HOLVANDRIK_BINARY_DIR) + "/s3m-render";
    std::vector<char*> argv{program.data()};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    fs::path out = dir / "stdout.txt", err = dir / "stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    Rendered run;
    pid_t pid = 0;
    int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed) return run;
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
    run.out = readText(out);
    run.err = readText(err);
    return run;
}

std::string writeModule(const fs::path& dir, const std::vector<uint8_t>& bytes, const std::string& name = "in.s3m") {
    fs::path path = dir / name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                  static_cast<std::streamsize>(bytes.size()));
    return path.string();
}

int lines(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }
bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The frames a WAV file's header claims, or -1 when it does not match the
// file's size.
int64_t wavFrames(const fs::path& path) {
    std::string bytes = readText(path);
    if (bytes.size() < 44) return -1;
    auto get32 = [&](size_t at) {
        return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8 |
                                     static_cast<uint8_t>(bytes[at + 2]) << 16 |
                                     static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3])) << 24);
    };
    uint32_t data = get32(40);
    if (get32(4) != 36 + data || data != bytes.size() - 44) return -1;
    return data / 4;
}

// One row (5 ticks of 882 frames: 0.1 s) with a note, then the song ends.
Module oneRow() {
    Module m;
    m.speed = 5;
    m.samples.push_back(squareSample());
    m.patterns[0].rows[0] = {{0, 0x40, 1, -1, 'C', 0}};
    return m;
}

// SB1 on two channels and SB0 on a third, in one row: the loop's count
// never runs out, so the row repeats for ever.
Module endlessLoop() {
    Module m = oneRow();
    m.patterns[0].rows[0] = {{0, 0x40, 1, -1, 'S', 0xB1}, {1, 255, 0, -1, 'S', 0xB1}, {2, 255, 0, -1, 'S', 0xB0}};
    return m;
}

}  // namespace

TEST(S3mRender, HelpGoesToStandardOutputAndStatesTheSecondsRange) {
    fs::path dir = workDir();
    for (const char* option : {"--help", "-h"}) {
        Rendered r = render(dir, {option});
        EXPECT_EQ(r.status, 0) << option;
        EXPECT_TRUE(has(r.out, "usage: s3m-render")) << r.out;
        EXPECT_TRUE(has(r.out, "--seconds N")) << r.out;
        EXPECT_TRUE(has(r.out, "at most 24347")) << r.out;
        EXPECT_EQ(r.err, "");
    }
    Rendered version = render(dir, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("s3m-render ") + HOLVANDRIK_VERSION + "\n");
}

namespace {

struct UsageCase {
    const char* name;
    std::vector<std::string> args;  // IN and OUT are the module and the WAV file
    const char* message;
};

void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

const UsageCase kUsage[] = {
    {"SecondsNan", {"IN", "OUT", "--seconds", "nan"}, "--seconds takes"},
    {"SecondsInf", {"IN", "OUT", "--seconds", "inf"}, "--seconds takes"},
    {"SecondsMinusInf", {"IN", "OUT", "--seconds", "-inf"}, "--seconds takes"},
    {"Seconds1e15", {"IN", "OUT", "--seconds", "1e15"}, "--seconds takes"},
    {"Seconds1e30", {"IN", "OUT", "--seconds", "1e30"}, "--seconds takes"},
    {"SecondsPastWhatAWavHolds", {"IN", "OUT", "--seconds", "24347.5"}, "at most 24347"},
    {"SecondsZero", {"IN", "OUT", "--seconds", "0"}, "--seconds takes"},
    {"SecondsNegative", {"IN", "OUT", "--seconds", "-5"}, "--seconds takes"},
    {"SecondsNotANumber", {"IN", "OUT", "--seconds", "ten"}, "--seconds takes"},
    {"SecondsWithATail", {"IN", "OUT", "--seconds", "10s"}, "--seconds takes"},
    {"SecondsEmpty", {"IN", "OUT", "--seconds", ""}, "--seconds takes"},
    {"SecondsWithoutValue", {"IN", "OUT", "--seconds"}, "--seconds needs a value"},
    {"UnknownOption", {"IN", "OUT", "--loop"}, "unknown option --loop\n"},
    {"MisspeltOption", {"IN", "OUT", "--secnods=2"}, "unknown option --secnods: did you mean --seconds?"},
    {"HelpWithAValue", {"IN", "OUT", "--help=yes"}, "--help takes no value"},
    {"RowsEmpty", {"IN", "OUT", "--rows="}, "--rows needs a file"},
    {"OutputNotAWav", {"IN", "out.txt"}, "must be a file ending in .wav, not \"out.txt\""},
    {"OutputOnlyAnExtension", {"IN", ".wav"}, "must be a file ending in .wav"},
    {"NoOutput", {"IN"}, "no output file"},
    {"ThreeFiles", {"IN", "OUT", "more.wav"}, "not \"more.wav\" as well"},
};

class S3mRenderUsage : public testing::TestWithParam<UsageCase> {};

}  // namespace

TEST_P(S3mRenderUsage, IsAUsageErrorThatWritesNothing) {
    fs::path dir = workDir();
    std::string in = writeModule(dir, writeS3m(oneRow()));
    std::vector<std::string> args = GetParam().args;
    for (std::string& a : args) a = a == "IN" ? in : a == "OUT" ? (dir / "out.wav").string() : a;
    Rendered r = render(dir, args);
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(has(r.err, GetParam().message)) << r.err;
    EXPECT_TRUE(has(r.err, "usage: s3m-render")) << r.err;
    EXPECT_FALSE(fs::exists(dir / "out.wav"));
}

INSTANTIATE_TEST_SUITE_P(Arguments, S3mRenderUsage, testing::ValuesIn(kUsage),
                         [](const testing::TestParamInfo<UsageCase>& c) { return std::string(c.param.name); });

TEST(S3mRender, InputsItCannotPlayAreNamedAndNoWavIsLeft) {
    fs::path dir = workDir();
    fs::create_directory(dir / "folder.s3m");
    Module noPatterns = oneRow();
    noPatterns.patterns.clear();
    Module crowded = oneRow();
    for (int i = 0; i < 20000; ++i) crowded.patterns[0].rows[1].push_back({0, 0x40, 1, 64, 'A', 6});
    std::vector<uint8_t> notAModule(200, 'x');
    struct Case {
        std::string input;
        std::string message;
    };
    for (const Case& c : {Case{(dir / "folder.s3m").string(), "cannot read " + (dir / "folder.s3m").string() +
                                                                  ": Is a directory"},
                          Case{(dir / "missing.s3m").string(), "No such file or directory"},
                          Case{writeModule(dir, writeS3m(noPatterns), "empty.s3m"), "the module has no patterns"},
                          Case{writeModule(dir, writeS3m(crowded), "crowded.s3m"), "pattern 0 is too long"},
                          Case{writeModule(dir, notAModule, "text.s3m"), "not an S3M module"}}) {
        Rendered r = render(dir, {c.input, (dir / "out.wav").string()});
        EXPECT_EQ(r.status, 1) << c.input;
        EXPECT_TRUE(has(r.err, c.message)) << r.err;
        EXPECT_EQ(lines(r.err), 1) << r.err;
        EXPECT_FALSE(fs::exists(dir / "out.wav")) << c.input;
    }
}

TEST(S3mRender, ARenderCutAtTheSecondsLimitSaysSo) {
    fs::path dir = workDir();
    fs::path wav = dir / "out.wav";
    // The loop that never ends stops at the limit, with a warning.
    Rendered endless = render(dir, {writeModule(dir, writeS3m(endlessLoop())), wav.string(), "--seconds=2.5"});
    EXPECT_EQ(endless.status, 0);
    EXPECT_TRUE(has(endless.err, "warning: stopped at the --seconds limit of 2.5 s")) << endless.err;
    EXPECT_EQ(lines(endless.err), 1) << endless.err;
    EXPECT_EQ(wavFrames(wav), 110250);

    // A song that ends by itself, before the limit or right at it, renders
    // without a word.
    for (const char* seconds : {"24347", "0.1"}) {
        Rendered ends = render(dir, {writeModule(dir, writeS3m(oneRow())), wav.string(), "--seconds", seconds});
        EXPECT_EQ(ends.status, 0) << seconds;
        EXPECT_EQ(ends.err, "") << seconds;
        EXPECT_EQ(wavFrames(wav), 4410) << seconds;
    }
}

TEST(S3mRender, DamageAndFmInstrumentsAreWarnedAboutOnceAndWhatIsThereIsRendered) {
    fs::path dir = workDir();
    fs::path wav = dir / "out.wav";
    Module m = oneRow();
    m.patterns[0].rows[0].push_back({1, 0x40, 2});
    m.samples.push_back(squareSample(3000));
    m.orders = {0, 5, 6, 255};
    std::vector<uint8_t> file = writeS3m(m);
    file.resize(file.size() - 1000);  // into the last sample
    std::string in = writeModule(dir, file);
    Rendered cut = render(dir, {in, wav.string()});
    EXPECT_EQ(cut.status, 0);
    EXPECT_EQ(lines(cut.err), 2) << cut.err;
    EXPECT_TRUE(has(cut.err, in + ": warning: samples cut short (the file ends inside their data): 2\n")) << cut.err;
    EXPECT_TRUE(has(cut.err, "names patterns the module does not have (they play empty): 5, 6\n")) << cut.err;
    EXPECT_EQ(wavFrames(wav), 4410 * (1 + 64 + 64));  // the missing patterns play as 64 empty rows

    // The first instrument as an FM instrument: named, and the rest plays.
    file = writeS3m(m);
    size_t record = (file[96 + 4] | file[96 + 5] << 8) * 16u;
    file[record] = 2;
    std::copy_n("bass", 4, file.begin() + static_cast<long>(record + 48));
    Rendered fm = render(dir, {writeModule(dir, file), wav.string()});
    EXPECT_EQ(fm.status, 0);
    EXPECT_TRUE(has(fm.err, "FM (AdLib) instruments, which are not played: 1 \"bass\"\n")) << fm.err;
    EXPECT_EQ(wavFrames(wav), 4410 * (1 + 64 + 64));
}

TEST(S3mRender, OutputsAreCheckedBeforeAnyIsWrittenAndTheOneThatFailedIsNamed) {
    fs::path dir = workDir();
    std::string in = writeModule(dir, writeS3m(oneRow()));
    fs::path wav = dir / "out.wav", rows = dir / "rows.txt";
    fs::path nowhere = dir / "no-such-folder";

    // The rows to a full disk: the rows file is named, the WAV is whole.
    Rendered full = render(dir, {in, wav.string(), "--rows", "/dev/full"});
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, "s3m-render: cannot write /dev/full: No space left on device\n");
    EXPECT_EQ(wavFrames(wav), 4410);

    // The rows to a missing folder: nothing is written, and a WAV file that
    // was there stays as it was.
    fs::remove(wav);
    Rendered missing = render(dir, {in, wav.string(), "--rows", (nowhere / "rows.txt").string()});
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(has(missing.err, "cannot write " + (nowhere / "rows.txt").string() + ": No such file")) << missing.err;
    EXPECT_FALSE(fs::exists(wav));
    std::ofstream(wav) << "keep";
    render(dir, {in, wav.string(), "--rows", (nowhere / "rows.txt").string()});
    EXPECT_EQ(readText(wav), "keep");

    // The WAV to a missing folder: the rows file is not made.
    Rendered noWav = render(dir, {in, (nowhere / "out.wav").string(), "--rows", rows.string()});
    EXPECT_EQ(noWav.status, 1);
    EXPECT_TRUE(has(noWav.err, "cannot write " + (nowhere / "out.wav").string())) << noWav.err;
    EXPECT_FALSE(fs::exists(rows));

    // Both fine: an old, longer WAV file is replaced whole.
    std::ofstream(wav) << std::string(100000, 'x');
    Rendered ok = render(dir, {in, wav.string(), "--rows", rows.string()});
    EXPECT_EQ(ok.status, 0);
    EXPECT_EQ(ok.err, "");
    EXPECT_EQ(wavFrames(wav), 4410);
    EXPECT_EQ(readText(rows), "0 0 0\n");
}

// The module is never overwritten: an output that is the module by any name
// (the same path, a symlink, a hard link), or the other output, is refused
// before anything is opened or written, and the files stay as they were.
TEST(S3mRender, AnOutputThatIsTheModuleOrTheOtherOutputIsRefused) {
    fs::path dir = workDir();
    const std::vector<uint8_t> bytes = writeS3m(oneRow());
    const std::string module = writeModule(dir, bytes, "song.wav");  // a module may have any name
    const std::string original = readText(module);
    fs::create_symlink(module, dir / "link.wav");
    fs::create_hard_link(module, dir / "hard.wav");
    fs::create_directory(dir / "sub");
    fs::create_symlink(dir / "out.wav", dir / "to-out.txt");
    const std::string out = (dir / "out.wav").string();
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    for (const Case& c : {
             Case{{module, module}, "is the module itself"},
             Case{{module, (dir / "sub" / ".." / "song.wav").string()}, "is the module itself"},
             Case{{module, (dir / "link.wav").string()}, "is the module itself"},
             Case{{module, (dir / "HARD.WAV").string()}, ""},  // a file of its own: rendered
             Case{{module, (dir / "hard.wav").string()}, "is the module itself"},
             Case{{module, out, "--rows", module}, "is the module itself"},
             Case{{module, out, "--rows", (dir / "link.wav").string()}, "is the module itself"},
             Case{{module, out, "--rows", out}, "are the same file"},
             Case{{module, out, "--rows", (dir / "to-out.txt").string()}, "are the same file"},
         }) {
        std::string line;
        for (const std::string& a : c.args) line += a + " ";
        Rendered r = render(dir, c.args);
        if (*c.message == '\0') {
            EXPECT_EQ(r.status, 0) << line << r.err;
            fs::remove(dir / "HARD.WAV");
        } else {
            EXPECT_EQ(r.status, 2) << line;
            EXPECT_TRUE(has(r.err, c.message)) << line << r.err;
            EXPECT_TRUE(has(r.err, "usage: s3m-render")) << r.err;
        }
        EXPECT_EQ(readText(module), original) << line;
        EXPECT_FALSE(fs::exists(out)) << line;
    }
    // An old output that both names reach is left as it was.
    std::ofstream(out) << "keep";
    Rendered twice = render(dir, {module, out, "--rows", (dir / "to-out.txt").string()});
    EXPECT_EQ(twice.status, 2);
    EXPECT_EQ(readText(out), "keep");
}
