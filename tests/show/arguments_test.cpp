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
    said.status = takePlatformOptions(static_cast<int>(argv.size()), argv.data(), show);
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
