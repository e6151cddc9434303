// A video of the show with its sound, encoded by ffmpeg. The frames go to
// ffmpeg on one pipe (raw RGB 320x200 at exactly the refresh rate, every
// refresh a frame: a frame that stands longer is repeated), the sound on a
// second pipe (44100 Hz stereo 16-bit). Each pipe has its own writer thread.
//
// The show makes sound only as it makes frames, and ffmpeg reads the two
// pipes in the order its encoders and muxer need them, which at a high
// refresh rate may be sound well ahead of the frames it has taken. So the
// frame queue is bounded (the show waits while kMaxQueuedRefreshes wait for
// ffmpeg) except while ffmpeg waits for sound: then the show goes on, which
// makes the sound ffmpeg waits for. Neither pipe can starve the other.
//
// ffmpeg runs in its own process group, so that a Ctrl+C in the terminal
// reaches only the program, which then finishes the video as it does for a
// key; and it is killed if the program dies, so that it never outlives it.
// If ffmpeg reads nothing for kVideoStallMs while something waits for it,
// the record fails instead of waiting for ever.
//
// The program opens the output itself (see outputfile.h: locked, a FIFO
// waited for) and hands it to ffmpeg as a descriptor, which ffmpeg writes
// as a file it can seek in, or as a stream into a pipe, a FIFO or a device
// (an .mkv or a .webm; an .mp4 needs to seek). ffmpeg's messages pass
// through the program, which so knows whether it said anything. A video
// that ffmpeg could not finish is removed.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/endian.h"
#include "platform/options.h"
#include "platform/video.h"
#include "record/outputfile.h"
#include "record/recorders.h"
#include "sound/sound.h"

extern char** environ;

namespace {

using Steady = std::chrono::steady_clock;

inline constexpr size_t kPictureBytes = 64000 + 768;  // frame memory and colour table
inline constexpr size_t kFrameBytes = 320 * 200 * 3;  // one RGB frame on the pipe
inline constexpr uint64_t kMaxQueuedRefreshes = 120;

int stallMs = kVideoStallMs;

int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now().time_since_epoch()).count();
}

// A block for one pipe, written `repeats` times.
struct Chunk {
    std::shared_ptr<const std::vector<uint8_t>> bytes;
    uint64_t repeats = 1;
};

// One pipe into ffmpeg and its queue. Guarded by the record's mutex.
struct Feed {
    int fd = -1;
    std::deque<Chunk> queue;  // the front one is being written while busy
    uint64_t queued = 0;      // refreshes (frames) or bytes (sound) in the queue
    bool busy = false;
    bool done = false;        // the writer has closed the pipe
    std::thread thread;
};

struct VideoRecord : FrameSink {
    std::string path;
    OutputFile output;
    pid_t ffmpeg = -1;
    int messages = -1;                  // ffmpeg's standard error
    std::atomic<bool> ffmpegSpoke{false};  // it wrote a message
    std::thread messageThread;
    int ffmpegStatus = 0;
    std::mutex mutex;
    std::condition_variable changed;
    Feed video;
    Feed sound;
    bool closing = false;
    bool failed = false;         // no more is sent to ffmpeg
    bool stalled = false;        // ffmpeg read nothing for too long, and was stopped
    int writeError = 0;          // errno of the first failed write
    bool reported = false;       // the failure was said
    std::atomic<int64_t> lastProgress{0};  // steadyMs of the last byte ffmpeg took
    // The picture of refresh pendingIndex, standing until the next one.
    std::shared_ptr<std::vector<uint8_t>> pending;
    uint64_t pendingIndex = 0;
    // The video begins with the first presented frame, its sound at that
    // frame's refresh; sound mixed before it is not the video's.
    bool started = false;

    // ffmpeg waits for sound: every block is on the pipe and it has read them all.
    bool soundStarved() {
        if (!sound.queue.empty() || sound.busy || sound.fd < 0) return false;
        int inPipe = 0;
        return ioctl(sound.fd, FIONREAD, &inPipe) == 0 && inPipe == 0;
    }

    // Called while waiting for ffmpeg, with the lock held: after stallMs
    // without progress ffmpeg is stopped, which ends the writers' waits.
    void checkStall() {
        if (stalled || steadyMs() - lastProgress.load() < stallMs) return;
        stalled = true;
        failed = true;
        if (ffmpeg > 0) kill(ffmpeg, SIGKILL);
        changed.notify_all();
    }

    // When both queues were empty, ffmpeg had everything: its time to take
    // the next block counts from now.
    void noteWaitStarts() {
        if (video.queue.empty() && sound.queue.empty()) lastProgress.store(steadyMs());
    }

