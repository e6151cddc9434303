#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/options.h"
#include "show/program.h"

namespace {

struct Parsed {
    int status;
    std::vector<std::string> showArguments;
    bool brightens;
    std::string err;
    std::string out;
};

Parsed parse(std::initializer_list<const char*> args) {
    std::vector<std::string> storage = {"holvandrik"};
    for (const char* a : args) storage.emplace_back(a);
    std::vector<char*> argv;
    for (std::string& s : storage) argv.push_back(s.data());
    std::vector<char*> show;
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    Parsed p;
    p.status = takePlatformOptions(static_cast<int>(argv.size()), argv.data(), show, programOptionChoices());
    p.out = testing::internal::GetCapturedStdout();
    p.err = testing::internal::GetCapturedStderr();
    for (char* s : show) p.showArguments.emplace_back(s);
    p.brightens = brightensPalettes(static_cast<int>(show.size()), show.data());
    return p;
}

struct BrightCase {
    std::initializer_list<const char*> args;
    bool brightens;
    const char* why;
};

}  // namespace

TEST(CommandLine, OnlyALoneGBrightensAfterThePlatformOptionsAreTakenOut) {
    const BrightCase cases[] = {
        {{}, false, "no argument"},
        {{"-g"}, true, "lone -g"},
        {{"-G"}, false, "upper case"},
        {{"-g", "x"}, false, "-g and another argument"},
        {{"x", "-g"}, false, "another argument and -g"},
        {{"-gg"}, false, "not the whole string"},
        {{"--headless", "-g"}, true, "platform option before"},
        {{"-g", "--refresh", "60", "--mute"}, true, "platform options after"},
        {{"--", "--headless"}, false, "after -- everything goes to the show"},
        {{"--", "-g"}, true, "-g after --"},
    };
    for (const BrightCase& c : cases) {
        Parsed p = parse(c.args);
        EXPECT_EQ(p.status, -1) << c.why;
        EXPECT_EQ(p.brightens, c.brightens) << c.why;
        EXPECT_EQ(p.showArguments.front(), "holvandrik") << c.why;
    }
}

TEST(CommandLine, PlatformOptionsAreRead) {
    Parsed p = parse({"--fullscreen", "--headless", "--mute", "--part", "3", "--refresh=59.94", "--record", "a.hvraw",
                      "--record", "b.wav", "--record", "frames/"});
    ASSERT_EQ(p.status, -1) << p.err;
    EXPECT_TRUE(platformOptions.fullscreen);
    EXPECT_TRUE(platformOptions.headless);
    EXPECT_TRUE(platformOptions.mute);
    EXPECT_EQ(platformOptions.part, 3);
    EXPECT_EQ(platformOptions.refreshNumerator, 5994u);
    EXPECT_EQ(platformOptions.refreshDenominator, 100u);
    EXPECT_EQ(platformOptions.recordPaths, (std::vector<std::string>{"a.hvraw", "b.wav", "frames/"}));
    EXPECT_EQ(p.showArguments, std::vector<std::string>{"holvandrik"});
    EXPECT_TRUE(p.err.empty()) << p.err;
    EXPECT_EQ(platformOptions.videoWidth, 1600);
    EXPECT_EQ(platformOptions.videoHeight, 1200);
    EXPECT_STREQ(kVideoQualities[platformOptions.videoQuality], "high");

    p = parse({"--video-size", "960x720", "--video-quality=low"});
    ASSERT_EQ(p.status, -1) << p.err;
    EXPECT_EQ(platformOptions.videoWidth, 960);
    EXPECT_EQ(platformOptions.videoHeight, 720);
    EXPECT_STREQ(kVideoQualities[platformOptions.videoQuality], "low");

    // A new command line starts from the defaults again: mode 13h's 25175000 / 359200 Hz.
    p = parse({});
    EXPECT_FALSE(platformOptions.headless);
    EXPECT_EQ(platformOptions.part, 0);
    EXPECT_EQ(platformOptions.refreshNumerator, 25175000u);
    EXPECT_EQ(platformOptions.refreshDenominator, 359200u);
    EXPECT_TRUE(platformOptions.recordPaths.empty());
}

