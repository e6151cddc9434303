#pragma once
// Reads raw frame records (the .hvraw files the program writes with --record).
#include <cstdint>
#include <cstdio>
#include <string>

#include "record/recorders.h"

struct RawRecordHeader {
    char magic[8];
    uint32_t flags;
    uint32_t reserved;
};

// A frame's number and the inputs that made it (record/recorders.h), as the
// record stores them beside the frame.
struct RecordedInputs : FrameInputs {
    uint32_t index;
};

bool sameInputs(const FrameInputs& a, const FrameInputs& b);

struct RawFrame : RecordedInputs {
    uint8_t palette[768];
    uint8_t pixels[64000];
};

inline constexpr size_t kRawFrameSize = 64784;

// Streams the frames of a record one at a time.
class RawRecordReader {
public:
    explicit RawRecordReader(const std::string& path);
    ~RawRecordReader();
    RawRecordReader(const RawRecordReader&) = delete;
    RawRecordReader& operator=(const RawRecordReader&) = delete;

    bool ok() const { return ok_; }
    const RawRecordHeader& header() const { return header_; }
    // Reads the next frame; false at the end of the file (or on a short frame,
    // which sets truncated()).
    bool next(RawFrame& frame);
    bool truncated() const { return truncated_; }

private:
    std::FILE* file_ = nullptr;
    RawRecordHeader header_{};
    bool ok_ = false;
    bool truncated_ = false;
};
