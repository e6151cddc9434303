// The Windows side of platform/system.h: UTF-8 names through the wide
// system calls, the console of the terminal the program was started from,
// and the console's Ctrl+C, Ctrl+Break and close as signals.
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <mmsystem.h>
#include <shellapi.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

#include "platform/system.h"

namespace {

std::wstring widen(const std::string& text) {
    if (text.empty()) return L"";
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

std::string narrow(const wchar_t* text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(n > 0 ? static_cast<size_t>(n) : 1, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), n, nullptr, nullptr);
    utf8.resize(utf8.size() - 1);
    return utf8;
}

std::vector<std::string> argumentText;
std::vector<char*> argumentPointers;

void (*interruptHandler)(int) = nullptr;
std::atomic<int> interrupts{0};

BOOL WINAPI onConsoleEvent(DWORD event) {
    if (!interruptHandler) return FALSE;
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        // The first one ends the program as a key does; the next one, when
        // the program has not ended, at once.
        if (interrupts.fetch_add(1) > 0) return FALSE;
        interruptHandler(SIGINT);
        return TRUE;
    }
    // The console closes, or the user logs off: the program has a few
    // seconds before Windows ends it, and it ends itself (its recordings
    // finished) while this waits.
    interruptHandler(SIGTERM);
    Sleep(10000);
    return TRUE;
}

// A standard stream the program was not given (a GUI program started from a
// terminal has none) goes to the console.
void useConsoleFor(DWORD which, std::FILE* stream) {
    const HANDLE handle = GetStdHandle(which);
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN) return;
    if (_wfreopen(L"CONOUT$", L"w", stream) != nullptr)
        setvbuf(stream, nullptr, stream == stderr ? _IONBF : _IOLBF, 1024);
}

}  // namespace

std::FILE* openFile(const std::string& path, const char* mode) {
    std::string flags = mode;
    if (flags.find('b') == std::string::npos) flags += 'b';
    flags += 'N';  // not inherited
    return _wfopen(widen(path).c_str(), widen(flags).c_str());
}

int openDescriptor(const std::string& path, int flags) {
    return _wopen(widen(path).c_str(), flags | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}

int makeDirectory(const std::string& path) { return _wmkdir(widen(path).c_str()) == 0 ? 0 : errno; }

int checkDirectory(const std::string& path) {
    struct _stat64 info;
    if (_wstat64(widen(path).c_str(), &info) != 0) return errno;
    return (info.st_mode & _S_IFDIR) != 0 ? 0 : ENOTDIR;
}

bool pathExists(const std::string& path) { return GetFileAttributesW(widen(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

int pathStatus(const std::string& path, bool& directory) {
    struct _stat64 info;
    if (_wstat64(widen(path).c_str(), &info) != 0) return errno;
    directory = (info.st_mode & _S_IFDIR) != 0;
    return 0;
}

int writableStatus(const std::string& path, bool) { return _waccess(widen(path).c_str(), 2) == 0 ? 0 : errno; }

bool removeFile(const std::string& path) { return _wunlink(widen(path).c_str()) == 0; }

bool removeDirectory(const std::string& path) { return _wrmdir(widen(path).c_str()) == 0; }

const char* const kPathSeparators = "/\\";

bool isPathSeparator(char c) { return c == '/' || c == '\\'; }

bool writeAt(int fd, const void* data, size_t size, uint64_t offset) {
    const __int64 position = _lseeki64(fd, 0, SEEK_CUR);
    if (position < 0 || _lseeki64(fd, static_cast<__int64>(offset), SEEK_SET) < 0) return false;
    const auto* bytes = static_cast<const char*>(data);
    size_t done = 0;
    bool ok = true;
    while (done < size) {
        const int n = _write(fd, bytes + done, static_cast<unsigned>(std::min<size_t>(size - done, 1u << 30)));
        if (n <= 0) {
            if (n == 0) errno = EIO;
            ok = false;
            break;
        }
        done += static_cast<size_t>(n);
    }
    const int error = errno;
    _lseeki64(fd, position, SEEK_SET);
    errno = error;
    return ok;
}

namespace {
bool identifyHandle(HANDLE handle, FileIdentity& id) {
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info)) {
        errno = EIO;
        return false;
    }
    id = {info.dwVolumeSerialNumber, (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow,
          (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0};
    return true;
}
}  // namespace

bool identifyPath(const std::string& path, FileIdentity& id) {
    const HANDLE handle = CreateFileW(widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    const bool ok = identifyHandle(handle, id);
    CloseHandle(handle);
    return ok;
}

bool identifyDescriptor(int fd, FileIdentity& id) {
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    return handle != INVALID_HANDLE_VALUE && identifyHandle(handle, id);
}

std::string absolutePath(const std::string& path) {
    const std::wstring wide = widen(path);
    const DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (n == 0) return path;
    std::wstring full(n, L'\0');
    const DWORD got = GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
    if (got == 0 || got >= n) return path;
    full.resize(got);
    return narrow(full.c_str());
}

std::wstring widePath(const std::string& path) { return widen(path); }

std::string utf8Text(const wchar_t* text) { return narrow(text); }

bool errorIsTerminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

void takeProgramArguments(int& argc, char**& argv) {
    int count = 0;
    if (wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
        argumentText.clear();
        for (int i = 0; i < count; ++i) argumentText.push_back(narrow(wide[i]));
        LocalFree(wide);
        argumentPointers.clear();
        for (std::string& a : argumentText) argumentPointers.push_back(a.data());
        argumentPointers.push_back(nullptr);
        argc = count;
        argv = argumentPointers.data();
    }
    // Started from a terminal, the window program writes to its console;
    // started from the desktop it has none, and opens none.
    if (GetConsoleWindow() == nullptr && AttachConsole(ATTACH_PARENT_PROCESS)) {
        useConsoleFor(STD_OUTPUT_HANDLE, stdout);
        useConsoleFor(STD_ERROR_HANDLE, stderr);
    }
    SetConsoleOutputCP(CP_UTF8);
    // The show waits for refreshes 14 ms apart: the system's timer must tick
    // every millisecond, not every 15.6.
    timeBeginPeriod(1);
}

void catchConsoleEvents(void (*onInterrupt)(int)) {
    interruptHandler = onInterrupt;
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}
