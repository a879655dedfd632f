#include "shell/CommandLine.h"

#include <gtest/gtest.h>

namespace {

TEST(CommandLine, ReadsTheAddressAndTheOptions) {
    const auto line = CommandLine::parse({"vantorotest://?APP=a&REL=1", "--data-dir", "/tmp/d", "--port", "4040",
                                          "--debug"});
    EXPECT_TRUE(line.error.empty()) << line.error;
    EXPECT_EQ(line.openURL, "vantorotest://?APP=a&REL=1");
    EXPECT_EQ(line.dataDir, std::filesystem::path("/tmp/d"));
    EXPECT_EQ(line.port, 4040);
    EXPECT_TRUE(line.debug);
    EXPECT_FALSE(line.help);

    const auto plain = CommandLine::parse({});
    EXPECT_TRUE(plain.error.empty());
    EXPECT_FALSE(plain.openURL || plain.dataDir || plain.port);
    EXPECT_TRUE(CommandLine::parse({"--help"}).help);
}

TEST(CommandLine, RefusesWhatItCannotUse) {
    const std::vector<std::vector<std::string>> bad = {
        {"--port"}, {"--port", "65536"}, {"--port", "80x"}, {"--port", "-1"},
        {"--data-dir"}, {"--data-dir", ""}, {"--frobnicate"}, {"--debug", "vantorotest://late"},
    };
    for (const auto& arguments : bad) {
        EXPECT_FALSE(CommandLine::parse(arguments).error.empty()) << arguments.front();
    }
    EXPECT_NE(CommandLine::usage("tolbin").find("--data-dir"), std::string::npos);
}

}  // namespace
