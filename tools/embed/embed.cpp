// embed SYMBOL INPUT OUTPUT.cpp
// Writes a C++ source that holds the bytes of INPUT as a writable array, so
// that the program carries its assets inside itself.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: embed SYMBOL INPUT OUTPUT.cpp\n");
        return 2;
    }
    std::ifstream in(argv[2], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "embed: cannot read %s\n", argv[2]);
        return 1;
    }
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::FILE* out = std::fopen(argv[3], "w");
    if (!out) {
        std::fprintf(stderr, "embed: cannot write %s\n", argv[3]);
        return 1;
    }
    std::fprintf(out, "// Made by tools/embed from %s; do not edit.\n", argv[2]);
    std::fprintf(out, "extern unsigned char %s[];\nextern const unsigned %s_size;\n", argv[1], argv[1]);
    std::fprintf(out, "alignas(4) unsigned char %s[%zu] = {", argv[1], bytes.size() ? bytes.size() : 1);
    for (size_t i = 0; i < bytes.size(); ++i)
        std::fprintf(out, "%s%u,", i % 24 ? "" : "\n", bytes[i]);
    std::fprintf(out, "\n};\nconst unsigned %s_size = %zuu;\n", argv[1], bytes.size());
    return std::fclose(out) == 0 ? 0 : 1;
}
