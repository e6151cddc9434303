#pragma once
// Opening the file a recording writes, the same way for every recorder:
// a regular file, or a stream (a FIFO, a pipe such as standard output, a
// character device). A FIFO waits for its reader, and a quit request ends
// the wait. A regular file or a FIFO is locked (an advisory lock) for as
// long as it is open, so that two recordings never write the same file;
// a regular file is emptied only once it is locked, so that a file in use
// is left as it is. This is the one place that knows these system calls.
#include <cstdio>
#include <string>

struct OutputFile {
    int fd = -1;
    bool regular = false;   // a regular file: it can be sought in, emptied and removed
    bool created = false;   // the open made it
};

// Opens path for writing: fd >= 0, or fd -1 with `cause` in words (the
// quit request included: then `cause` is empty, as there is nothing to say).
OutputFile openOutputFile(const std::string& path, std::string& cause);
// Removes what a recording that could not be finished left in the file:
// a regular file at path is removed, one elsewhere (path is a symbolic
// link) emptied. Nothing for a stream. True when something was removed.
bool discardOutputFile(const OutputFile& file, const std::string& path);
// openOutputFile as a stdio stream with `mode` ("wb", "w"): the stream, with
// `output` telling what was opened; or nullptr once the failure has been
// reported (nothing is said for a quit request).
std::FILE* openOutputStream(const std::string& path, const char* mode, OutputFile& output);