// However many digits a rate has: kept exactly to nine decimal places,
// rounded past them, and checked against the range only then.
TEST(CommandLine, RefreshRatesOfAnyLength) {
    struct Case {
        const char* text;
        uint64_t numerator, denominator;
    };
    const Case cases[] = {
        {"70.086000000000001", 70086, 1000}, {"70.0860", 70086, 1000},       {"0070", 70, 1},
        {"59.9400000005", 59940000001, 1000000000}, {"1000.0000000001", 1000, 1}, {"0.9999999999", 1, 1},
        {"60.", 60, 1},
    };
    for (const Case& c : cases) {
        Parsed p = parse({"--refresh", c.text});
        ASSERT_EQ(p.status, -1) << c.text << ": " << p.err;
        EXPECT_EQ(platformOptions.refreshNumerator, c.numerator) << c.text;
        EXPECT_EQ(platformOptions.refreshDenominator, c.denominator) << c.text;
    }
    for (const char* out : {"1000.000000001", "0.9999999994", "99999999999999999999", ".", "0.0000000001"})
        EXPECT_EQ(parse({"--refresh", out}).status, 2) << out;
}

// A typing mistake in a long option ends with status 2 and names the option
// it most likely meant, instead of starting the show without it.
TEST(CommandLine, AnUnknownLongOptionIsAnErrorThatNamesTheNearestOne) {
    const struct {
        std::initializer_list<const char*> args;
        const char* err;
    } cases[] = {
        {{"--prat", "3"}, "holvandrik: unknown option --prat: did you mean --part? (see --help)\n"},
        {{"--recrod", "show.mp4"}, "holvandrik: unknown option --recrod: did you mean --record? (see --help)\n"},
        {{"--full"}, "holvandrik: unknown option --full: did you mean --fullscreen? (see --help)\n"},
        {{"--mtue", "-g"}, "holvandrik: unknown option --mtue: did you mean --mute? (see --help)\n"},
        {{"--refresh=60", "--refrsh=60"},
         "holvandrik: unknown option --refrsh: did you mean --refresh? (see --help)\n"},
        {{"--Part", "3"}, "holvandrik: unknown option --Part: did you mean --part? (see --help)\n"},
        {{"--frobnicate", "-g"}, "holvandrik: unknown option --frobnicate (see --help)\n"},
        {{"--xy"}, "holvandrik: unknown option --xy (see --help)\n"},
        {{"--help", "--hepl"}, "holvandrik: unknown option --hepl: did you mean --help? (see --help)\n"},
    };
    for (const auto& c : cases) {
        Parsed p = parse(c.args);
        EXPECT_EQ(p.status, 2) << c.err;
        EXPECT_EQ(p.err, c.err);
        EXPECT_EQ(p.out, "") << c.err;
    }
    // Only what starts with "--", before a lone "--", is an option.
    for (std::initializer_list<const char*> args :
         {std::initializer_list<const char*>{"-prat"}, {"prat"}, {"--", "--prat"}, {"-"}}) {
        EXPECT_EQ(parse(args).status, -1) << *args.begin();
    }
}

TEST(CommandLine, MalformedValuesEndWithStatusTwo) {
    const std::initializer_list<const char*> cases[] = {
        {"--refresh", "abc"}, {"--refresh", "0"},      {"--refresh", "-70"}, {"--refresh", "1.2.3"},
        {"--refresh", ""},    {"--refresh", "5000"},   {"--refresh"},        {"--part", "9"},
        {"--part", "0"},      {"--part", "x"},         {"--part", "12"},     {"--part"},
        {"--record", "a.txt"}, {"--record", ".hvraw"}, {"--record"},         {"--headless=yes"},
        {"--video-size", "961x720"}, {"--video-size", "960"}, {"--video-size", "318x200"}, {"--video-size", "x720"},
        {"--video-size", "7682x4320"}, {"--video-size", "960X720"}, {"--video-size", "-960x720"}, {"--video-size"},
        {"--video-quality", "great"}, {"--video-quality", "High"}, {"--video-quality"},
    };
    for (const auto& args : cases) {
        Parsed p = parse(args);
        std::string line;
        for (const char* a : args) line += std::string(a) + " ";
        EXPECT_EQ(p.status, 2) << line;
        EXPECT_FALSE(p.err.empty()) << line;
        EXPECT_EQ(std::count(p.err.begin(), p.err.end(), '\n'), 1) << line << p.err;
    }
}

