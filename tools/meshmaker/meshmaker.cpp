// meshmaker OUTDIR
//
// Builds the show's three stored meshes from the parametric descriptions
// below and writes OUTDIR/mesh{1,2,3}_{vertices,faces}.bin in the stored form
// that the program's loader maps back into model space.
//
// Model space: x to the right, y the depth axis (away from the viewer), z
// downward on the screen. Every part is described by rings of points (lofts),
// flat double-sided polygons (plates) or small solids; faces are wound so that
// (Q - P) x (R - P) points out of the body. Parts are drawn in the order they
// are added (the renderer has no depth buffer), so the order matters.
//
// The tool checks what it makes: vertex and face counts, extents, winding,
// degenerate faces, the craft's radius bound. It writes nothing if a check fails.
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Point {
    double x, y, z;
};

struct Part {
    int firstFace;
    int endFace;
};

struct Mesh {
    std::vector<std::array<int, 3>> points;  // rounded model coordinates
    std::vector<std::array<int, 3>> faces;
    std::vector<Part> parts;
};

int addPoint(Mesh& m, Point p) {
    m.points.push_back({static_cast<int>(std::lround(p.x)), static_cast<int>(std::lround(p.y)),
                        static_cast<int>(std::lround(p.z))});
    return static_cast<int>(m.points.size()) - 1;
}

void addTriangle(Mesh& m, int a, int b, int c) { m.faces.push_back({a, b, c}); }
void addQuad(Mesh& m, int a, int b, int c, int d) {
    addTriangle(m, a, b, c);
    addTriangle(m, a, c, d);
}

using Ring = std::vector<int>;

// A ring of n points around an axis: `around` maps an angle to a point.
template <typename F>
Ring makeRing(Mesh& m, int n, F around) {
    Ring r;
    for (int j = 0; j < n; ++j) r.push_back(addPoint(m, around(2 * kPi * j / n)));
    return r;
}

// The side band between two rings of the same size; quads listed in skip are
// left out (an arm joins there).
void band(Mesh& m, const Ring& a, const Ring& b, const std::vector<int>& skip = {}) {
    const int n = static_cast<int>(a.size());
    for (int j = 0; j < n; ++j) {
        bool skipped = false;
        for (int s : skip) skipped |= s == j;
        if (!skipped) addQuad(m, a[j], a[(j + 1) % n], b[(j + 1) % n], b[j]);
    }
}

void coneCap(Mesh& m, const Ring& r, int tip) {
    const int n = static_cast<int>(r.size());
    for (int j = 0; j < n; ++j) addTriangle(m, tip, r[j], r[(j + 1) % n]);
}

void flatCap(Mesh& m, const Ring& r) {
    for (size_t j = 1; j + 1 < r.size(); ++j) addTriangle(m, r[0], r[j], r[j + 1]);
}

enum class End { open, flat, tip };

// A loft through rings; the ends are left open, closed flat, or drawn to a tip.
void loft(Mesh& m, const std::vector<Ring>& rings, End first, End last, Point firstTip = {}, Point lastTip = {}) {
    for (size_t i = 0; i + 1 < rings.size(); ++i) band(m, rings[i], rings[i + 1]);
    if (first == End::flat) flatCap(m, rings.front());
    if (first == End::tip) coneCap(m, rings.front(), addPoint(m, firstTip));
    if (last == End::flat) flatCap(m, rings.back());
    if (last == End::tip) coneCap(m, rings.back(), addPoint(m, lastTip));
}

// A flat polygon seen from both sides. The two sides are split along
// different diagonals, so that the plate is a closed (flat) surface in which
// every edge joins exactly two faces.
void plate(Mesh& m, const std::vector<Point>& outline) {
    Ring r;
    for (const Point& p : outline) r.push_back(addPoint(m, p));
    const size_t n = r.size();
    for (size_t j = 1; j + 1 < n; ++j) addTriangle(m, r[0], r[j], r[j + 1]);
    for (size_t j = 2; j < n; ++j) addTriangle(m, r[1], r[(j + 1) % n], r[j]);
}

// A prism: the polygon `section` (points in the y-z plane) between x = x0 and x = x1.
void prism(Mesh& m, const std::vector<std::pair<double, double>>& section, double x0, double x1) {
    Ring a, b;
    for (auto [y, z] : section) a.push_back(addPoint(m, {x0, y, z}));
    for (auto [y, z] : section) b.push_back(addPoint(m, {x1, y, z}));
    band(m, a, b);
    flatCap(m, a);
    flatCap(m, b);
}

