// Video records on Windows: ffmpeg.exe from the PATH encodes them.
#include <windows.h>

#include <string>
#include <vector>

#include "platform/options.h"
#include "record/recorders.h"

namespace {

int stallMs = kVideoStallMs;

// ffmpeg.exe as the system finds it on the PATH, or "" when there is none.
std::wstring findFfmpeg() {
    std::vector<wchar_t> found(MAX_PATH);
    for (;;) {
        const DWORD n = SearchPathW(nullptr, L"ffmpeg.exe", nullptr, static_cast<DWORD>(found.size()), found.data(), nullptr);
        if (n == 0) return L"";
        if (n < found.size()) return std::wstring(found.data(), n);
        found.resize(n + 1);
    }
}

}  // namespace

void setVideoStallTimeout(int milliseconds) { stallMs = milliseconds; }

std::vector<std::string> videoRecordArguments(const std::string&, bool) { return {}; }

std::string videoRecordProblem() {
    return findFfmpeg().empty() ? "it needs ffmpeg.exe on the PATH (from https://ffmpeg.org/download.html)" : "";
}

std::unique_ptr<FrameSink> openVideoRecord(const std::string& path) {
    if (std::string problem = videoRecordProblem(); !problem.empty()) {
        reportRecordingError(path, problem);
        return nullptr;
    }
    reportRecordingError(path, "video records are not made on Windows yet (record .wav and frames/ instead)");
    return nullptr;
}
