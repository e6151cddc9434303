// A video of the show with its sound, encoded by ffmpeg. The frames go to
// ffmpeg on one pipe (raw RGB 320x200 at exactly the refresh rate, every
// refresh a frame: a frame that stands longer is repeated), the sound on a
// second pipe (44100 Hz stereo 16-bit). Each pipe has its own writer thread,
// so that ffmpeg reading one input while the other fills can never block the
// show: the sound queue is unbounded, the frame queue holds a few seconds.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/endian.h"
#include "platform/options.h"
#include "platform/video.h"
#include "record/recorders.h"
#include "sound/sound.h"

extern char** environ;

namespace {

inline constexpr size_t kFrameBytes = 320 * 200 * 3;
inline constexpr size_t kMaxQueuedFrames = 120;

// Feeds one pipe from a queue of blocks on its own thread.
struct PipeWriter {
    int fd = -1;
    size_t limit = 0;  // most blocks queued before push waits; 0: no limit
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::vector<uint8_t>> queue;
    bool closing = false;
    std::atomic<bool> failed{false};
    std::thread thread;

    void start(int pipeFd, size_t maxBlocks) {
        fd = pipeFd;
        limit = maxBlocks;
        thread = std::thread([this] { run(); });
    }

    void push(std::vector<uint8_t> block) {
        std::unique_lock<std::mutex> lock(mutex);
        if (limit) changed.wait(lock, [&] { return queue.size() < limit || failed.load(); });
        if (failed.load()) return;
        queue.push_back(std::move(block));
        changed.notify_all();
    }

    // Lets the writer close its pipe once its queue is empty.
    void close() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            closing = true;
        }
        changed.notify_all();
    }

    void finish() {
        if (!thread.joinable()) return;
        close();
        thread.join();
    }

    void run() {
        for (;;) {
            std::vector<uint8_t> block;
            {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock, [&] { return !queue.empty() || closing; });
                if (queue.empty()) break;
                block = std::move(queue.front());
                queue.pop_front();
                changed.notify_all();
            }
            if (failed.load()) continue;
            size_t done = 0;
            while (done < block.size()) {
                ssize_t n = write(fd, block.data() + done, block.size() - done);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) {
                    failed.store(true);
                    changed.notify_all();
                    break;
                }
                done += static_cast<size_t>(n);
            }
        }
        ::close(fd);
        fd = -1;
    }
};

struct VideoRecord : FrameSink {
    std::string path;
    pid_t ffmpeg = -1;
    PipeWriter video;
    PipeWriter sound;
    std::vector<uint8_t> pending = std::vector<uint8_t>(kFrameBytes, 0);  // the picture of refresh pendingIndex
    uint64_t pendingIndex = 0;

    void pushPending() { video.push(pending); }

    // Frames up to (not including) refresh k: the pending one, then repeats.
    void advanceTo(uint64_t k) {
        while (pendingIndex < k) {
            pushPending();
            ++pendingIndex;
        }
    }

    void present(uint32_t, const uint8_t* pixels, const uint8_t* colours) override {
        if (video.failed.load() || sound.failed.load()) recordingFailed(path, "ffmpeg stopped (see its message)");
        uint64_t k = refreshIndexAt(clockNow());
        advanceTo(k);
        uint8_t rgb[768];
        for (int i = 0; i < 768; ++i) rgb[i] = expandColour(colours[i]);
        uint8_t* out = pending.data();
        for (int i = 0; i < 64000; ++i) {
            std::memcpy(out, rgb + pixels[i] * 3, 3);
            out += 3;
        }
    }

    bool finish() override {
        removeAudioTap(this);
        // The last picture stands until the end of the sound.
        advanceTo(refreshIndexAt(clockNow()));
        pushPending();
        // Both pipes close before either writer is waited for: ffmpeg may
        // need the end of the sound before it reads the last frames.
        video.close();
        sound.close();
        video.finish();
        sound.finish();
        int status = 0;
        while (waitpid(ffmpeg, &status, 0) < 0 && errno == EINTR) {
        }
        ffmpeg = -1;
        bool ok = !video.failed.load() && !sound.failed.load() && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (!ok) std::fprintf(stderr, "holvandrik: ffmpeg could not make %s (see its message)\n", path.c_str());
        return ok;
    }

