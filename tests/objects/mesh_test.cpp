// The procedural meshes, the stored-mesh loader and the stored meshes
// themselves: shape, winding and what meshmaker makes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <unistd.h>
#include <utility>

#include "object_fixture.h"

namespace fs = std::filesystem;

namespace {

class MeshTest : public ObjectTest {};

struct Point3 {
    int x, y, z;
    bool operator==(const Point3&) const = default;
};

Point3 model(int i) { return {vertices[i].modelX, vertices[i].modelY, vertices[i].modelZ}; }

// What the face arrays say about one connected piece of surface.
struct Piece {
    bool consistent = true;  // no directed edge is used twice
    bool closed = true;      // every edge joins two faces
    long long volume = 0;    // six times the signed volume seen from the piece's centre
    int faceCount = 0;
};

std::vector<Piece> pieces() {
    // Faces sharing an edge belong to the same piece.
    std::vector<int> parent(faceCount);
    for (int f = 0; f < faceCount; ++f) parent[f] = f;
    auto root = [&](int f) {
        while (parent[f] != f) f = parent[f] = parent[parent[f]];
        return f;
    };
    std::map<std::pair<int, int>, std::vector<int>> edges;
    auto corners = [](int f) {
        return std::array<int, 3>{faces[f].vertexA, faces[f].vertexB, faces[f].vertexC};
    };
    for (int f = 0; f < faceCount; ++f) {
        const auto c = corners(f);
        for (int k = 0; k < 3; ++k) edges[{c[k], c[(k + 1) % 3]}].push_back(f);
    }
    for (const auto& [edge, list] : edges) {
        for (size_t i = 1; i < list.size(); ++i) parent[root(list[i])] = root(list[0]);
        const auto twin = edges.find({edge.second, edge.first});
        if (twin != edges.end()) parent[root(twin->second[0])] = root(list[0]);
    }
    std::map<int, Piece> byRoot;
    std::map<int, std::array<long long, 4>> centre;
    for (int f = 0; f < faceCount; ++f)
        for (int k : corners(f)) {
            auto& c = centre[root(f)];
            c[0] += vertices[k].modelX, c[1] += vertices[k].modelY, c[2] += vertices[k].modelZ, ++c[3];
        }
    for (const auto& [edge, list] : edges) {
        Piece& p = byRoot[root(list[0])];
        if (list.size() > 1) p.consistent = false;
        if (!edges.count({edge.second, edge.first})) p.closed = false;
    }
    for (int f = 0; f < faceCount; ++f) {
        Piece& p = byRoot[root(f)];
        const auto& c = centre[root(f)];
        const long long cx = c[0] / c[3], cy = c[1] / c[3], cz = c[2] / c[3];
        const auto k = corners(f);
        const long long px = vertices[k[0]].modelX - cx, py = vertices[k[0]].modelY - cy,
                        pz = vertices[k[0]].modelZ - cz;
        const long long qx = vertices[k[1]].modelX - cx, qy = vertices[k[1]].modelY - cy,
                        qz = vertices[k[1]].modelZ - cz;
        const long long rx = vertices[k[2]].modelX - cx, ry = vertices[k[2]].modelY - cy,
                        rz = vertices[k[2]].modelZ - cz;
        p.volume += px * (qy * rz - qz * ry) + py * (qz * rx - qx * rz) + pz * (qx * ry - qy * rx);
        ++p.faceCount;
    }
    std::vector<Piece> out;
    for (const auto& [r, p] : byRoot) out.push_back(p);
    return out;
}

std::array<int, 3> cornersOf(int f) { return {faces[f].vertexA, faces[f].vertexB, faces[f].vertexC}; }

bool hasArea(int f) {
    const Point3 p = model(faces[f].vertexA), q = model(faces[f].vertexB), r = model(faces[f].vertexC);
    const long long ax = q.x - p.x, ay = q.y - p.y, az = q.z - p.z;
    const long long bx = r.x - p.x, by = r.y - p.y, bz = r.z - p.z;
    return ay * bz - az * by != 0 || az * bx - ax * bz != 0 || ax * by - ay * bx != 0;
}

}  // namespace

TEST_F(MeshTest, DiscVertices) {
    buildDiscMesh();
    struct Case {
        int16_t t;
        int vertex;
        Point3 expected;
    };
    const Case cases[] = {
        {0, 0, {0, 21, 14}},    {0, 7, {-9, -19, 1}},      // modelX + t < 0 wraps to 247
        {0, 50, {52, 31, 58}},  {0, 95, {-12, 17, -32}},   {0, 96, {0, 0, 16}},  {0, 97, {0, 0, -16}},
        {100, 0, {0, 21, 53}},  {100, 7, {-9, -19, 63}},   {100, 50, {52, 31, -37}},
        {100, 96, {0, 0, 55}},  {100, 97, {0, 0, 23}},     {-300, 0, {0, 21, -41}},
        {-300, 95, {-12, 17, -75}}, {-300, 96, {0, 0, -39}}, {-300, 97, {0, 0, -71}},
    };
    for (const Case& c : cases) {
        animateDiscMesh(c.t);
        EXPECT_EQ(model(c.vertex), c.expected) << "t " << c.t << " vertex " << c.vertex;
    }
}

