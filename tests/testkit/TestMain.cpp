#include "platform/runtime/RunLoop.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    platform::RunLoop::bindMainThread();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