    ~VideoRecord() override {
        removeAudioTap(this);
        video.finish();
        sound.finish();
    }
};

void tapSound(void* context, const int16_t* stereo, uint32_t frames) {
    std::vector<uint8_t> block(static_cast<size_t>(frames) * 4);
    for (size_t i = 0; i < static_cast<size_t>(frames) * 2; ++i)
        writeWord(block.data() + i * 2, static_cast<uint16_t>(stereo[i]));
    static_cast<VideoRecord*>(context)->sound.push(std::move(block));
}

// A pipe whose read end lies above the descriptors the child is given (3 and 4).
bool makePipe(int& readEnd, int& writeEnd) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    readEnd = fcntl(fds[0], F_DUPFD_CLOEXEC, 10);
    close(fds[0]);
    writeEnd = fds[1];
    return readEnd >= 0;
}

}  // namespace

std::vector<std::string> videoRecordArguments(const std::string& path) {
    RefreshRate rate = refreshRateHz();
    uint64_t divisor = std::gcd(rate.numerator, rate.denominator);
    std::string frameRate = std::to_string(rate.numerator / divisor) + "/" + std::to_string(rate.denominator / divisor);
    std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y",
                                     "-f", "rawvideo", "-pix_fmt", "rgb24", "-video_size", "320x200",
                                     "-framerate", frameRate, "-i", "pipe:3",
                                     "-f", "s16le", "-ar", "44100", "-ac", "2", "-i", "pipe:4",
                                     "-map", "0:v", "-map", "1:a"};
    if (hasExtension(path, ".mkv")) {
        // Lossless, at the frame's own size, with VGA's 5:6 pixels flagged.
        for (const char* a : {"-vf", "setsar=5/6", "-c:v", "ffv1", "-level", "3", "-c:a", "flac"}) args.push_back(a);
    } else if (hasExtension(path, ".webm")) {
        for (const char* a : {"-vf", "scale=1600:1200:flags=neighbor,setsar=1", "-c:v", "libvpx-vp9", "-crf", "24",
                              "-b:v", "0", "-row-mt", "1", "-deadline", "good", "-cpu-used", "4", "-pix_fmt",
                              "yuv420p", "-c:a", "libopus", "-b:a", "192k"}) {
            args.push_back(a);
        }
    } else {
        for (const char* a : {"-vf", "scale=1600:1200:flags=neighbor,setsar=1", "-c:v", "libx264", "-preset", "medium",
                              "-crf", "16", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "192k", "-movflags",
                              "+faststart"}) {
            args.push_back(a);
        }
    }
    args.push_back(path);
    return args;
}

std::unique_ptr<FrameSink> openVideoRecord(const std::string& path) {
    std::signal(SIGPIPE, SIG_IGN);  // a stopped ffmpeg shows as a failed write
    int videoRead = -1, videoWrite = -1, soundRead = -1, soundWrite = -1;
    if (!makePipe(videoRead, videoWrite) || !makePipe(soundRead, soundWrite)) {
        std::fprintf(stderr, "holvandrik: cannot record %s: %s\n", path.c_str(), std::strerror(errno));
        return nullptr;
    }

    std::vector<std::string> args = videoRecordArguments(path);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, videoRead, 3);
    posix_spawn_file_actions_adddup2(&actions, soundRead, 4);
    pid_t child = -1;
    int error = posix_spawnp(&child, "ffmpeg", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(videoRead);
    close(soundRead);
    if (error != 0) {
        close(videoWrite);
        close(soundWrite);
        if (error == ENOENT) {
            std::fprintf(stderr, "holvandrik: recording %s needs ffmpeg, which is not installed\n", path.c_str());
        } else {
            std::fprintf(stderr, "holvandrik: cannot start ffmpeg for %s: %s\n", path.c_str(), std::strerror(error));
        }
        return nullptr;
    }

    auto sink = std::make_unique<VideoRecord>();
    sink->path = path;
    sink->ffmpeg = child;
    sink->video.start(videoWrite, kMaxQueuedFrames);
    sink->sound.start(soundWrite, 0);
    addAudioTap(tapSound, sink.get());
    return sink;
}
