// Makes the program's icon at every size a desktop asks for, from the show's
// own material (text/icon.cpp draws it): DIR/NxN/apps/holvandrik.png, the
// layout of a hicolor icon theme.
//   iconmaker DIR
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "record/png.h"
#include "text/icon.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: iconmaker DIR\n", stderr);
        return 2;
    }
    for (int size : kIconSizes) {
        const std::string name = std::to_string(size) + "x" + std::to_string(size);
        std::string folder = std::string(argv[1]) + "/" + name;
        mkdir(argv[1], 0777);
        mkdir(folder.c_str(), 0777);
        folder += "/apps";
        mkdir(folder.c_str(), 0777);
        const std::string path = folder + "/holvandrik.png";
        const std::vector<uint8_t> rgba = drawIcon(size);
        const std::vector<uint8_t> png = encodeRgbaPng(rgba.data(), size, size);
        std::FILE* out = std::fopen(path.c_str(), "wb");
        if (!out || std::fwrite(png.data(), 1, png.size(), out) != png.size() || std::fclose(out) != 0) {
            std::fprintf(stderr, "iconmaker: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
