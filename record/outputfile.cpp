#include "record/outputfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "record/recorders.h"

#if defined(_WIN32)

#include <cerrno>
#include <cstring>

#include "platform/system.h"

// Windows has no FIFOs to wait for; a file is opened as it is, without a
// lock of its own.
OutputFile openOutputFile(const std::string& path, std::string& cause) {
    OutputFile file;
    file.created = !pathExists(path);
    file.fd = openDescriptor(path, O_WRONLY | O_CREAT | O_TRUNC);
    if (file.fd < 0) cause = std::strerror(errno);
    file.regular = file.fd >= 0;
    return file;
}

bool discardOutputFile(const OutputFile& file, const std::string& path) {
    return file.fd >= 0 && file.regular && removeFile(path);
}

#else

#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/keyboard.h"

namespace {

// Opens a FIFO for writing once it has a reader. open() blocks until then,
// and a signal does not end it (the handlers restart it); so it blocks in a
// thread of its own while the program waits for it or for a quit. A quit
// lets the open go through by opening the FIFO for reading itself, then
// closes both ends: no reader ever sees the program.
int openFifo(const std::string& path, int flags, std::string& cause) {
#if defined(__EMSCRIPTEN__)
    const int fd = open(path.c_str(), flags);
    if (fd < 0) cause = std::strerror(errno);
    return fd;
#else
    int opened[2];
    if (pipe2(opened, O_CLOEXEC) != 0) {
        cause = std::strerror(errno);
        return -1;
    }
    int fd = -1;
    int error = 0;
    std::thread opener([&] {
        fd = open(path.c_str(), flags);
        error = errno;
        const char byte = 1;
        ssize_t ignored = write(opened[1], &byte, 1);
        (void)ignored;
    });
    bool quit = false;
    for (;;) {
        pollfd waits[2] = {{opened[0], POLLIN, 0}, {quitDescriptor(), POLLIN, 0}};
        if (poll(waits, 2, -1) < 0 && errno != EINTR) break;
        if (waits[0].revents & POLLIN) break;
        if ((waits[1].revents & POLLIN) || quitRequested()) {
            quit = true;
            break;
        }
    }
    const int reader = quit ? open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
    opener.join();
    if (reader >= 0) close(reader);
    close(opened[0]);
    close(opened[1]);
    if (quit && fd >= 0) {
        close(fd);
        fd = -1;
    }
    if (fd < 0) cause = quit ? "" : std::strerror(error);
    return fd;
#endif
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

#endif

std::FILE* openOutputStream(const std::string& path, const char* mode, OutputFile& output) {
    std::string cause;
    output = openOutputFile(path, cause);
    if (output.fd < 0) {
        if (!cause.empty()) reportRecordingError(path, cause);
        return nullptr;
    }
    std::FILE* stream = fdopen(output.fd, mode);
    if (!stream) {
        reportRecordingError(path, std::strerror(errno));
        close(output.fd);
    }
    return stream;
}