    void pushVideo(std::shared_ptr<const std::vector<uint8_t>> picture, uint64_t repeats) {
        std::unique_lock<std::mutex> lock(mutex);
        while (!failed && video.queued >= kMaxQueuedRefreshes && !soundStarved()) {
            changed.wait_for(lock, std::chrono::milliseconds(10));
            checkStall();
        }
        if (failed) return;
        noteWaitStarts();
        video.queue.push_back({std::move(picture), repeats});
        video.queued += repeats;
        changed.notify_all();
    }

    void pushSound(const int16_t* stereo, uint32_t frames) {
        auto block = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(frames) * 4);
        for (size_t i = 0; i < static_cast<size_t>(frames) * 2; ++i)
            writeWord(block->data() + i * 2, static_cast<uint16_t>(stereo[i]));
        std::lock_guard<std::mutex> lock(mutex);
        if (failed || !started) return;
        noteWaitStarts();
        sound.queued += block->size();
        sound.queue.push_back({std::move(block), 1});
        changed.notify_all();
    }

    // Writes all of it; false with errno when the pipe fails.
    bool writeAll(int fd, const uint8_t* data, size_t size) {
        while (size > 0) {
            const ssize_t n = write(fd, data, size);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                if (n == 0) errno = EIO;
                return false;
            }
            lastProgress.store(steadyMs());
            data += n;
            size -= static_cast<size_t>(n);
        }
        return true;
    }

    void runWriter(Feed& feed, bool frames) {
        std::vector<uint8_t> rgb(frames ? kFrameBytes : 0);
        std::shared_ptr<const std::vector<uint8_t>> converted;  // the picture now in rgb
        for (;;) {
            Chunk chunk;
            {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock, [&] { return !feed.queue.empty() || closing || failed; });
                if (failed || feed.queue.empty()) break;
                chunk = feed.queue.front();
                feed.busy = true;
            }
            const uint8_t* data = chunk.bytes->data();
            size_t size = chunk.bytes->size();
            if (frames) {
                if (converted != chunk.bytes) {
                    const uint8_t* pixels = chunk.bytes->data();
                    uint8_t palette[768];
                    for (int i = 0; i < 768; ++i) palette[i] = expandColour(pixels[64000 + i]);
                    for (int i = 0; i < 64000; ++i)
                        std::memcpy(&rgb[static_cast<size_t>(i) * 3], palette + pixels[i] * 3, 3);
                    converted = chunk.bytes;
                }
                data = rgb.data();
                size = rgb.size();
            }
            bool ok = true;
            for (uint64_t r = 0; r < chunk.repeats && ok; ++r) ok = writeAll(feed.fd, data, size);
            const int error = errno;
            std::lock_guard<std::mutex> lock(mutex);
            feed.queue.pop_front();
            feed.queued -= frames ? chunk.repeats : chunk.bytes->size();
            feed.busy = false;
            if (!ok) {
                if (writeError == 0) writeError = error;
                failed = true;
            }
            changed.notify_all();
            if (!ok) break;
        }
        std::lock_guard<std::mutex> lock(mutex);
        close(feed.fd);
        feed.fd = -1;
        feed.done = true;
        changed.notify_all();
    }

    // Waits for ffmpeg to end, at most stallMs, then kills it; its status
    // goes to ffmpegStatus.
    void reapFfmpeg() {
        if (ffmpeg <= 0) return;
        const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, ffmpeg, 0));
        if (pidfd >= 0) {
            pollfd exited{pidfd, POLLIN, 0};
            int ready;
            while ((ready = poll(&exited, 1, stallMs)) < 0 && errno == EINTR) {
            }
            if (ready == 0) {
                stalled = true;
                kill(ffmpeg, SIGKILL);
            }
            close(pidfd);
        }
        while (waitpid(ffmpeg, &ffmpegStatus, 0) < 0 && errno == EINTR) {
        }
        ffmpeg = -1;
    }

    // What went wrong, in words (ffmpeg has ended).
    std::string failureCause() const {
        if (stalled) {
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%g", stallMs / 1000.0);
            return std::string("ffmpeg took nothing for ") + seconds + " s and was stopped";
        }
        if (WIFSIGNALED(ffmpegStatus))
            return std::string("ffmpeg was ended by signal ") + std::to_string(WTERMSIG(ffmpegStatus)) + " (" +
                   strsignal(WTERMSIG(ffmpegStatus)) + ")";
        if (WIFEXITED(ffmpegStatus) && WEXITSTATUS(ffmpegStatus) != 0)
            return "ffmpeg ended with status " + std::to_string(WEXITSTATUS(ffmpegStatus)) +
                   (ffmpegSpoke.load() ? " (see its message above)" : " without a message");
        if (writeError != 0) return std::string("ffmpeg stopped reading (") + std::strerror(writeError) + ")";
        return "ffmpeg ended early";
    }

    // Lets the writers send what is queued, closes the pipes and waits for
    // ffmpeg to end.
    void endFfmpeg() {
        {
            std::unique_lock<std::mutex> lock(mutex);
            closing = true;
            changed.notify_all();
            // The writers empty their queues while ffmpeg reads.
            while (!(video.done && sound.done)) {
                changed.wait_for(lock, std::chrono::milliseconds(50));
                checkStall();
            }
        }
        if (video.thread.joinable()) video.thread.join();
        if (sound.thread.joinable()) sound.thread.join();
        reapFfmpeg();
        if (messageThread.joinable()) messageThread.join();
    }

    // A video ffmpeg could not finish does not play: it goes, and the
    // message says so. The output closes either way.
    std::string discardUnfinished() {
        std::string said;
        if (discardOutputFile(output, path)) said = "; the unfinished video was removed";
        closeOutput();
        return said;
    }

    void closeOutput() {
        if (output.fd >= 0) close(output.fd);
        output.fd = -1;
    }

    void reportFailure() {
        if (reported) return;
        reported = true;
        endFfmpeg();
        const std::string cause = failureCause();
        recordingFailed(path, cause + discardUnfinished());
    }

    bool hasFailed() {
        std::lock_guard<std::mutex> lock(mutex);
        return failed;
    }

    void present(uint32_t, const uint8_t* pixels, const uint8_t* colours) override {
        if (reported) return;
        if (hasFailed()) {
            reportFailure();
            return;
        }
        const uint64_t k = refreshIndexAt(clockNow());
        if (!started) {
            std::lock_guard<std::mutex> lock(mutex);
            started = true;
            pendingIndex = k;
        }
        if (k > pendingIndex) pushVideo(pending, k - pendingIndex);
        pending = std::make_shared<std::vector<uint8_t>>(kPictureBytes);
        std::memcpy(pending->data(), pixels, 64000);
        std::memcpy(pending->data() + 64000, colours, 768);
        pendingIndex = k;
    }

    uint64_t bytesWritten() const override { return kBytesOfTheFile; }

    bool finish() override {
        removeAudioTap(this);
        if (reported) return false;
        // The last picture stands until the end of the sound.
        if (!hasFailed() && pending) pushVideo(pending, refreshIndexAt(clockNow()) + 1 - pendingIndex);
        endFfmpeg();
        const bool ok = !failed && WIFEXITED(ffmpegStatus) && WEXITSTATUS(ffmpegStatus) == 0;
        if (!ok) {
            reported = true;
            const std::string cause = failureCause();
            reportRecordingError(path, cause + discardUnfinished());
        }
        closeOutput();
        return ok;
    }

    ~VideoRecord() override {
        removeAudioTap(this);
        {
            std::lock_guard<std::mutex> lock(mutex);
            failed = true;
            changed.notify_all();
        }
        if (ffmpeg > 0) kill(ffmpeg, SIGKILL);
        if (video.thread.joinable()) video.thread.join();
        if (sound.thread.joinable()) sound.thread.join();
        if (ffmpeg > 0) waitpid(ffmpeg, &ffmpegStatus, 0);
        if (messageThread.joinable()) messageThread.join();
        closeOutput();
    }

    // Passes ffmpeg's messages on to standard error until it closes it.
    void runMessages() {
        char buffer[4096];
        for (;;) {
            const ssize_t n = read(messages, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            ffmpegSpoke.store(true);
            for (ssize_t done = 0; done < n;) {
                const ssize_t put = write(STDERR_FILENO, buffer + done, static_cast<size_t>(n - done));
                if (put < 0 && errno == EINTR) continue;
                if (put <= 0) break;
                done += put;
            }
        }
        close(messages);
        messages = -1;
    }
};

