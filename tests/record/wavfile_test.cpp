// The WAV writer: the header describes exactly the frames in the file, the
// file stops at the format's 32-bit limit (lowered here, so that no test
// writes 4 GiB), and a disk that fills up leaves a header that matches what
// reached it.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "e2e/show_run.h"
#include "record/wavfile.h"

namespace fs = std::filesystem;

namespace {

uint32_t get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

std::vector<uint8_t> readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

fs::path tempFile(const std::string& name) {
    fs::path path = keptTempPath("wavfile-" + name + ".wav");  // named by test process
    fs::remove(path);
    return path;
}

std::vector<int16_t> ramp(uint32_t frames) {
    std::vector<int16_t> v(2 * frames);
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<int16_t>(i * 37 - 20000);
    return v;
}

}  // namespace

TEST(WavFile, HeaderDescribesTheFramesUpToTheFormatsLimit) {
    uint8_t h[kWavHeaderBytes];
    wavHeader(h, 1000);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(h), 4), "RIFF");
    EXPECT_EQ(get32(h + 4), 36u + 4000u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(h + 8), 8), "WAVEfmt ");
    EXPECT_EQ(get32(h + 16), 16u);
    EXPECT_EQ(get16(h + 20), 1);  // PCM
    EXPECT_EQ(get16(h + 22), 2);
    EXPECT_EQ(get32(h + 24), 44100u);
    EXPECT_EQ(get32(h + 28), 44100u * 4);
    EXPECT_EQ(get16(h + 32), 4);
    EXPECT_EQ(get16(h + 34), 16);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(h + 36), 4), "data");
    EXPECT_EQ(get32(h + 40), 4000u);

    // The last frame that fits, and no wrap beyond it.
    EXPECT_GT(36 + 4 * (kWavMaxFrames + 1), 0xFFFFFFFFull);
    wavHeader(h, kWavMaxFrames);
    EXPECT_EQ(get32(h + 40), 4 * kWavMaxFrames);
    EXPECT_EQ(get32(h + 4), 36 + 4 * kWavMaxFrames);
    wavHeader(h, 25000ull * 44100);  // the length of a render that wrapped
    EXPECT_EQ(get32(h + 40), 4 * kWavMaxFrames);
}

TEST(WavFile, StopsWhereTheFileIsFullAndKeepsAValidFile) {
    fs::path path = tempFile("full");
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    WavWriter wav;
    wav.maxFrames = 1000;
    ASSERT_TRUE(wavBegin(wav, f));
    std::vector<int16_t> audio = ramp(600);
    EXPECT_EQ(wavAppend(wav, audio.data(), 600), 600u);
    EXPECT_FALSE(wavFull(wav));
    EXPECT_EQ(wavAppend(wav, audio.data(), 600), 400u);
    EXPECT_TRUE(wavFull(wav));
    EXPECT_EQ(wavAppend(wav, audio.data(), 600), 0u);
    EXPECT_TRUE(wavEnd(wav));
    EXPECT_EQ(wav.error, 0);
    std::fclose(f);

    std::vector<uint8_t> bytes = readBytes(path);
    ASSERT_EQ(bytes.size(), kWavHeaderBytes + 4000u);
    EXPECT_EQ(get32(&bytes[40]), 4000u);
    EXPECT_EQ(get32(&bytes[4]), 4036u);
    // Little-endian samples, the second block continuing from the first's start.
    EXPECT_EQ(static_cast<int16_t>(get16(&bytes[44 + 2])), audio[1]);
    EXPECT_EQ(static_cast<int16_t>(get16(&bytes[44 + 4 * 600])), audio[0]);
    EXPECT_EQ(static_cast<int16_t>(get16(&bytes[44 + 4 * 999 + 2])), audio[2 * 399 + 1]);
}

TEST(WavFile, AFullDiskIsReportedAndTheHeaderMatchesWhatReachedIt) {
    std::vector<int16_t> audio = ramp(5000);
    {
        // /dev/full takes nothing.
        std::FILE* f = std::fopen("/dev/full", "wb");
        ASSERT_NE(f, nullptr);
        WavWriter wav;
        wavBegin(wav, f);
        wavAppend(wav, audio.data(), 5000);
        EXPECT_FALSE(wavEnd(wav));
        EXPECT_EQ(wav.error, ENOSPC) << std::strerror(wav.error);
        std::fclose(f);
    }
    {
        // A disk with room for 10,002 bytes: a file-size limit stands in for it.
        fs::path path = tempFile("tiny-disk");
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        auto savedSignal = std::signal(SIGXFSZ, SIG_IGN);
        rlimit tiny = saved;
        tiny.rlim_cur = 10002;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
        WavWriter wav;
        wavBegin(wav, f);
        uint32_t taken = 0;
        for (int i = 0; i < 10; ++i) taken += wavAppend(wav, audio.data(), 500);
        bool ended = wavEnd(wav);
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, savedSignal);
        std::fclose(f);
        EXPECT_FALSE(ended);
        EXPECT_EQ(wav.error, EFBIG) << std::strerror(wav.error);
        EXPECT_LT(taken, 5000u);  // it stopped at the failed write

        std::vector<uint8_t> bytes = readBytes(path);
        ASSERT_GE(bytes.size(), kWavHeaderBytes);
        uint32_t data = get32(&bytes[40]);
        EXPECT_EQ(data, (10002u - kWavHeaderBytes) / 4 * 4);
        EXPECT_EQ(get32(&bytes[4]), 36 + data);
        EXPECT_LE(kWavHeaderBytes + data, bytes.size());
    }
}
