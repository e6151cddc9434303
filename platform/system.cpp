// The POSIX side of platform/system.h.
#include "platform/system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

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

bool pathExists(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

int pathStatus(const std::string& path, bool& directory) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return errno;
    directory = S_ISDIR(info.st_mode);
    return 0;
}

int writableStatus(const std::string& path, bool folder) {
    return access(path.c_str(), folder ? W_OK | X_OK : W_OK) == 0 ? 0 : errno;
}

bool removeFile(const std::string& path) { return unlink(path.c_str()) == 0; }

bool removeDirectory(const std::string& path) { return rmdir(path.c_str()) == 0; }

const char* const kPathSeparators = "/";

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

namespace {
FileIdentity identity(const struct stat& info) {
    return {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino), S_ISREG(info.st_mode)};
}
}  // namespace

bool identifyPath(const std::string& path, FileIdentity& id) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return false;
    id = identity(info);
    return true;
}

bool identifyDescriptor(int fd, FileIdentity& id) {
    struct stat info;
    if (fstat(fd, &info) != 0) return false;
    id = identity(info);
    return true;
}

std::string absolutePath(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    std::vector<char> cwd(4096);
    while (getcwd(cwd.data(), cwd.size()) == nullptr && errno == ERANGE) cwd.resize(cwd.size() * 2);
    std::string base = cwd.data();
    if (base.empty() || base.back() != '/') base += '/';
    return base + path;
}

bool errorIsTerminal() { return isatty(STDERR_FILENO) != 0; }

void takeProgramArguments(int&, char**&) {}

void catchConsoleEvents(void (*)(int)) {}