TEST_F(MeshTest, RingVertices) {
    buildRingMesh();
    EXPECT_EQ(model(0), (Point3{0, 47, 31}));
    EXPECT_EQ(model(13), (Point3{17, 31, -22}));
    EXPECT_EQ(model(58), (Point3{-27, -55, 0}));
    EXPECT_EQ(model(95), (Point3{-20, 29, 22}));
}

// Both procedural meshes are closed surfaces wound outward, like the stored ones.
TEST_F(MeshTest, ProceduralFacesCloseOutward) {
    for (uint8_t id : {0, 1}) {
        SCOPED_TRACE(id == 0 ? "ring" : "disc");
        useMesh(id);
        const auto all = pieces();
        ASSERT_EQ(all.size(), 1u);
        EXPECT_TRUE(all[0].consistent);
        EXPECT_TRUE(all[0].closed);
        EXPECT_GT(all[0].volume, 0);
    }
    buildDiscMesh();
    EXPECT_EQ(cornersOf(0), (std::array<int, 3>{96, 1, 0}));
    EXPECT_EQ(cornersOf(23), (std::array<int, 3>{97, 95, 84}));
    EXPECT_EQ(cornersOf(191), (std::array<int, 3>{83, 72, 84}));
    buildRingMesh();
    EXPECT_EQ(cornersOf(191), (std::array<int, 3>{88, 7, 0}));
}

TEST_F(MeshTest, StoredMeshCountsAndExtents) {
    struct Case {
        int n;
        int vertices, faces;
        int minX, maxX, minY, maxY, minZ, maxZ;
    };
    const Case cases[] = {
        {1, 51, 75, -48, 48, -64, 64, -24, 8},
        {2, 110, 216, -63, 63, -63, 63, -22, 31},
        {3, 158, 266, -64, 64, -72, 56, -10, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "stored mesh " << c.n);
        loadStoredMesh(c.n);
        ASSERT_EQ(vertexCount, c.vertices);
        ASSERT_EQ(faceCount, c.faces);
        Point3 lo = model(0), hi = model(0);
        for (int i = 0; i < vertexCount; ++i) {
            const Point3 p = model(i);
            lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
            hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
        }
        EXPECT_EQ(lo, (Point3{c.minX, c.minY, c.minZ}));
        EXPECT_EQ(hi, (Point3{c.maxX, c.maxY, c.maxZ}));
        for (int f = 0; f < faceCount; ++f) {
            EXPECT_LT(faces[f].vertexA, vertexCount) << f;
            EXPECT_LT(faces[f].vertexB, vertexCount) << f;
            EXPECT_LT(faces[f].vertexC, vertexCount) << f;
            EXPECT_TRUE(hasArea(f)) << "face " << f;
        }
    }
}

// Every piece of every stored mesh is wound consistently, and its normals
// point out of it: a closed piece, or an open tube, encloses a positive
// volume; a flat plate, seen from both sides, encloses none.
TEST_F(MeshTest, StoredMeshesAreWoundOutward) {
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(testing::Message() << "stored mesh " << n);
        loadStoredMesh(n);
        const auto all = pieces();
        int solids = 0;
        for (const Piece& p : all) {
            EXPECT_TRUE(p.consistent);
            EXPECT_GE(p.volume, 0) << "a piece of " << p.faceCount << " faces is wound inward";
            solids += p.volume > 0;
        }
        EXPECT_GE(solids, 1);
    }
    // The craft is one closed surface.
    loadStoredMesh(2);
    const auto craft = pieces();
    ASSERT_EQ(craft.size(), 1u);
    EXPECT_TRUE(craft[0].closed);
}

// The craft is seen from depth -66 and turned only about its vertical axis:
// no vertex may come nearer to the axis' eye than 64 units.
TEST_F(MeshTest, CraftLiesWithin64OfItsAxis) {
    loadStoredMesh(2);
    for (int i = 0; i < vertexCount; ++i) {
        const int x = vertices[i].modelX, y = vertices[i].modelY;
        EXPECT_LE(x * x + y * y, 64 * 64) << "vertex " << i;
    }
}