void beginPart(Mesh& m) { m.parts.push_back({static_cast<int>(m.faces.size()), 0}); }
void endPart(Mesh& m) { m.parts.back().endFace = static_cast<int>(m.faces.size()); }

using Vec = std::array<long long, 3>;
Vec sub(const std::array<int, 3>& a, const std::array<int, 3>& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec cross(const Vec& a, const Vec& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// Six times the signed volume of faces [first, end) seen from their centroid.
long long signedVolume(const Mesh& m, int first, int end) {
    long long cx = 0, cy = 0, cz = 0, n = 0;
    for (int f = first; f < end; ++f)
        for (int k : m.faces[f]) cx += m.points[k][0], cy += m.points[k][1], cz += m.points[k][2], ++n;
    const std::array<int, 3> c = {static_cast<int>(cx / n), static_cast<int>(cy / n), static_cast<int>(cz / n)};
    long long v = 0;
    for (int f = first; f < end; ++f) {
        const Vec p = sub(m.points[m.faces[f][0]], c), q = sub(m.points[m.faces[f][1]], c),
                  r = sub(m.points[m.faces[f][2]], c);
        const Vec qr = cross(q, r);
        v += p[0] * qr[0] + p[1] * qr[1] + p[2] * qr[2];
    }
    return v;
}

// Makes the winding of every part consistent across shared edges, then turns
// the whole part so that it encloses a positive volume.
bool orientParts(Mesh& m) {
    for (const Part& part : m.parts) {
        std::map<std::pair<int, int>, std::vector<int>> edgeFaces;
        for (int f = part.firstFace; f < part.endFace; ++f)
            for (int k = 0; k < 3; ++k) {
                const int a = m.faces[f][k], b = m.faces[f][(k + 1) % 3];
                edgeFaces[{std::min(a, b), std::max(a, b)}].push_back(f);
            }
        std::vector<int> state(m.faces.size(), 0);  // 0 unvisited, 1 placed
        for (int seed = part.firstFace; seed < part.endFace; ++seed) {
            if (state[seed]) continue;
            state[seed] = 1;
            std::vector<int> todo = {seed};
            while (!todo.empty()) {
                const int f = todo.back();
                todo.pop_back();
                for (int k = 0; k < 3; ++k) {
                    const int a = m.faces[f][k], b = m.faces[f][(k + 1) % 3];
                    for (int g : edgeFaces[{std::min(a, b), std::max(a, b)}]) {
                        if (g == f) continue;
                        bool same = false;  // g also runs a -> b: it must be turned
                        for (int j = 0; j < 3; ++j) same |= m.faces[g][j] == a && m.faces[g][(j + 1) % 3] == b;
                        if (state[g]) {
                            if (same) return false;  // not orientable as built
                            continue;
                        }
                        if (same) std::swap(m.faces[g][1], m.faces[g][2]);
                        state[g] = 1;
                        todo.push_back(g);
                    }
                }
            }
        }
        if (signedVolume(m, part.firstFace, part.endFace) < 0)
            for (int f = part.firstFace; f < part.endFace; ++f) std::swap(m.faces[f][1], m.faces[f][2]);
    }
    return true;
}

// ---------------------------------------------------------------------------
// Stored mesh 1: a jet fighter. Nose toward +y, fin up (-z), nozzle at y = -64.

struct FuselageStation {
    double y;
    double halfWidth;  // at the shoulders, where the wings join
    double top;        // height of the spine above the shoulders
    double bottom;     // depth of the flat belly below them
};

Mesh makeJet() {
    Mesh m;
    // Fuselage: a pentagon section (spine, two shoulders, a flat belly) lofted
    // from the pointed nose to the open nozzle. The canopy raises the spine.
    const FuselageStation stations[] = {
        {48, 4, 4, 4},   // nose cone
        {30, 7, 10, 6},  // canopy
        {14, 8, 9, 7},   // canopy rear, wing root front
        {-4, 9, 7, 8},   // intakes
        {-40, 9, 7, 8},  // engine bay
        {-64, 7, 6, 6},  // nozzle, left open
    };
    beginPart(m);
    std::vector<Ring> rings;
    for (const FuselageStation& s : stations) {
        const double w = s.halfWidth;
        rings.push_back({addPoint(m, {0, s.y, -s.top}), addPoint(m, {w, s.y, 0}), addPoint(m, {0.6 * w, s.y, s.bottom}),
                         addPoint(m, {-0.6 * w, s.y, s.bottom}), addPoint(m, {-w, s.y, 0})});
    }
    loft(m, rings, End::tip, End::open, {0, 64, 1});
    endPart(m);

    for (int side : {1, -1}) {
        // Cropped delta wing from the canopy's rear to the nozzle.
        beginPart(m);
        plate(m, {{side * 8.0, 14, 0}, {side * 46.0, -46, 0}, {side * 48.0, -58, 0}, {side * 8.0, -58, 0}});
        endPart(m);
    }
    for (int side : {1, -1}) {
        // Small swept foreplanes just behind the canopy's front, a little higher.
        beginPart(m);
        plate(m, {{side * 5.0, 40, -1}, {side * 20.0, 27, -1}, {side * 21.0, 22, -1}, {side * 7.0, 22, -1}});
        endPart(m);
    }
    // One swept tail fin on the spine.
    beginPart(m);
    plate(m, {{0, -20, -6}, {0, -50, -24}, {0, -62, -24}, {0, -64, -5}});
    endPart(m);
    return m;
}

// ---------------------------------------------------------------------------
// Stored mesh 2: a hovering craft. An octagonal body with a cap on top and a
// spike below; four straight arms along +x, -x, +y, -y end in octagonal pods
// whose outer faces stand 63 units from the centre.

constexpr double kCraftArmRadius = 12;  // body band and pods share it, so the arms run straight
constexpr double kCraftArmTop = -8;
constexpr double kCraftArmBottom = 4;
constexpr double kPodDome = -12;

// A quarter turn k times about the vertical axis, exact.
Point quarterTurn(Point p, int k) {
    for (int i = 0; i < k; ++i) p = {-p.y, p.x, p.z};
    return p;
}

Ring octagon(Mesh& m, double cx, double cy, double radius, double z, int turn) {
    Ring r;
    for (int j = 0; j < 8; ++j) {
        const double a = kPi / 8 + j * kPi / 4;
        r.push_back(addPoint(m, quarterTurn({cx + radius * std::cos(a), cy + radius * std::sin(a), z}, turn)));
    }
    return r;
}

Mesh makeCraft() {
    Mesh m;
    beginPart(m);  // the craft is one closed surface
    struct BodyRing {
        double radius, z;
    };
    const BodyRing body[] = {
        {8, -20},                             // top of the cap
        {14, -15},                            // the cap's brim
        {kCraftArmRadius, kCraftArmTop},      // band where the arms join
        {kCraftArmRadius, kCraftArmBottom},
        {7, 10},                              // under the band, toward the spike
    };
    std::vector<Ring> rings;
    for (const BodyRing& b : body) rings.push_back(octagon(m, 0, 0, b.radius, b.z, 0));
    const int cap = addPoint(m, {0, 0, -22});
    const int spike = addPoint(m, {0, 0, 31});
    coneCap(m, rings[0], cap);
    band(m, rings[0], rings[1]);
    band(m, rings[1], rings[2]);
    // Body quad 2k - 1 .. 2k faces arm k (angle 90k degrees).
    band(m, rings[2], rings[3], {7, 1, 3, 5});
    band(m, rings[3], rings[4]);
    coneCap(m, rings[4], spike);

    const double podCentre = 63 - kCraftArmRadius * std::cos(kPi / 8);
    for (int k = 0; k < 4; ++k) {
        const Ring top = octagon(m, podCentre, 0, kCraftArmRadius, kCraftArmTop, k);
        const Ring bottom = octagon(m, podCentre, 0, kCraftArmRadius, kCraftArmBottom, k);
        const int dome = addPoint(m, quarterTurn({podCentre, 0, kPodDome}, k));
        // Pod quad 3 (vertices 3, 4) faces the body.
        band(m, top, bottom, {3});
        coneCap(m, top, dome);
        flatCap(m, bottom);
        // The arm: from the body's quad to the pod's.
        const int bodyLeft = (2 * k) % 8, bodyRight = (2 * k + 7) % 8;
        const int upperLeft = rings[2][bodyLeft], upperRight = rings[2][bodyRight];
        const int lowerLeft = rings[3][bodyLeft], lowerRight = rings[3][bodyRight];
        addQuad(m, upperLeft, upperRight, top[4], top[3]);
        addQuad(m, lowerLeft, lowerRight, bottom[4], bottom[3]);
        addQuad(m, upperLeft, lowerLeft, bottom[3], top[3]);
        addQuad(m, upperRight, lowerRight, bottom[4], top[4]);
    }
    endPart(m);
    return m;
}

// ---------------------------------------------------------------------------
// Stored mesh 3: a human figure lying in the x-y plane, front toward +z, head
// toward +y, arms stretched out to the hands at x = +-64.

struct Section {
    double along;    // position along the limb's axis
    double centreA;  // centre across the axis, first coordinate
    double centreB;  // centre in z
    double radiusA;
    double radiusB;
};

// A ring of n points around a limb running along x (arms) or y (body, legs).
Ring limbRing(Mesh& m, int n, bool alongX, double phase, const Section& s, double mirror) {
    return makeRing(m, n, [&](double a) {
        const double u = s.centreA + s.radiusA * std::cos(a + phase);
        const double v = s.centreB + s.radiusB * std::sin(a + phase);
        if (alongX) return Point{mirror * s.along, u, v};
        return Point{mirror * u, s.along, v};
    });
}

Mesh makeFigure() {
    Mesh m;
    for (double side : {1.0, -1.0}) {
        // Legs: heptagonal, open at the hip inside the body, closed at the ankle.
        const Section leg[] = {
            {-10, 7.5, 0, 5.5, 6},  // hip, hidden in the body
            {-42, 7.5, 0, 4, 4.5},  // knee
            {-64, 7.5, 0, 3, 3.5},  // ankle
        };
        beginPart(m);
        std::vector<Ring> rings;
        for (const Section& s : leg) rings.push_back(limbRing(m, 7, false, kPi / 2, s, side));
        loft(m, rings, End::open, End::flat);
        endPart(m);
        // The foot: a wedge, toes forward.
        beginPart(m);
        prism(m, {{-62, -4}, {-72, -4}, {-72, 16}}, side * 4, side * 11);
        endPart(m);
    }
    for (double side : {1.0, -1.0}) {
        // Arms: hexagonal, open at the shoulder inside the body, to the fingertips.
        const Section arm[] = {
            {10, 28, 0, 4.5, 4.5},  // shoulder, hidden in the body
            {38, 28, 0, 3.5, 3.5},  // elbow
            {56, 28, 0, 3, 2.5},    // wrist
        };
        beginPart(m);
        std::vector<Ring> rings;
        for (const Section& s : arm) rings.push_back(limbRing(m, 6, true, kPi / 6, s, side));
        loft(m, rings, End::open, End::tip, {}, {side * 64, 28, 0});
        endPart(m);
    }
    {
        // The body, hips to shoulders.
        const Section body[] = {
            {-16, 0, 0, 13, 7},  // hips
            {-2, 0, 0, 11.5, 7},
            {12, 0, 0, 11, 7},   // waist
            {26, 0, -1, 15, 9.7},  // chest
            {34, 0, 0, 12, 6},   // shoulders
        };
        beginPart(m);
        std::vector<Ring> rings;
        for (const Section& s : body) rings.push_back(limbRing(m, 8, false, kPi / 8, s, 1));
        loft(m, rings, End::flat, End::flat);
        endPart(m);
    }
    {
        // The head, chin to crown, the face a little forward.
        const Section head[] = {
            {40, 0, 1, 5, 5},
            {46, 0, 1, 7, 7},
            {52, 0, 0, 6, 6},
        };
        beginPart(m);
        std::vector<Ring> rings;
        for (const Section& s : head) rings.push_back(limbRing(m, 8, false, kPi / 8, s, 1));
        loft(m, rings, End::tip, End::tip, {0, 33, 1}, {0, 56, 0});
        endPart(m);
    }
    return m;
}

// ---------------------------------------------------------------------------

struct Expected {
    int vertices, faces;
    int minX, maxX, minY, maxY, minZ, maxZ;
};

bool check(const char* name, const Mesh& m, const Expected& e) {
    bool ok = true;
    auto fail = [&](const std::string& what) {
        std::fprintf(stderr, "meshmaker: %s: %s\n", name, what.c_str());
        ok = false;
    };
    if (static_cast<int>(m.points.size()) != e.vertices)
        fail("vertex count " + std::to_string(m.points.size()) + ", want " + std::to_string(e.vertices));
    if (static_cast<int>(m.faces.size()) != e.faces)
        fail("face count " + std::to_string(m.faces.size()) + ", want " + std::to_string(e.faces));
    std::array<int, 3> lo = m.points[0], hi = m.points[0];
    for (const auto& p : m.points)
        for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], p[k]), hi[k] = std::max(hi[k], p[k]);
    const std::array<int, 6> got = {lo[0], hi[0], lo[1], hi[1], lo[2], hi[2]};
    const std::array<int, 6> want = {e.minX, e.maxX, e.minY, e.maxY, e.minZ, e.maxZ};
    if (got != want) {
        char text[160];
        std::snprintf(text, sizeof text, "extent x %d..%d y %d..%d z %d..%d, want x %d..%d y %d..%d z %d..%d", got[0],
                      got[1], got[2], got[3], got[4], got[5], want[0], want[1], want[2], want[3], want[4], want[5]);
        fail(text);
    }
    for (size_t f = 0; f < m.faces.size(); ++f) {
        const auto& t = m.faces[f];
        const Vec n = cross(sub(m.points[t[1]], m.points[t[0]]), sub(m.points[t[2]], m.points[t[0]]));
        if (n[0] == 0 && n[1] == 0 && n[2] == 0) fail("face " + std::to_string(f) + " has no area");
    }
    for (const Part& part : m.parts)
        if (signedVolume(m, part.firstFace, part.endFace) < 0) fail("a part is wound inward");
    return ok;
}

