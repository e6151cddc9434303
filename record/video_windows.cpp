// Video records on Windows, encoded by ffmpeg.exe from the PATH. While the
// show runs, its pictures (each with how many refreshes it stands) and its
// sound go to two temporary files; when the show ends, ffmpeg reads the
// sound from its file and the frames, raw RGB 320x200 at exactly the
// refresh rate, from a pipe on its standard input. ffmpeg is given the same
// bytes as on other systems, and no pipe can wait for the other.
//
// ffmpeg runs in a process group of its own, so that a Ctrl+C in the console
// reaches only the program, which then finishes the video as it does for a
// key; it is in a job object that ends it if the program dies, so that it
// never outlives it. If ffmpeg takes nothing for kVideoStallMs, it is
// stopped and the record fails instead of waiting for ever.
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/endian.h"
#include "platform/options.h"
#include "platform/system.h"
#include "platform/video.h"
#include "record/recorders.h"
#include "sound/sound.h"

namespace {

inline constexpr size_t kPictureBytes = 64000 + 768;  // frame memory and colour table
inline constexpr size_t kFrameBytes = 320 * 200 * 3;  // one RGB frame on the pipe

int stallMs = kVideoStallMs;

int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// ffmpeg.exe as the system finds it on the PATH, or "" when there is none.
std::wstring findFfmpeg() {
    std::vector<wchar_t> found(MAX_PATH);
    for (;;) {
        const DWORD n =
            SearchPathW(nullptr, L"ffmpeg.exe", nullptr, static_cast<DWORD>(found.size()), found.data(), nullptr);
        if (n == 0) return L"";
        if (n < found.size()) return std::wstring(found.data(), n);
        found.resize(n + 1);
    }
}

// One argument of a command line as the C runtime reads it back.
std::wstring quoted(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

std::string systemMessage(DWORD error) {
    wchar_t* text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message = text ? utf8Text(text) : "error " + std::to_string(error);
    if (text) LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.'))
        message.pop_back();
    return message;
}

// A temporary file's name in the system's folder for them.
std::string temporaryName() {
    wchar_t folder[MAX_PATH + 1];
    wchar_t name[MAX_PATH + 1];
    if (GetTempPathW(MAX_PATH + 1, folder) == 0 || GetTempFileNameW(folder, L"hvr", 0, name) == 0) return "";
    return utf8Text(name);
}

struct VideoRecord : FrameSink {
    std::string path;
    std::string framesPath;
    std::string soundPath;
    std::FILE* frames = nullptr;
    std::FILE* sound = nullptr;
    bool failed = false;
    // The picture of refresh pendingIndex, standing until the next one.
    std::vector<uint8_t> pending = std::vector<uint8_t>(kPictureBytes, 0);
    uint64_t pendingIndex = 0;
    // The video begins with the first presented frame, its sound at that
    // frame's refresh; sound mixed before it is not the video's.
    bool started = false;

    void fail(const std::string& cause) {
        if (failed) return;
        failed = true;
        recordingFailed(path, cause);
    }

    void putPicture(uint64_t repeats) {
        uint8_t count[8];
        writeDword(count, static_cast<uint32_t>(repeats));
        writeDword(count + 4, static_cast<uint32_t>(repeats >> 32));
        if (std::fwrite(count, 1, 8, frames) != 8 ||
            std::fwrite(pending.data(), 1, kPictureBytes, frames) != kPictureBytes)
            fail(std::string("cannot write the temporary file ") + framesPath + ": " + std::strerror(errno));
    }

    void present(uint32_t, const uint8_t* pixels, const uint8_t* colours) override {
        if (failed) return;
        const uint64_t k = refreshIndexAt(clockNow());
        if (!started) {
            started = true;
            pendingIndex = k;
        }
        if (k > pendingIndex) putPicture(k - pendingIndex);
        std::memcpy(pending.data(), pixels, 64000);
        std::memcpy(pending.data() + 64000, colours, 768);
        pendingIndex = k;
    }

    void pushSound(const int16_t* stereo, uint32_t count) {
        if (failed || !started) return;
        std::vector<uint8_t> block(static_cast<size_t>(count) * 4);
        for (size_t i = 0; i < static_cast<size_t>(count) * 2; ++i)
            writeWord(block.data() + i * 2, static_cast<uint16_t>(stereo[i]));
        if (std::fwrite(block.data(), 1, block.size(), sound) != block.size())
            fail(std::string("cannot write the temporary file ") + soundPath + ": " + std::strerror(errno));
    }

    // Starts ffmpeg and hands it every frame; "" when the video is made,
    // else why not.
    std::string encode() {
        std::vector<std::string> args = videoRecordArguments(path);
        for (std::string& a : args) {
            if (a == "pipe:3") a = "pipe:0";
            else if (a == "pipe:4") a = "file:" + soundPath;
        }
        const std::wstring program = findFfmpeg();
        if (program.empty()) return videoRecordProblem();
        std::wstring line = quoted(program);
        for (size_t i = 1; i < args.size(); ++i) line += L" " + quoted(widePath(args[i]));

        SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        HANDLE readEnd = nullptr, writeEnd = nullptr;
        if (!CreatePipe(&readEnd, &writeEnd, &inherited, 1 << 20)) return systemMessage(GetLastError());
        SetHandleInformation(writeEnd, HANDLE_FLAG_INHERIT, 0);
        HANDLE nul = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, OPEN_EXISTING,
                                 0, nullptr);
        // ffmpeg's messages go where the program's go.
        HANDLE error = nullptr;
        const HANDLE ours = GetStdHandle(STD_ERROR_HANDLE);
        if (ours == nullptr || ours == INVALID_HANDLE_VALUE ||
            !DuplicateHandle(GetCurrentProcess(), ours, GetCurrentProcess(), &error, 0, TRUE, DUPLICATE_SAME_ACCESS))
            error = nul;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = readEnd;
        startup.hStdOutput = nul;
        startup.hStdError = error;
        // Without a console of its own (started from the desktop) the
        // program gives ffmpeg none either: no console window opens.
        DWORD flags = CREATE_NEW_PROCESS_GROUP | CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT;
        if (GetConsoleWindow() == nullptr) flags |= CREATE_NO_WINDOW;
        PROCESS_INFORMATION process{};
        const BOOL launched = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, flags, nullptr,
                                             nullptr, &startup, &process);
        const DWORD startError = GetLastError();
        CloseHandle(readEnd);
        if (error != nul) CloseHandle(error);
        if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
        if (!launched) {
            CloseHandle(writeEnd);
            return "cannot start ffmpeg: " + systemMessage(startError);
        }
        HANDLE job = CreateJobObjectW(nullptr, nullptr);
        if (job) {
            JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
            limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
            SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
            AssignProcessToJobObject(job, process.hProcess);
        }
        ResumeThread(process.hThread);
        CloseHandle(process.hThread);

        // A watch on ffmpeg: stopped when it takes nothing for too long.
        std::atomic<int64_t> lastProgress{steadyMs()};
        std::atomic<bool> writing{true};
        std::atomic<bool> stalled{false};
        std::thread watch([&] {
            while (WaitForSingleObject(process.hProcess, 50) == WAIT_TIMEOUT) {
                if (steadyMs() - lastProgress.load() >= stallMs) {
                    stalled = true;
                    TerminateProcess(process.hProcess, 1);
                }
                if (!writing.load()) lastProgress = steadyMs();  // now it encodes what it has
            }
        });

        std::string cause;
        bool ok = true;
        std::FILE* in = openFile(framesPath, "rb");
        if (!in) {
            cause = std::string("cannot read the temporary file ") + framesPath + ": " + std::strerror(errno);
            ok = false;
        }
        std::vector<uint8_t> picture(kPictureBytes);
        std::vector<uint8_t> rgb(kFrameBytes);
        uint8_t count[8];
        while (ok && std::fread(count, 1, 8, in) == 8 &&
               std::fread(picture.data(), 1, kPictureBytes, in) == kPictureBytes) {
            const uint64_t repeats = readDword(count) | static_cast<uint64_t>(readDword(count + 4)) << 32;
            uint8_t palette[768];
            for (int i = 0; i < 768; ++i) palette[i] = expandColour(picture[64000 + i]);
            for (int i = 0; i < 64000; ++i) std::memcpy(&rgb[static_cast<size_t>(i) * 3], palette + picture[i] * 3, 3);
            for (uint64_t r = 0; r < repeats && ok; ++r) {
                size_t done = 0;
                while (done < rgb.size()) {
                    DWORD put = 0;
                    if (!WriteFile(writeEnd, rgb.data() + done, static_cast<DWORD>(rgb.size() - done), &put, nullptr) ||
                        put == 0) {
                        ok = false;
                        break;
                    }
                    done += put;
                    lastProgress = steadyMs();
                }
            }
        }
        if (in) std::fclose(in);
        writing = false;
        CloseHandle(writeEnd);
        WaitForSingleObject(process.hProcess, INFINITE);
        watch.join();
        DWORD status = 1;
        GetExitCodeProcess(process.hProcess, &status);
        CloseHandle(process.hProcess);
        if (job) CloseHandle(job);
        if (!cause.empty()) return cause;
        if (stalled) {
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%g", stallMs / 1000.0);
            return std::string("ffmpeg took nothing for ") + seconds + " s and was stopped";
        }
        if (status != 0) return "ffmpeg ended with status " + std::to_string(status) + " (see its message above)";
        if (!ok) return "ffmpeg stopped reading";
        return "";
    }

