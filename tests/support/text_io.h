#pragma once
// Reading a whole file and a shell command's output, for the tests.
#include <filesystem>
#include <string>

// The file's bytes; empty when it cannot be read.
std::string readText(const std::filesystem::path& path);
// What the command, run through the shell, writes on its standard output
// (2>&1 included by the caller); its exit status into *status when given,
// -1 when it did not exit normally.
std::string commandOutput(const std::string& command, int* status = nullptr);
