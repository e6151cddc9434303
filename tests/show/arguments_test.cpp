// What the command line says back: "-h" is --help, and every argument that
// neither the platform nor the show uses gets a warning line of its own.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "platform/options.h"
#include "show/program.h"

namespace {

struct Said {
    int status;
    std::string out;
    std::string err;
};

// The platform's options, then (when the program goes on) the show's warnings.
Said say(std::initializer_list<const char*> args) {
    std::vector<std::string> storage = {"holvandrik"};
    for (const char* a : args) storage.emplace_back(a);
    std::vector<char*> argv;
    for (std::string& s : storage) argv.push_back(s.data());
    std::vector<char*> show;
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    Said said;
    said.status = takePlatformOptions(static_cast<int>(argv.size()), argv.data(), show, programOptionChoices());
    if (said.status < 0) warnIgnoredArguments(static_cast<int>(show.size()), show.data());
    said.out = testing::internal::GetCapturedStdout();
    said.err = testing::internal::GetCapturedStderr();
    return said;
}

}  // namespace

TEST(Arguments, DashHIsHelp) {
    const Said shortHelp = say({"-h"});
    const Said longHelp = say({"--help"});
    EXPECT_EQ(shortHelp.status, 0);
    EXPECT_EQ(shortHelp.out, longHelp.out);
    EXPECT_NE(shortHelp.out.find("-h, --help"), std::string::npos);
    EXPECT_EQ(shortHelp.err, "");
    // After "--" it is the show's, which does not use it.
    const Said afterEnd = say({"--", "-h"});
    EXPECT_EQ(afterEnd.status, -1);
    EXPECT_EQ(afterEnd.err, "holvandrik: argument '-h' ignored (see --help)\n");
}

TEST(Arguments, EveryArgumentTheShowDoesNotUseIsWarnedOfOnce) {
    const struct {
        std::initializer_list<const char*> args;
        const char* err;
    } cases[] = {
        {{}, ""},
        {{"-g"}, ""},
        {{"--mute", "-g", "--part", "3"}, ""},
        {{"help"}, "holvandrik: argument 'help' ignored (see --help)\n"},
        {{"-x", "--mute"}, "holvandrik: argument '-x' ignored (see --help)\n"},
        {{"-G"}, "holvandrik: argument '-G' ignored (see --help)\n"},
        {{"-g", "x"},
         "holvandrik: argument '-g' ignored: it brightens only as the one argument (see --help)\n"
         "holvandrik: argument 'x' ignored (see --help)\n"},
        {{"-g", "-g"},
         "holvandrik: argument '-g' ignored: it brightens only as the one argument (see --help)\n"
         "holvandrik: argument '-g' ignored: it brightens only as the one argument (see --help)\n"},
        // After "--", a word that looks like an option is the show's too.
        {{"--", "--prat"}, "holvandrik: argument '--prat' ignored (see --help)\n"},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const char* a : c.args) line += std::string(a) + " ";
        const Said said = say(c.args);
        EXPECT_EQ(said.status, -1) << line;
        EXPECT_EQ(said.err, c.err) << line;
    }
}

// --help and the messages of --record and --part come from the recorders'
// and the scenes' tables: the parts in the song's order, each recorder on
// its line, and every path the help names one that --record takes.
TEST(Arguments, RecordAndPartListsComeFromTheirTables) {
    const Said help = say({"--help"});
    EXPECT_NE(help.out.find("  --part N         start at part N (1..7) of the show"), std::string::npos);
    EXPECT_NE(help.out.find("\n                   1 star field and logos, 2 ring, 3 landscape, 4 disc, 5 tunnel,\n"
                            "                   6 craft and credits, 7 figure and greetings\n"),
              std::string::npos)
        << help.out;
    for (const char* line :
         {"\n                     FILE.hvraw  raw frame record", "\n                     DIR/        every",
          "\n                     FILE.wav    the sound", "\n                     FILE.mp4, FILE.webm  video",
          "\n                     FILE.mkv    lossless video"})
        EXPECT_NE(help.out.find(line), std::string::npos) << line;
    for (const char* path : {"a.hvraw", "d/", "A.WAV", "a.mp4", "a.webm", "a.mkv"}) {
        const Said said = say({"--record", path});
        EXPECT_EQ(said.status, -1) << path;
    }
    const Said bad = say({"--record", "a.png"});
    EXPECT_EQ(bad.err,
              "holvandrik: --record needs FILE.hvraw, FILE.wav, FILE.mp4, FILE.webm, FILE.mkv or DIR/, not 'a.png' "
              "(see --help)\n");
    EXPECT_EQ(say({"--part", "8"}).err, "holvandrik: --part needs a number from 1 to 7, not '8' (see --help)\n");
}
