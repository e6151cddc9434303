/*
 * Drains a file or a shell command's standard output into a string, reading to the end before it
 * closes the stream.
 */
#include "support/text_io.h"

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iterator>

std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string commandOutput(const std::string& command, int* status) {
    std::string output;
    std::FILE* pipe = popen(command.c_str(), "r");
    // When no pipe opens, *status keeps the value the caller gave it.
    if (!pipe) return output;
    char buffer[1 << 16];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
    const int result = pclose(pipe);
    if (status) *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
    return output;
}
