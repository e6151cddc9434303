// logomaker LOGOS.txt OUTDIR
// Draws the logos described in LOGOS.txt (letters as outlines on a design
// grid, then one "logo FILE TEXT" line per picture) into 128x32 pictures of
// one byte per pixel: 0 transparent, 2..15 the weight. Each letter becomes a
// bevelled slab lit from the upper left, its face a polished-metal gradient
// (bright sky fading down to a dark horizon at half height, then a ground
// that brightens again); the outline is smoothed by sampling every pixel 4x4
// times.
//
// The show blits every logo pixel two bytes wide onto a screen whose pixels
// are taller than wide, so all geometry is worked out in screen units: a logo
// column is 2 units wide and a row 1.2 units high.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 128;
constexpr int kHeight = 32;
constexpr double kColumnUnits = 2.0;  // screen units per logo column
constexpr double kRowUnits = 1.2;     // screen units per logo row
constexpr double kDesignHeight = 14.0;
constexpr double kGap = 1.2;            // design units between letters
constexpr double kMarginColumns = 1.0;  // left and right
constexpr double kMarginRows = 1.0;     // top and bottom
constexpr double kBevel = 2.4;          // bevel width in screen units
constexpr int kSamples = 4;             // per pixel and axis

struct Point {
    double x;
    double y;
};
using Outline = std::vector<Point>;

struct Letter {
    double width = 0;
    std::vector<Outline> outlines;
};

struct Logo {
    std::string file;
    std::string text;
};

// Even-odd test against all outlines of a letter.
bool inside(const std::vector<Outline>& outlines, Point p) {
    bool in = false;
    for (const Outline& o : outlines) {
        for (size_t i = 0, j = o.size() - 1; i < o.size(); j = i++) {
            const Point a = o[i];
            const Point b = o[j];
            if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) in = !in;
        }
    }
    return in;
}

// Distance from p to the nearest edge of the outlines, and the unit
// direction from that edge point toward p.
double edgeDistance(const std::vector<Outline>& outlines, Point p, Point& away) {
    double best = 1e30;
    for (const Outline& o : outlines) {
        for (size_t i = 0, j = o.size() - 1; i < o.size(); j = i++) {
            const Point a = o[j];
            const Point b = o[i];
            const double dx = b.x - a.x, dy = b.y - a.y;
            double t = ((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy);
            t = std::clamp(t, 0.0, 1.0);
            const double qx = a.x + t * dx, qy = a.y + t * dy;
            const double d = std::hypot(p.x - qx, p.y - qy);
            if (d < best) {
                best = d;
                away = d > 0 ? Point{(p.x - qx) / d, (p.y - qy) / d} : Point{0, 0};
            }
        }
    }
    return best;
}

// Brightness 0..1 of the letter surface at p: a face with a metal gradient
// from top to bottom, surrounded by a 45-degree bevel lit from the upper left.
double shade(const std::vector<Outline>& outlines, Point p, double top, double bottom) {
    Point away{0, 0};
    const double d = edgeDistance(outlines, p, away);
    const double down = std::clamp((p.y - top) / (bottom - top), 0.0, 1.0);
    const double face = down < 0.5 ? 0.98 - 0.8 * down : 0.3 + 0.7 * (down - 0.5);
    if (d >= kBevel) return face;
    // The bevel rises toward the inside: its normal leans outward, away from the letter.
    const double nx = -away.x, ny = -away.y, nz = 1.0;
    const double lx = -1.0, ly = -1.3, lz = 1.0;
    const double dot = (nx * lx + ny * ly + nz * lz) /
                       (std::sqrt(nx * nx + ny * ny + nz * nz) * std::sqrt(lx * lx + ly * ly + lz * lz));
    const double lit = std::clamp(dot, 0.0, 1.0);
    return std::clamp(0.05 + 1.15 * lit - 0.1 * down, 0.0, 1.0);
}

bool readSource(const std::string& path, std::map<char, Letter>& letters, std::vector<Logo>& logos) {
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "logomaker: cannot read %s\n", path.c_str());
        return false;
    }
    std::string line;
    int lineNo = 0;
    Letter* current = nullptr;
    auto fail = [&](const char* why) {
        std::fprintf(stderr, "logomaker: %s:%d: %s\n", path.c_str(), lineNo, why);
        return false;
    };
    while (std::getline(in, line)) {
        ++lineNo;
        if (line.empty() || line.rfind("//", 0) == 0) continue;
        std::istringstream words(line);
        std::string word;
        words >> word;
        if (word == "letter") {
            std::string ch;
            double width = 0;
            if (!(words >> ch >> width) || ch.size() != 1 || width <= 0) return fail("expected \"letter CHAR WIDTH\"");
            if (letters.count(ch[0])) return fail("letter given twice");
            current = &letters[ch[0]];
            current->width = width;
        } else if (word == "outline") {
            if (!current) return fail("an outline comes after its letter");
            Outline o;
            double x, y;
            while (words >> x >> y) o.push_back({x, y});
            if (!words.eof()) return fail("outline coordinates are numbers");
            if (o.size() < 3) return fail("an outline has at least three points");
            current->outlines.push_back(o);
        } else if (word == "logo") {
            Logo logo;
            if (!(words >> logo.file >> logo.text)) return fail("expected \"logo FILE TEXT\"");
            logos.push_back(logo);
        } else {
            return fail("unknown line");
        }
    }
    return true;
}

