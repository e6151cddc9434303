#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/display.h"
#include "platform/heap.h"
#include "platform/video.h"
#include "host/sdl/sdlhost.h"

TEST(FarHeap, ChosenAllocationFailsOnce) {
    for (int n = 1; n <= 5; ++n) {
        failNthAllocation(n);
        for (int call = 1; call <= 6; ++call) {
            void* block = farAlloc(3072);
            EXPECT_EQ(block == nullptr, call == n) << "failing " << n << ", call " << call;
            if (block) {
                EXPECT_EQ(static_cast<uint8_t*>(block)[3071], 0);
            }
        }
    }
    failNthAllocation(0);
    EXPECT_NE(farAlloc(64000), nullptr);
}

TEST(FarHeap, AnyStartupAllocationFailingEndsTheProgramInTextMode) {
    for (int n = 1; n <= 5; ++n) {
        std::string program = "holvandrik";
        std::string headless = "--headless";
        std::vector<char*> argv = {program.data(), headless.data()};
        failNthAllocation(n);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        int status = runProgram(static_cast<int>(argv.size()), argv.data(), sdlProgramHost);
        std::string out = testing::internal::GetCapturedStdout();
        std::string err = testing::internal::GetCapturedStderr();
        failNthAllocation(0);
        EXPECT_EQ(status, 1) << "allocation " << n;
        EXPECT_EQ(out, "Out of memory\n") << "allocation " << n;
        EXPECT_EQ(err, "") << "allocation " << n;
        EXPECT_EQ(currentVideoMode(), kModeText) << "allocation " << n;
        EXPECT_FALSE(displayHasWindow());
    }
}

TEST(FarHeap, AllocationFailureComesBeforeAnyWindow) {
    // Live, without --headless: had the program tried to open a window here,
    // it would have ended on its own, with status 1 and the window's message.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int n : {1, 5}) {
        auto run = [n] {
            std::string program = "holvandrik";
            std::vector<char*> argv = {program.data()};
            failNthAllocation(n);
            const int status = runProgram(1, argv.data(), sdlProgramHost);
            std::exit(status == 1 && currentVideoMode() == kModeText ? 42 : 43);
        };
        EXPECT_EXIT(run(), testing::ExitedWithCode(42), "^$") << "allocation " << n;
    }
}
