// The icon reads at the sizes a desktop shows it: the logo's H stands out
// from the light behind it, two bright stems apart above the crossbar and
// joined by it, at 16 pixels as at 256.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/icon.h"

namespace {

// The runs of bright pixels along a row of the icon's left part, where the
// letter stands; the pixels between two runs are all dark.
std::vector<std::pair<int, int>> brightRuns(const std::vector<uint8_t>& rgba, int size, double v, std::string& row) {
    const int y = static_cast<int>(v * size);
    std::vector<std::pair<int, int>> runs;
    bool inRun = false;
    row.clear();
    for (int x = 0; x < size * 6 / 10; ++x) {
        const uint8_t* p = &rgba[(static_cast<size_t>(y) * size + x) * 4];
        const int luma = (p[0] * 3 + p[1] * 6 + p[2]) / 10;
        row += luma > 120 ? '#' : luma < 60 ? '.' : '-';
        if (luma > 120 && !inRun) runs.push_back({x, x});
        if (luma > 120) runs.back().second = x;
        if (luma > 120) inRun = true;
        if (luma < 60) inRun = false;
    }
    return runs;
}

}  // namespace

TEST(Icon, TheLettersStemsAndCrossbarStandOutAtEverySize) {
    for (int size : kIconSizes) {
        const std::vector<uint8_t> icon = drawIcon(size);
        ASSERT_EQ(icon.size(), static_cast<size_t>(size) * size * 4);
        std::string row;
        const auto stems = brightRuns(icon, size, 0.25, row);
        EXPECT_EQ(stems.size(), 2u) << size << " above the crossbar: " << row;
        if (stems.size() == 2) {
            EXPECT_GE(stems[1].first - stems[0].second, 2) << size << ": " << row;
        }
        const auto bar = brightRuns(icon, size, 0.45, row);
        EXPECT_EQ(bar.size(), 1u) << size << " at the crossbar: " << row;
        // Around the letter the icon is dark: its corners are the background.
        EXPECT_LT(icon[0] + icon[1] + icon[2], 30) << size;
        for (size_t i = 3; i < icon.size(); i += 4) ASSERT_EQ(icon[i], 255) << size;
    }
}
