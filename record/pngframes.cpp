// Every presented frame as a PNG file in a directory, enlarged 5 x 6 to
// 1600 x 1200 so that the 5:6 pixels come out square at 4:3. A frame stands
// until the next one is presented (the start-up screen for 200 refreshes and
// more), so frames.ffconcat beside them gives each frame's time, as a list
// that ffmpeg's concat demuxer plays:
//
//   ffconcat version 1.0
//   file frame000000.png
//   duration 2.867882
//   ...
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/clock.h"
#include "platform/system.h"
#include "platform/video.h"
#include "record/outputfile.h"
#include "record/png.h"
#include "record/recorders.h"

namespace {

__extension__ using Wide = unsigned __int128;

// Makes the frames' own folder (its parent must be there, as for every
// other recording); 0, or the errno of the cause.
int makeFramesFolder(const std::string& path) {
    const int error = makeDirectory(path);
    if (error != 0 && error != EEXIST) return error;
    return checkDirectory(path);
}

// Writes the whole file; 0, or the errno of the first call that failed (the
// close included, where a full disk often shows). A file that could not be
// written whole is removed.
int writeWholeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    const int fd = openDescriptor(path, O_WRONLY | O_CREAT | O_TRUNC);
    if (fd < 0) return errno;
    int error = 0;
    size_t done = 0;
    while (done < bytes.size() && error == 0) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno != EINTR) {
            error = errno;
        } else if (n == 0) {
            error = EIO;
        }
    }
    if (close(fd) != 0 && error == 0) error = errno;
    if (error != 0) removeFile(path);
    return error;
}

// Time in whole microseconds from the start of the clock to display refresh k.
uint64_t refreshMicroseconds(uint64_t k) {
    const RefreshRate rate = configuredRefreshRate();
    const Wide scaled = static_cast<Wide>(k) * rate.denominator * 1000000u;
    return static_cast<uint64_t>((scaled + rate.numerator / 2) / rate.numerator);
}

struct PngFrames : FrameSink {
    std::string directory;
    std::string listPath;
    std::FILE* list = nullptr;
    bool failed = false;
    bool haveFrame = false;   // a frame was written whose duration is not yet listed
    uint64_t bytes = 0;       // of the pictures written
    uint64_t frameStart = 0;  // the refresh at which it was presented

    // Lists the last frame written, standing until refresh `end`.
    void listFrame(uint64_t end) {
        if (!haveFrame) return;
        const uint64_t us = refreshMicroseconds(end) - refreshMicroseconds(frameStart);
        std::fprintf(list, "duration %" PRIu64 ".%06" PRIu64 "\n", us / 1000000, us % 1000000);
        haveFrame = false;
    }

    void present(uint32_t index, const uint8_t* pixels, const uint8_t* colours) override {
        if (failed) return;
        const uint64_t refresh = refreshIndexAt(clockNow());
        uint8_t rgb[768];
        for (int i = 0; i < 768; ++i) rgb[i] = expandColour(colours[i]);
        std::vector<uint8_t> png = encodeIndexedPng(pixels, 320, 200, 5, 6, rgb);
        char name[32];
        std::snprintf(name, sizeof name, "frame%06u.png", static_cast<unsigned>(index));
        const std::string path = directory + name;
        bytes += png.size();
        if (int error = writeWholeFile(path, png); error != 0) {
            failed = true;
            recordingFailed(path, std::strerror(error));
            return;
        }
        listFrame(refresh);
        std::fprintf(list, "file %s\n", name);
        haveFrame = true;
        frameStart = refresh;
    }

    uint64_t bytesWritten() const override { return bytes; }

    bool finish() override {
        // The last frame stands to the end of the sound, as in a video record.
        listFrame(refreshIndexAt(clockNow()) + 1);
        errno = 0;
        bool ok = std::fflush(list) == 0 && !std::ferror(list);
        int error = errno != 0 ? errno : EIO;
        errno = 0;
        if (std::fclose(list) != 0 && ok) {
            ok = false;
            error = errno != 0 ? errno : EIO;
        }
        list = nullptr;
        if (failed) return false;
        if (!ok) reportRecordingError(listPath, std::strerror(error));
        return ok;
    }

    ~PngFrames() override {
        if (list) std::fclose(list);
    }
};

}  // namespace

std::unique_ptr<FrameSink> openPngFrames(const std::string& directory) {
    if (int error = makeFramesFolder(directory.substr(0, directory.size() - 1)); error != 0) {
        reportRecordingError(directory, std::strerror(error));
        return nullptr;
    }
    auto sink = std::make_unique<PngFrames>();
    sink->directory = directory;
    sink->listPath = directory + "frames.ffconcat";
    // The list is locked while the frames are written: two recordings
    // into one directory would mix their frames.
    OutputFile output;
    sink->list = openOutputStream(sink->listPath, "w", output);
    if (!sink->list) return nullptr;
    std::fputs("ffconcat version 1.0\n", sink->list);
    return sink;
}