void tapSound(void* context, const int16_t* stereo, uint32_t frames) {
    static_cast<VideoRecord*>(context)->pushSound(stereo, frames);
}

// A close-on-exec descriptor above the ones the child is given (0 to 5).
int highDescriptor(int fd) {
    if (fd < 0) return -1;
    const int high = fcntl(fd, F_DUPFD_CLOEXEC, 10);
    close(fd);
    return high;
}

bool makePipe(int& readEnd, int& writeEnd) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    readEnd = highDescriptor(fds[0]);
    writeEnd = highDescriptor(fds[1]);
    return readEnd >= 0 && writeEnd >= 0;
}

// The executable `name` on PATH, or "" when there is none.
std::string findOnPath(const char* name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    for (;;) {
        const size_t end = dirs.find(':', start);
        std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        struct stat info;
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (end == std::string::npos) return "";
        start = end + 1;
    }
}

}  // namespace

void setVideoStallTimeout(int milliseconds) { stallMs = milliseconds; }

std::string videoRecordProblem() {
    return findOnPath("ffmpeg").empty() ? "it needs ffmpeg, which is not installed" : "";
}

std::unique_ptr<FrameSink> openVideoRecord(const std::string& path) {
    std::signal(SIGPIPE, SIG_IGN);  // a stopped ffmpeg shows as a failed write
    const std::string program = findOnPath("ffmpeg");
    if (program.empty()) {
        reportRecordingError(path, videoRecordProblem());
        return nullptr;
    }
    // The file must be one we can write: if not, say why now, in our words.
    std::string cause;
    OutputFile output = openOutputFile(path, cause);
    if (output.fd < 0) {
        if (!cause.empty()) reportRecordingError(path, cause);
        return nullptr;
    }
    // Above the descriptors the child is given (0 to 6).
    output.fd = highDescriptor(output.fd);
    if (output.fd < 0) {
        reportRecordingError(path, std::strerror(errno));
        return nullptr;
    }
    const bool stream = !output.regular;
    if (stream && hasExtension(path, ".mp4")) {
        close(output.fd);
        reportRecordingError(path, "an MP4 video is written only into a file (into a pipe, record an .mkv or a .webm)");
        return nullptr;
    }
    int videoRead = -1, videoWrite = -1, soundRead = -1, soundWrite = -1, errorRead = -1, errorWrite = -1;
    int messagesRead = -1, messagesWrite = -1;
    if (!makePipe(videoRead, videoWrite) || !makePipe(soundRead, soundWrite) || !makePipe(errorRead, errorWrite) ||
        !makePipe(messagesRead, messagesWrite)) {
        reportRecordingError(path, std::strerror(errno));
        for (int fd : {videoRead, videoWrite, soundRead, soundWrite, errorRead, errorWrite, messagesRead, messagesWrite,
                       output.fd})
            if (fd >= 0) close(fd);
        return nullptr;
    }

    std::vector<std::string> args = videoRecordArguments(path, stream ? "pipe:6" : "file:/dev/fd/6");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0) {
        // Only async-signal-safe calls from here to exec.
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);
        const int null = open("/dev/null", O_RDWR);
        if (null < 0 || dup2(null, 0) < 0 || dup2(null, 1) < 0 || dup2(messagesWrite, 2) < 0 ||
            dup2(videoRead, 3) < 0 || dup2(soundRead, 4) < 0 || dup2(errorWrite, 5) < 0 ||
            fcntl(5, F_SETFD, FD_CLOEXEC) < 0 || dup2(output.fd, 6) < 0) {
            _exit(127);
        }
        syscall(SYS_close_range, 7u, ~0u, 0u);
        // What the program ignores, ffmpeg need not.
        signal(SIGPIPE, SIG_DFL);
        signal(SIGXFSZ, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execve(program.c_str(), argv.data(), environ);
        const int error = errno;
        ssize_t ignored = write(5, &error, sizeof error);
        (void)ignored;
        _exit(127);
    }
    const int forkError = errno;
    for (int fd : {videoRead, soundRead, errorWrite, messagesWrite}) close(fd);
    int execError = 0;
    if (child > 0) {
        ssize_t n;
        while ((n = read(errorRead, &execError, sizeof execError)) < 0 && errno == EINTR) {
        }
        if (n != sizeof execError) execError = 0;
    }
    close(errorRead);
    if (child < 0 || execError != 0) {
        for (int fd : {videoWrite, soundWrite, messagesRead, output.fd}) close(fd);
        if (child > 0) waitpid(child, nullptr, 0);
        reportRecordingError(path, std::string("cannot start ffmpeg: ") +
                                       std::strerror(child < 0 ? forkError : execError));
        return nullptr;
    }

    auto sink = std::make_unique<VideoRecord>();
    VideoRecord* record = sink.get();
    record->path = path;
    record->output = output;
    record->messages = messagesRead;
    record->ffmpeg = child;
    record->video.fd = videoWrite;
    record->sound.fd = soundWrite;
    record->lastProgress.store(steadyMs());
    record->video.thread = std::thread([record] { record->runWriter(record->video, true); });
    record->sound.thread = std::thread([record] { record->runWriter(record->sound, false); });
    record->messageThread = std::thread([record] { record->runMessages(); });
    addAudioTap(tapSound, record);
    return sink;
}
