#include "record/outputfile.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#include <sys/inotify.h>
#endif

#include <cerrno>
#include <cstring>

#include "platform/keyboard.h"

namespace {

// Opens a FIFO for writing once it has a reader. open() would block until
// then, and a signal would not end it (the handlers restart it); so the
// FIFO is opened without blocking, and between tries the program waits for
// someone to open it, or for a quit.
int openFifo(const std::string& path, int flags, std::string& cause) {
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
    const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch >= 0 && inotify_add_watch(watch, path.c_str(), IN_OPEN) < 0) {
        close(watch);
        cause = std::strerror(errno);
        return -1;
    }
#else
    const int watch = -1;
#endif
    int fd = -1;
    for (;;) {
        fd = open(path.c_str(), flags | O_NONBLOCK);
        if (fd >= 0 || errno != ENXIO) break;
        if (quitRequested()) break;
        pollfd waits[2] = {{watch, POLLIN, 0}, {quitDescriptor(), POLLIN, 0}};
        // Without a watch, a try every 100 ms.
        const int ready = poll(waits, 2, watch >= 0 ? -1 : 100);
        if (ready < 0 && errno != EINTR) break;
        if (waits[0].revents & POLLIN) {
            char events[4096];
            while (read(watch, events, sizeof events) > 0) {
            }
        }
    }
    const int error = errno;
    if (watch >= 0) close(watch);
    if (fd < 0) {
        cause = quitRequested() ? "" : std::strerror(error);
        return -1;
    }
    // Writes block as they do on any file.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

}  // namespace

OutputFile openOutputFile(const std::string& path, std::string& cause) {
    OutputFile file;
    struct stat info {};
    const int flags = O_WRONLY | O_CLOEXEC;
    int fd;
    if (stat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode)) {
        fd = openFifo(path, flags, cause);
    } else {
        fd = open(path.c_str(), flags | O_CREAT | O_EXCL, 0666);
        file.created = fd >= 0;
        // An existing file, or a symbolic link (whose target may yet be made).
        if (fd < 0 && errno == EEXIST) fd = open(path.c_str(), flags | O_CREAT, 0666);
        if (fd < 0) cause = std::strerror(errno);
    }
    if (fd < 0) return file;
    if (fstat(fd, &info) != 0) info.st_mode = 0;
    file.regular = S_ISREG(info.st_mode);
    if (file.regular || S_ISFIFO(info.st_mode)) {
        int locked;
        while ((locked = flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
        }
        if (locked != 0) {
            cause = errno == EWOULDBLOCK ? "another recording is writing to it" : std::strerror(errno);
            close(fd);
            return file;
        }
    }
    if (file.regular && info.st_size != 0 && ftruncate(fd, 0) != 0) {
        cause = std::strerror(errno);
        close(fd);
        return file;
    }
    file.fd = fd;
    return file;
}

bool discardOutputFile(const OutputFile& file, const std::string& path) {
    if (file.fd < 0 || !file.regular) return false;
    struct stat mine {}, named {};
    if (fstat(file.fd, &mine) != 0) return false;
    if (lstat(path.c_str(), &named) == 0 && named.st_dev == mine.st_dev && named.st_ino == mine.st_ino)
        return unlink(path.c_str()) == 0;
    return ftruncate(file.fd, 0) == 0;
}
