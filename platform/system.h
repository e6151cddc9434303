#pragma once
// What differs between the systems the program runs on: POSIX systems
// (platform/system.cpp) and Windows (platform/windows.cpp). File names are
// UTF-8 on every system; files are binary and not handed to child processes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// As std::fopen with the same modes.
std::FILE* openFile(const std::string& path, const char* mode);

// As open(2) with O_WRONLY, O_CREAT, O_EXCL, O_TRUNC from <fcntl.h>; -1 and errno on failure.
int openDescriptor(const std::string& path, int flags);

// Makes one directory; 0, or the errno of the cause (EEXIST when it is there).
int makeDirectory(const std::string& path);

// 0 when path is a directory, ENOTDIR when it is something else, or the errno.
int checkDirectory(const std::string& path);

// Whether there is anything by that name (a link to nothing included).
bool pathExists(const std::string& path);

// 0 (and whether it is a folder), or the errno of the cause.
int pathStatus(const std::string& path, bool& directory);

// 0 when the program may write the file, or make files in the folder, or
// the errno of the cause.
int writableStatus(const std::string& path, bool folder);

// Remove a file, an empty folder; false with errno on failure.
bool removeFile(const std::string& path);
bool removeDirectory(const std::string& path);

// The characters that separate a path's folders ('/', and '\' on Windows).
bool isPathSeparator(char c);
extern const char* const kPathSeparators;

// Writes all of data at offset of the open file, leaving its position as it
// was; false with errno on failure.
bool writeAt(int fd, const void* data, size_t size, uint64_t offset);

// Which file a name or an open descriptor is: two names of one file (links,
// another spelling) have one identity.
struct FileIdentity {
    uint64_t device;
    uint64_t file;
    bool regular;
};
bool identifyPath(const std::string& path, FileIdentity& id);
bool identifyDescriptor(int fd, FileIdentity& id);
inline bool sameFile(const FileIdentity& a, const FileIdentity& b) { return a.device == b.device && a.file == b.file; }

// The path made absolute against the current folder (as it is spelt, no
// link followed).
std::string absolutePath(const std::string& path);

// Whether standard error goes to a terminal (or a console).
bool errorIsTerminal();

// The program's arguments as UTF-8 (Windows hands them over in the system's
// code page; this reads them again from the wide command line), and its
// messages on the console of the terminal that started it. Call it first.
void takeProgramArguments(int& argc, char**& argv);

#if defined(_WIN32)
// UTF-8 to the system's wide text and back.
std::wstring widePath(const std::string& path);
std::string utf8Text(const wchar_t* text);
#endif

// Hands Ctrl+C, Ctrl+Break and the console closing to onInterrupt, with
// SIGINT or SIGTERM (Windows only; POSIX systems catch the signals).
void catchConsoleEvents(void (*onInterrupt)(int));
