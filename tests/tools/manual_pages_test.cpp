// The manual pages say what the programs do: every option that --help names
// is in the program's manual page, and the page lists every exit status the
// program ends with.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "support/text_io.h"

namespace {

std::string helpOf(const std::string& program) {
    // The exit status is not asked for; a program that fails to start gives an empty help text,
    // which the option count below rejects.
    return commandOutput(std::string(HOLVANDRIK_BINARY_DIR) + "/" + program + " --help");
}

}  // namespace

TEST(ManualPages, NameEveryOptionOfTheHelpAndEveryExitStatus) {
    const struct {
        const char* program;
        const char* page;
        std::set<std::string> statuses;
    } programs[] = {
        {"holvandrik", "man/holvandrik.6", {"0", "1", "2", "129", "130", "143"}},
        {"s3m-render", "man/s3m-render.1", {"0", "1", "2"}},
    };
    for (const auto& p : programs) {
        const std::string help = helpOf(p.program);
        const std::string page = readText(std::string(HOLVANDRIK_SOURCE_DIR) + "/" + p.page);
        // Stops here because an unread page would make every later search fail for the wrong
        // reason.
        ASSERT_FALSE(page.empty()) << p.page;
        const std::regex option("--[a-z][a-z-]*");
        int options = 0;
        for (auto it = std::sregex_iterator(help.begin(), help.end(), option); it != std::sregex_iterator(); ++it) {
            std::string name = it->str();
            std::string inPage;
            // Manual page source writes a literal hyphen as \-, so --help is looked for as
            // \-\-help.
            for (char c : name) inPage += c == '-' ? std::string("\\-") : std::string(1, c);
            EXPECT_NE(page.find(inPage), std::string::npos) << p.page << " does not name " << name;
            ++options;
        }
        // Without a minimum, an empty help text would pass the loop with nothing checked.
        EXPECT_GT(options, 3) << p.program;
        EXPECT_NE(help.find("-h, --help"), std::string::npos) << p.program;
        EXPECT_NE(page.find(".BR \\-h \", \" \\-\\-help"), std::string::npos) << p.page;
        // The statuses are the tags of the EXIT STATUS section.
        const size_t section = page.find(".SH EXIT STATUS");
        ASSERT_NE(section, std::string::npos) << p.page;
        // The search for the next heading starts one character on, to get past this one. If this
        // is the last section, the huge length that results is cut at the end of the page.
        const std::string exits = page.substr(section, page.find(".SH", section + 1) - section);
        std::set<std::string> listed;
        const std::regex number("\\b[0-9]{1,3}\\b");
        const std::regex tag("\n\\.BR? ([^\n]*)");
        for (auto it = std::sregex_iterator(exits.begin(), exits.end(), tag); it != std::sregex_iterator(); ++it) {
            // The inner iterator refers to this string, so it needs a name that outlives the loop.
            const std::string line = (*it)[1];
            for (auto n = std::sregex_iterator(line.begin(), line.end(), number); n != std::sregex_iterator(); ++n)
                listed.insert(n->str());
        }
        // Equal sets catch a status left out as well as one too many.
        EXPECT_EQ(listed, p.statuses) << p.page;
    }
}