    void removeTemporaries() {
        if (frames) std::fclose(frames);
        if (sound) std::fclose(sound);
        frames = sound = nullptr;
        if (!framesPath.empty()) removeFile(framesPath);
        if (!soundPath.empty()) removeFile(soundPath);
    }

    uint64_t bytesWritten() const override { return kBytesOfTheFile; }

    bool finish() override {
        removeAudioTap(this);
        // The last picture stands until the end of the sound.
        if (!failed && started) putPicture(refreshIndexAt(clockNow()) + 1 - pendingIndex);
        const bool framesClosed = std::fclose(frames) == 0;
        const bool soundClosed = std::fclose(sound) == 0;
        const bool flushed = framesClosed && soundClosed;
        frames = sound = nullptr;
        std::string cause =
            failed ? "" : (flushed ? "" : std::string("cannot write a temporary file: ") + std::strerror(errno));
        if (!failed && cause.empty()) {
            if (errorIsTerminal()) std::fprintf(stderr, "holvandrik: ffmpeg encodes %s...\n", path.c_str());
            cause = encode();
        }
        removeTemporaries();
        if (failed) return false;
        if (!cause.empty()) reportRecordingError(path, cause);
        return cause.empty();
    }

    ~VideoRecord() override {
        removeAudioTap(this);
        removeTemporaries();
    }
};

