// Stands in for ffmpeg.exe in the Windows build's tests: it writes what it
// reads on its standard input (the frames), then the file of its second
// input (the sound), into its output, the last argument (a file: URL).
// With FAKE_FFMPEG_FAIL set it reads nothing and fails as ffmpeg does.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    if (std::getenv("FAKE_FFMPEG_FAIL")) {
        std::fputs("Unknown encoder\n", stderr);
        return 1;
    }
    std::string sound;
    int inputs = 0;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "-i") == 0 && ++inputs == 2) sound = argv[i + 1];
    if (argc < 2 || sound.rfind("file:", 0) != 0) return 2;
    std::string output = argv[argc - 1];
    if (output.rfind("file:", 0) == 0) output = output.substr(5);
    std::FILE* out = std::fopen(output.c_str(), "wb");
    std::FILE* in = std::fopen(sound.substr(5).c_str(), "rb");
    if (!out || !in) return 3;
    _setmode(_fileno(stdin), _O_BINARY);
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) std::fwrite(buffer, 1, n, out);
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) std::fwrite(buffer, 1, n, out);
    std::fclose(in);
    return std::fclose(out) == 0 ? 0 : 4;
}
