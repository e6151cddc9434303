#pragma once
// SHA-256 (FIPS 180-4), for the tests that hold digests of whole recordings.
#include <cstddef>
#include <cstdint>
#include <string>

class Sha256 {
public:
    Sha256();
    void add(const void* data, size_t size);
    // The digest of everything added, as 64 lower-case hex digits. Ends the
    // hash: add nothing after it.
    std::string hex();

private:
    void block(const uint8_t* p);

    uint32_t state_[8];
    uint8_t pending_[64];
    size_t pendingSize_ = 0;
    uint64_t totalBytes_ = 0;
};

// The digest of a string of bytes, in one call.
std::string sha256Hex(const void* data, size_t size);
// The digest of a whole file; "no file PATH" when it cannot be read.
std::string sha256OfFile(const std::string& path);
