/*
 * Tests VTLog and logError through testkit::LogCapture. They cover printf-style formatting, VTLog
 * writing only while bDebug is set, errors being written at any debug setting, and lines going to
 * standard error with a newline when no sink is set.
 */
#include "platform/runtime/Log.h"
#include "testkit/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(LogTest, FormatsLikePrintf) {
    testkit::LogCapture log(1);
    // 5000 characters, to show that a long line comes through whole.
    const std::string longText(5000, 'x');
    VTLog("%d items", 3);
    VTLog("[%s] %s", "INFO", "hello world");
    VTLog("%.2f|%5s|%-3d|", 1.5, "ab", 7);
    VTLog("100%%");
    VTLog("%s", longText.c_str());
    // An empty message still gives one empty line.
    VTLog("%s", "");
    const std::vector<std::string> expected = {"3 items", "[INFO] hello world", "1.50|   ab|7  |", "100%", longText, ""};
    EXPECT_EQ(log.lines(), expected);
}

TEST(LogTest, WritesOnlyWhileDebugIsOn) {
    testkit::LogCapture log(0);
    VTLog("hidden %d", 1);
    EXPECT_TRUE(log.lines().empty());
    bDebug = 1;
    VTLog("shown %d", 2);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"shown 2"});
}

TEST(LogTest, ErrorsAreWrittenWhateverDebugSays) {
    testkit::LogCapture log(0);
    platform::logError("cannot write %s", "file");
    EXPECT_EQ(log.lines(), std::vector<std::string>{"cannot write file"});
}

TEST(LogTest, WithoutASinkLinesGoToStandardError) {
    // exchange keeps the old setting so that it is put back before the assertion is checked.
    const std::uint8_t previous = bDebug.exchange(1);
    // With a null sink, the line goes to standard error.
    platform::setLogSink(nullptr);
    testing::internal::CaptureStderr();
    VTLog("to stderr %d", 42);
    const std::string written = testing::internal::GetCapturedStderr();
    bDebug = previous;
    EXPECT_EQ(written, "to stderr 42\n");
}

}  // namespace