TEST(CommandLine, HelpAndVersionEndWithStatusZero) {
    Parsed help = parse({"--help", "-g"});
    EXPECT_EQ(help.status, 0);
    for (const char* word : {"--fullscreen", "--refresh", "--headless", "--record", "--part", "--mute", "--version",
                             "-g", "Alt+Enter", "F11"}) {
        EXPECT_NE(help.out.find(word), std::string::npos) << word;
    }
    Parsed version = parse({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("holvandrik ") + HOLVANDRIK_VERSION + "\n");
}

TEST(CommandLine, ShowTimesAreSecondsOrMinutesAndSeconds) {
    const struct {
        const char* text;
        uint64_t frames;  // at 44100 Hz; UINT64_MAX: refused
    } cases[] = {
        {"0", 0},           {"75", 75 * 44100},     {"1:15", 75 * 44100}, {"1:15.5", 75 * 44100 + 22050},
        {"0.25", 11025},    {"187", 187 * 44100},   {"10:00", 600 * 44100}, {"0:05", 5 * 44100},
        {"1:5", UINT64_MAX}, {"1:60", UINT64_MAX}, {"0:75", UINT64_MAX},   {"1:2:3", UINT64_MAX},
        {"", UINT64_MAX},    {"1.", UINT64_MAX},   {".5", UINT64_MAX},     {"-1", UINT64_MAX},
        {"1e3", UINT64_MAX}, {"1.1234567", UINT64_MAX},
    };
    for (const auto& c : cases) {
        uint64_t frames = 12345;
        const bool ok = parseShowTime(c.text, frames);
        EXPECT_EQ(ok, c.frames != UINT64_MAX) << c.text;
        if (ok) {
            EXPECT_EQ(frames, c.frames) << c.text;
        }
    }
}

TEST(CommandLine, TheViewersOptionsAreReadAndRefusedInTheCombinationsThatCannotBe) {
    Parsed p = parse({"--start", "1:10", "--duration=15", "--volume", "40", "--quiet", "--screenshot-dir", "shots",
                      "--screenshot-scaled", "--loop"});
    ASSERT_EQ(p.status, -1) << p.err;
    EXPECT_EQ(platformOptions.start, 70u * 44100);
    EXPECT_EQ(platformOptions.duration, 15u * 44100);
    EXPECT_EQ(platformOptions.volume, 40);
    EXPECT_TRUE(platformOptions.quiet);
    EXPECT_TRUE(platformOptions.loop);
    EXPECT_EQ(platformOptions.screenshotDir, "shots");
    EXPECT_TRUE(platformOptions.screenshotScaled);
    p = parse({});
    EXPECT_EQ(platformOptions.volume, 100);
    EXPECT_EQ(platformOptions.start, 0u);

    const std::initializer_list<const char*> refused[] = {
        {"--start", "soon"},          {"--start"},
        {"--duration", "0"},          {"--until", "x"},
        {"--volume", "101"},          {"--volume", "-5"},
        {"--volume", "50%"},          {"--volume"},
        {"--part", "3", "--start", "5"}, {"--duration", "5", "--until", "9"},
        {"--start", "10", "--until", "9"}, {"--loop", "--record", "a.wav"},
        {"--loop", "--until", "1:00"}, {"--screenshot-dir="},
    };
    for (const auto& args : refused) {
        Parsed r = parse(args);
        std::string line;
        for (const char* a : args) line += std::string(a) + " ";
        EXPECT_EQ(r.status, 2) << line;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << line << r.err;
    }
}