// The loader maps each table's axes and, for the jet, its corner order.
TEST_F(MeshTest, LoaderAxisMapping) {
    const unsigned char* tables[3][2] = {{storedMesh1Vertices, storedMesh1Faces},
                                         {storedMesh2Vertices, storedMesh2Faces},
                                         {storedMesh3Vertices, storedMesh3Faces}};
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(testing::Message() << "stored mesh " << n);
        loadStoredMesh(n);
        const unsigned char* v = tables[n - 1][0];
        const unsigned char* f = tables[n - 1][1];
        for (int i = 0; i < 3 * vertexCount; ++i) ASSERT_NE(v[i], 0x80) << "-128 has no 8-bit negation";
        for (int i = 0; i < vertexCount; ++i) {
            const int s0 = static_cast<int8_t>(v[3 * i]), s1 = static_cast<int8_t>(v[3 * i + 1]),
                      s2 = static_cast<int8_t>(v[3 * i + 2]);
            const Point3 want = n == 1 ? Point3{-s0, s2, -s1} : n == 2 ? Point3{s0, s1, -s2 / 2} : Point3{s0, s1, -s2};
            ASSERT_EQ(model(i), want) << "vertex " << i;
        }
        for (int i = 0; i < faceCount; ++i) {
            const std::array<int, 3> want = n == 1 ? std::array<int, 3>{f[3 * i], f[3 * i + 2], f[3 * i + 1]}
                                                   : std::array<int, 3>{f[3 * i], f[3 * i + 1], f[3 * i + 2]};
            ASSERT_EQ(cornersOf(i), want) << i;
        }
    }
}

// The craft's third coordinate is halved and negated, truncating toward zero.
TEST_F(MeshTest, CraftHeightIsHalvedTowardZero) {
    const std::array<unsigned char, 9> saved = {storedMesh2Vertices[0], storedMesh2Vertices[1], storedMesh2Vertices[2],
                                                storedMesh2Vertices[3], storedMesh2Vertices[4], storedMesh2Vertices[5],
                                                storedMesh2Vertices[6], storedMesh2Vertices[7], storedMesh2Vertices[8]};
    const int8_t heights[3] = {-63, 44, -1};
    for (int i = 0; i < 3; ++i) storedMesh2Vertices[3 * i + 2] = static_cast<unsigned char>(heights[i]);
    loadStoredMesh(2);
    std::copy(saved.begin(), saved.end(), storedMesh2Vertices);
    EXPECT_EQ(vertices[0].modelZ, 31);
    EXPECT_EQ(vertices[1].modelZ, -22);
    EXPECT_EQ(vertices[2].modelZ, 0);
}

// Loading leaves every face level alone, so a reload changes nothing and
// the next mesh starts from the levels the last one left.
TEST_F(MeshTest, LoadingKeepsFaceLevels) {
    for (int f = 0; f < 384; ++f) faces[f].shade = static_cast<uint8_t>(f % 3 == 0 ? kNoShade : f % 32);
    loadStoredMesh(3);
    const std::vector<Vertex> firstVertices(vertices, vertices + 256);
    const std::vector<Face> firstFaces(faces, faces + 384);
    loadStoredMesh(3);
    for (int f = 0; f < 384; ++f) {
        EXPECT_EQ(faces[f].shade, f % 3 == 0 ? kNoShade : f % 32) << f;
        EXPECT_EQ(faces[f].vertexA, firstFaces[f].vertexA) << f;
    }
    for (int i = 0; i < 256; ++i) EXPECT_EQ(model(i), (Point3{firstVertices[i].modelX, firstVertices[i].modelY,
                                                              firstVertices[i].modelZ}));
}

TEST(StoredMeshAssets, AreWhatMeshmakerMakes) {
    const fs::path exe = fs::path(HOLVANDRIK_BINARY_DIR) / "tools/meshmaker/meshmaker";
    if (!fs::exists(exe)) GTEST_SKIP() << "meshmaker is not built";
    const fs::path dir = fs::temp_directory_path() / ("holvandrik-meshes-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string command = '"' + exe.string() + "\" \"" + dir.string() + '"';
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    auto read = [](const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const std::map<std::string, size_t> sizes = {
        {"mesh1_vertices.bin", 153}, {"mesh1_faces.bin", 225}, {"mesh2_vertices.bin", 330},
        {"mesh2_faces.bin", 648},    {"mesh3_vertices.bin", 474}, {"mesh3_faces.bin", 798},
    };
    for (const auto& [name, size] : sizes) {
        const std::string made = read(dir / name);
        EXPECT_EQ(made.size(), size) << name;
        EXPECT_TRUE(made == read(fs::path(HOLVANDRIK_SOURCE_DIR) / "assets" / name)) << name << " differs";
    }
    fs::remove_all(dir);
}