bool drawLogoPicture(const std::map<char, Letter>& letters, const std::string& text, std::vector<unsigned char>& out) {
    // Lay the letters out in design units, then scale them to the picture.
    double total = 0;
    for (char ch : text) {
        auto it = letters.find(ch);
        if (it == letters.end()) {
            std::fprintf(stderr, "logomaker: no letter '%c'\n", ch);
            return false;
        }
        total += it->second.width;
    }
    total += kGap * static_cast<double>(text.size() - 1);
    const double columnsPerUnit = (kWidth - 2 * kMarginColumns) / total;
    const double rowsPerUnit = (kHeight - 2 * kMarginRows) / kDesignHeight;
    const double top = kMarginRows * kRowUnits;
    const double bottom = (kHeight - kMarginRows) * kRowUnits;

    std::vector<std::vector<Outline>> placed;
    double at = 0;
    for (char ch : text) {
        const Letter& letter = letters.at(ch);
        std::vector<Outline> outlines;
        for (const Outline& o : letter.outlines) {
            Outline s;
            for (Point p : o)
                s.push_back({(kMarginColumns + (at + p.x) * columnsPerUnit) * kColumnUnits,
                             (kMarginRows + p.y * rowsPerUnit) * kRowUnits});
            outlines.push_back(s);
        }
        placed.push_back(outlines);
        at += letter.width + kGap;
    }

    out.assign(kWidth * kHeight, 0);
    for (int r = 0; r < kHeight; ++r) {
        for (int c = 0; c < kWidth; ++c) {
            double sum = 0;
            int covered = 0;
            for (int j = 0; j < kSamples; ++j) {
                for (int i = 0; i < kSamples; ++i) {
                    const Point p{(c + (i + 0.5) / kSamples) * kColumnUnits, (r + (j + 0.5) / kSamples) * kRowUnits};
                    for (const auto& outlines : placed) {
                        if (!inside(outlines, p)) continue;
                        sum += shade(outlines, p, top, bottom);
                        ++covered;
                        break;
                    }
                }
            }
            const double coverage = covered / double(kSamples * kSamples);
            if (coverage < 0.3) continue;  // transparent
            const int weight = static_cast<int>(std::lround(2 + 13 * (sum / covered) * std::min(1.0, coverage * 1.25)));
            out[r * kWidth + c] = static_cast<unsigned char>(std::clamp(weight, 2, 15));
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: logomaker LOGOS.txt OUTDIR\n");
        return 2;
    }
    std::map<char, Letter> letters;
    std::vector<Logo> logos;
    if (!readSource(argv[1], letters, logos)) return 1;
    for (const Logo& logo : logos) {
        std::vector<unsigned char> picture;
        if (!drawLogoPicture(letters, logo.text, picture)) return 1;
        const std::string path = std::string(argv[2]) + "/" + logo.file;
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(picture.data()), static_cast<std::streamsize>(picture.size()));
        if (!out) {
            std::fprintf(stderr, "logomaker: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
