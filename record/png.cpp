/*
 * Builds a whole PNG in memory and returns its bytes, keeping no state between calls. Both
 * encoders first lay the picture out as scanlines, each led by one filter byte, and pass them to
 * pngFile. That compresses them in a single zlib stream and wraps the result in chunks behind the
 * PNG signature. The encoders differ in the colour type, palette and zlib strategy they pass.
 */
#include "record/png.h"

#include <zlib.h>

#include <cstring>

namespace {

// PNG integers go most significant byte first: 1600 (0x640) is written as 00 00 06 40.
void put32(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value >> 24));
    out.push_back(static_cast<uint8_t>(value >> 16));
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

void chunk(std::vector<uint8_t>& out, const char* type, const uint8_t* data, size_t size) {
    put32(out, static_cast<uint32_t>(size));
    // Taken after the length is written, because the CRC covers the type and the data but not the
    // length.
    size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    if (size) out.insert(out.end(), data, data + size);
    uLong crc = crc32(0, out.data() + start, static_cast<uInt>(size + 4));
    put32(out, static_cast<uint32_t>(crc));
}

std::vector<uint8_t> pngFile(int width, int height, uint8_t colourType, const std::vector<uint8_t>& palette,
                             const std::vector<uint8_t>& raw, int strategy) {
    z_stream stream = {};
    deflateInit2(&stream, 6, Z_DEFLATED, 15, 8, strategy);
    // deflateBound gives the worst case for the settings just made, so one deflate call with
    // Z_FINISH has room to end the stream without an output loop.
    std::vector<uint8_t> packed(deflateBound(&stream, static_cast<uLong>(raw.size())));
    stream.next_in = const_cast<uint8_t*>(raw.data());
    stream.avail_in = static_cast<uInt>(raw.size());
    stream.next_out = packed.data();
    stream.avail_out = static_cast<uInt>(packed.size());
    deflate(&stream, Z_FINISH);
    packed.resize(stream.total_out);
    deflateEnd(&stream);

    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    uint8_t header[13];
    const uint32_t dims[2] = {static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
    for (int i = 0; i < 2; ++i) {
        header[i * 4] = static_cast<uint8_t>(dims[i] >> 24);
        header[i * 4 + 1] = static_cast<uint8_t>(dims[i] >> 16);
        header[i * 4 + 2] = static_cast<uint8_t>(dims[i] >> 8);
        header[i * 4 + 3] = static_cast<uint8_t>(dims[i]);
    }
    header[8] = 8;           // bit depth
    header[9] = colourType;  // 3 indexed, 6 RGBA
    header[10] = 0;          // deflate
    header[11] = 0;          // adaptive filtering
    header[12] = 0;          // no interlace
    chunk(png, "IHDR", header, sizeof header);
    // The palette has to come before the IDAT chunk. RGBA pictures pass an empty one and get no
    // PLTE chunk.
    if (!palette.empty()) chunk(png, "PLTE", palette.data(), palette.size());
    chunk(png, "IDAT", packed.data(), packed.size());
    chunk(png, "IEND", nullptr, 0);
    return png;
}

}  // namespace

std::vector<uint8_t> encodeRgbaPng(const uint8_t* rgba, int width, int height) {
    // Four bytes a pixel and the filter byte. The buffer starts zeroed, so each line's filter byte
    // is already 0 (no filter) and only the pixels are copied in, one byte further on.
    const size_t stride = static_cast<size_t>(width) * 4 + 1;
    std::vector<uint8_t> raw(stride * static_cast<size_t>(height), 0);
    for (int y = 0; y < height; ++y)
        std::memcpy(raw.data() + y * stride + 1, rgba + static_cast<size_t>(y) * width * 4,
                    static_cast<size_t>(width) * 4);
    return pngFile(width, height, 6, {}, raw, Z_DEFAULT_STRATEGY);
}

std::vector<uint8_t> encodeIndexedPng(const uint8_t* indices, int width, int height, int scaleX, int scaleY,
                                      const uint8_t* rgb) {
    const int outWidth = width * scaleX;
    const int outHeight = height * scaleY;
    const size_t stride = static_cast<size_t>(outWidth) + 1;

    // Scanlines: the first copy of each source row unfiltered, the repeats
    // with the "up" filter, which makes them all zero.
    std::vector<uint8_t> raw(stride * static_cast<size_t>(outHeight), 0);
    for (int y = 0; y < height; ++y) {
        uint8_t* line = raw.data() + static_cast<size_t>(y) * scaleY * stride;
        line[0] = 0;
        const uint8_t* source = indices + static_cast<size_t>(y) * width;
        uint8_t* out = line + 1;
        for (int x = 0; x < width; ++x) {
            std::memset(out, source[x], static_cast<size_t>(scaleX));
            out += scaleX;
        }
        // Filter 2 adds the line above to each byte, so zeros repeat that line. Only the filter
        // byte needs setting, as the rest is still zero from the allocation.
        for (int r = 1; r < scaleY; ++r) line[r * stride] = 2;
    }

    // Runs dominate (every pixel is repeated, repeated rows are zero), and
    // run-length matching packs them tighter and faster than the default.
    return pngFile(outWidth, outHeight, 3, std::vector<uint8_t>(rgb, rgb + 768), raw, Z_RLE);
}