struct Stored {
    std::vector<signed char> vertices;
    std::vector<unsigned char> faces;
};

// The stored form: the inverse of the loader's mapping for mesh n.
Stored storedForm(const Mesh& m, int n) {
    Stored s;
    for (const auto& p : m.points) {
        const int x = p[0], y = p[1], z = p[2];
        std::array<int, 3> v;
        if (n == 1) v = {-x, -z, y};
        else if (n == 2) v = {x, y, -2 * z};
        else v = {x, y, -z};
        for (int c : v) s.vertices.push_back(static_cast<signed char>(c));
    }
    for (const auto& f : m.faces) {
        if (n == 1) s.faces.insert(s.faces.end(), {static_cast<unsigned char>(f[0]), static_cast<unsigned char>(f[2]),
                                                   static_cast<unsigned char>(f[1])});
        else s.faces.insert(s.faces.end(), {static_cast<unsigned char>(f[0]), static_cast<unsigned char>(f[1]),
                                            static_cast<unsigned char>(f[2])});
    }
    return s;
}

bool writeFile(const std::string& path, const void* data, size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "meshmaker: cannot write %s\n", path.c_str());
        return false;
    }
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: meshmaker OUTDIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    struct Job {
        const char* name;
        Mesh mesh;
        Expected expected;
    };
    Job jobs[] = {
        {"jet fighter", makeJet(), {51, 75, -48, 48, -64, 64, -24, 8}},
        {"hovering craft", makeCraft(), {110, 216, -63, 63, -63, 63, -22, 31}},
        {"human figure", makeFigure(), {158, 266, -64, 64, -72, 56, -10, 16}},
    };
    bool ok = true;
    for (Job& job : jobs) {
        if (!orientParts(job.mesh)) {
            std::fprintf(stderr, "meshmaker: %s: a part cannot be wound consistently\n", job.name);
            ok = false;
        }
        ok &= check(job.name, job.mesh, job.expected);
    }
    for (const auto& p : jobs[1].mesh.points)
        if (p[0] * p[0] + p[1] * p[1] > 64 * 64) {
            std::fprintf(stderr, "meshmaker: hovering craft: (%d, %d) lies beyond 64 of the axis\n", p[0], p[1]);
            ok = false;
        }
    if (!ok) return 1;
    for (int n = 1; n <= 3; ++n) {
        const Stored s = storedForm(jobs[n - 1].mesh, n);
        const std::string base = dir + "/mesh" + std::to_string(n);
        if (!writeFile(base + "_vertices.bin", s.vertices.data(), s.vertices.size()) ||
            !writeFile(base + "_faces.bin", s.faces.data(), s.faces.size()))
            return 1;
    }
    return 0;
}
