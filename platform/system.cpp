// The POSIX side of platform/system.h.
#include "platform/system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

std::FILE* openFile(const std::string& path, const char* mode) {
    return std::fopen(path.c_str(), (std::string(mode) + "e").c_str());
}

int openDescriptor(const std::string& path, int flags) { return open(path.c_str(), flags | O_CLOEXEC, 0666); }

int makeDirectory(const std::string& path) { return mkdir(path.c_str(), 0777) == 0 ? 0 : errno; }

int checkDirectory(const std::string& path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return errno;
    return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
}

bool removeFile(const std::string& path) { return unlink(path.c_str()) == 0; }

bool isPathSeparator(char c) { return c == '/'; }

bool writeAt(int fd, const void* data, size_t size, uint64_t offset) {
    const auto* bytes = static_cast<const char*>(data);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = pwrite(fd, bytes + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool errorIsTerminal() { return isatty(STDERR_FILENO) != 0; }

void takeProgramArguments(int&, char**&) {}

void catchConsoleEvents(void (*)(int)) {}
