// The recorders a build without zlib and without processes (the web build)
// leaves out: PNG frames and videos through ffmpeg. Asking for one says so.
#include "record/recorders.h"

#include <cstdio>

namespace {

std::unique_ptr<FrameSink> notInThisBuild(const std::string& path, const char* what) {
    std::fprintf(stderr, "holvandrik: cannot record %s: %s are not recorded by this build (.hvraw and .wav are)\n",
                 path.c_str(), what);
    return nullptr;
}

}  // namespace

std::unique_ptr<FrameSink> openPngFrames(const std::string& directory) {
    return notInThisBuild(directory, "PNG frames");
}

std::unique_ptr<FrameSink> openVideoRecord(const std::string& path) { return notInThisBuild(path, "videos"); }

std::vector<std::string> videoRecordArguments(const std::string&, const std::string&) { return {}; }

// Said when the video is opened.
std::string videoRecordProblem() { return ""; }