void tapSound(void* context, const int16_t* stereo, uint32_t frames) {
    static_cast<VideoRecord*>(context)->pushSound(stereo, frames);
}

}  // namespace

void setVideoStallTimeout(int milliseconds) { stallMs = milliseconds; }

std::string videoRecordProblem() {
    return findFfmpeg().empty() ? "it needs ffmpeg.exe on the PATH (from https://ffmpeg.org/download.html)" : "";
}

std::unique_ptr<FrameSink> openVideoRecord(const std::string& path) {
    if (std::string problem = videoRecordProblem(); !problem.empty()) {
        reportRecordingError(path, problem);
        return nullptr;
    }
    // The file must be one we can write: if not, say why now, in our words.
    std::FILE* probe = openFile(path, "ab");
    if (!probe) {
        reportRecordingError(path, std::strerror(errno));
        return nullptr;
    }
    std::fclose(probe);
    auto sink = std::make_unique<VideoRecord>();
    sink->path = path;
    sink->framesPath = temporaryName();
    sink->soundPath = temporaryName();
    if (!sink->framesPath.empty()) sink->frames = openFile(sink->framesPath, "wb");
    if (!sink->soundPath.empty()) sink->sound = openFile(sink->soundPath, "wb");
    if (!sink->frames || !sink->sound) {
        reportRecordingError(path, "cannot make a temporary file");
        return nullptr;
    }
    std::setvbuf(sink->frames, nullptr, _IOFBF, 1 << 20);
    std::setvbuf(sink->sound, nullptr, _IOFBF, 1 << 20);
    addAudioTap(tapSound, sink.get());
    return sink;
}
