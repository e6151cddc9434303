// Makes the program's icon at every size a desktop asks for, from the show's
// own material (text/icon.cpp draws it): DIR/NxN/apps/holvandrik.png, the
// layout of a hicolor icon theme; and, given OUT.ico, the Windows icon of the
// programs there (the 256-pixel picture as PNG, the smaller ones as bitmaps).
//   iconmaker DIR [OUT.ico]
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "record/png.h"
#include "text/icon.h"

namespace {

void putLe(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A 32-bit bitmap entry of an icon: its header, the colours with their
// alpha bottom-up, then the mask (unused beside the alpha, all clear), each
// row padded to four bytes.
std::vector<uint8_t> iconBitmap(const std::vector<uint8_t>& rgba, int size) {
    std::vector<uint8_t> out;
    putLe(out, 40, 4);
    putLe(out, static_cast<uint32_t>(size), 4);
    putLe(out, static_cast<uint32_t>(size * 2), 4);  // the colours and the mask
    putLe(out, 1, 2);
    putLe(out, 32, 2);
    for (int i = 0; i < 6; ++i) putLe(out, 0, 4);
    for (int y = size - 1; y >= 0; --y) {
        for (int x = 0; x < size; ++x) {
            const uint8_t* c = &rgba[(static_cast<size_t>(y) * size + x) * 4];
            out.insert(out.end(), {c[2], c[1], c[0], c[3]});
        }
    }
    out.insert(out.end(), static_cast<size_t>((size + 31) / 32 * 4) * size, 0);
    return out;
}

// The .ico file: its header, one directory entry for each size, the images.
std::vector<uint8_t> windowsIcon() {
    std::vector<std::pair<int, std::vector<uint8_t>>> images;
    for (int size : kIconSizes) {
        const std::vector<uint8_t> rgba = drawIcon(size);
        images.emplace_back(size, size == 256 ? encodeRgbaPng(rgba.data(), size, size) : iconBitmap(rgba, size));
    }
    std::vector<uint8_t> out;
    putLe(out, 0, 2);
    putLe(out, 1, 2);  // an icon
    putLe(out, static_cast<uint32_t>(images.size()), 2);
    auto offset = static_cast<uint32_t>(6 + 16 * images.size());
    for (const auto& [size, data] : images) {
        out.push_back(static_cast<uint8_t>(size & 0xFF));  // 256 is written as 0
        out.push_back(static_cast<uint8_t>(size & 0xFF));
        putLe(out, 0, 2);   // no palette; reserved
        putLe(out, 1, 2);   // planes
        putLe(out, 32, 2);  // bits per pixel
        putLe(out, static_cast<uint32_t>(data.size()), 4);
        putLe(out, offset, 4);
        offset += static_cast<uint32_t>(data.size());
    }
    for (const auto& image : images) out.insert(out.end(), image.second.begin(), image.second.end());
    return out;
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    const bool ok = out && std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    if (out && std::fclose(out) != 0) return false;
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fputs("usage: iconmaker DIR [OUT.ico]\n", stderr);
        return 2;
    }
    if (argc == 3 && !writeFile(argv[2], windowsIcon())) {
        std::fprintf(stderr, "iconmaker: cannot write %s\n", argv[2]);
        return 1;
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
