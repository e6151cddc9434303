// s3m2image IN.s3m OUT.image: converts a Scream Tracker 3 module into the
// song image layout the program plays (see sound/s3mmodule.h).
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "sound/s3mmodule.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: s3m2image IN.s3m OUT.image\n");
        return 2;
    }
    std::vector<uint8_t> module;
    std::vector<uint8_t> image;
    std::string error;
    if (!readS3mFile(argv[1], module, error)) {
        std::fprintf(stderr, "s3m2image: %s\n", error.c_str());
        return 1;
    }
    std::vector<std::string> warnings;
    if (!convertS3mToImage(module.data(), module.size(), image, error, &warnings)) {
        std::fprintf(stderr, "s3m2image: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    for (const std::string& w : warnings) std::fprintf(stderr, "s3m2image: %s: warning: %s\n", argv[1], w.c_str());
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    if (!out) {
        std::fprintf(stderr, "s3m2image: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
