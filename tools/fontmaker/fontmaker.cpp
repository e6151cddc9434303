// fontmaker FONT.txt SHEET.bin
// Turns the font source (one 16x16 grid of '#' and '.' per character code
// 32..95, each after a line "code N ...") into the 2048-byte 1-bit sheet:
// 256x64 pixels, 32 bytes per row, most significant bit leftmost, the cell in
// grid column a and grid row b holding code 32 + 16b + a. Lines starting with
// "//" and empty lines between cells are ignored. Every code appears once.
#include <array>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

constexpr int kFirstCode = 32;
constexpr int kCodeCount = 64;
constexpr int kCell = 16;

int fail(const std::string& file, int lineNo, const std::string& why) {
    std::fprintf(stderr, "fontmaker: %s:%d: %s\n", file.c_str(), lineNo, why.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: fontmaker FONT.txt SHEET.bin\n");
        return 2;
    }
    const std::string source = argv[1];
    std::ifstream in(source);
    if (!in) {
        std::fprintf(stderr, "fontmaker: cannot read %s\n", source.c_str());
        return 1;
    }
    std::array<unsigned char, kCodeCount * kCell * kCell / 8> sheet{};
    std::array<bool, kCodeCount> seen{};
    std::string line;
    int lineNo = 0;
    int code = -1;  // the cell being read, -1 between cells
    int row = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (code < 0) {
            if (line.empty() || line.rfind("//", 0) == 0) continue;
            int n = -1;
            if (std::sscanf(line.c_str(), "code %d", &n) != 1) return fail(source, lineNo, "expected \"code N\"");
            if (n < kFirstCode || n >= kFirstCode + kCodeCount) return fail(source, lineNo, "code outside 32..95");
            if (seen[n - kFirstCode]) return fail(source, lineNo, "code given twice");
            seen[n - kFirstCode] = true;
            code = n;
            row = 0;
            continue;
        }
        if (line.size() != kCell) return fail(source, lineNo, "a cell row has 16 characters");
        const int g = code - kFirstCode;
        const int sheetRow = (g / 16) * kCell + row;
        for (int x = 0; x < kCell; ++x) {
            const char ch = line[x];
            if (ch != '#' && ch != '.') return fail(source, lineNo, "cell rows hold only '#' and '.'");
            if (ch == '#') {
                const int sheetX = (g % 16) * kCell + x;
                sheet[sheetRow * 32 + sheetX / 8] |= static_cast<unsigned char>(0x80 >> (sheetX % 8));
            }
        }
        if (++row == kCell) code = -1;
    }
    if (code >= 0) return fail(source, lineNo, "the last cell is cut short");
    for (int g = 0; g < kCodeCount; ++g)
        if (!seen[g]) return fail(source, lineNo, "code " + std::to_string(kFirstCode + g) + " is missing");
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(sheet.data()), sheet.size());
    if (!out) {
        std::fprintf(stderr, "fontmaker: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
