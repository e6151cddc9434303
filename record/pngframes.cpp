// Every presented frame as a PNG file in a directory, enlarged 5 x 6 to
// 1600 x 1200 so that the 5:6 pixels come out square at 4:3.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/video.h"
#include "record/recorders.h"
#include "record/png.h"

namespace {

// Makes the directory and any missing parents.
bool makeDirectories(const std::string& path, std::string& error) {
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/') continue;
        std::string part = path.substr(0, at);
        if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
            error = std::strerror(errno);
            return false;
        }
    }
    struct stat info;
    if (stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        error = "not a directory";
        return false;
    }
    return true;
}

struct PngFrames : FrameSink {
    std::string directory;

    void present(uint32_t index, const uint8_t* pixels, const uint8_t* colours) override {
        uint8_t rgb[768];
        for (int i = 0; i < 768; ++i) rgb[i] = expandColour(colours[i]);
        std::vector<uint8_t> png = encodeIndexedPng(pixels, 320, 200, 5, 6, rgb);
        char name[32];
        std::snprintf(name, sizeof name, "frame%06u.png", static_cast<unsigned>(index));
        std::string path = directory + name;
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (!file) recordingFailed(path, std::strerror(errno));
        bool ok = std::fwrite(png.data(), 1, png.size(), file) == png.size();
        int error = errno;
        ok = std::fclose(file) == 0 && ok;
        if (!ok) recordingFailed(path, std::strerror(error));
    }

    bool finish() override { return true; }
};

}  // namespace

std::unique_ptr<FrameSink> openPngFrames(const std::string& directory) {
    std::string error;
    if (!makeDirectories(directory.substr(0, directory.size() - 1), error)) {
        std::fprintf(stderr, "holvandrik: cannot make the directory %s: %s\n", directory.c_str(), error.c_str());
        return nullptr;
    }
    auto sink = std::make_unique<PngFrames>();
    sink->directory = directory;
    return sink;
}
