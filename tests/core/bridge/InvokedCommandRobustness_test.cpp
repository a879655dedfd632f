/*
 * Fuzzes InvokedCommand::newFromUrl with 20000 addresses and checks that parsing always returns a
 * sound result. Four rounds in five mutate a realistic seed address by splicing in
 * parser-stressing pieces, random bytes, deletions or cuts; the fifth is random bytes. Every
 * result must have UTF-8 arguments and options that are an object or nothing, and either both
 * class and method, joining to the command, or neither.
 */
#include "core/bridge/InvokedCommand.h"
#include "core/bridge/PercentText.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <random>
#include <string>
#include <vector>

namespace {

// Addresses like the page sends, and pieces that stress the parser when spliced in.
const std::vector<std::string> kSeeds = {
    "vantoro://VantoroDebug.log/hello%20world",
    "vantoro://VantoroDebug.log/hello/WARN/",
    "vantoro://A.b/?%7B%7D",
    "vantoro://com.phonegap.camera.getPicture/1/2?%7B%22quality%22%3A50%7D",
    "vantoro://A.b",
    "vantoro:///",
    "http://localhost:58888/a/b/index.html",
};
// Broken and truncated escapes, raw invalid bytes, a NUL, separators and scheme fragments, each
// able to land at any position.
const std::vector<std::string> kPieces = {
    "%", "%C3", "%C3%28", "%FF", "%E2%82", "%F0%9F%98%80", "%00", "/", "//", "?", "??", "#", ".", "..",
    "://", "%7B", "%7D", "%22", "{", "}", "\xC3", "\xFF", std::string(1, '\0'), "vantoro", ":", "@",
};

std::string mutate(std::string text, std::mt19937& random) {
    // One to six edits per address.
    const int edits = 1 + static_cast<int>(random() % 6);
    for (int i = 0; i < edits; ++i) {
        // The position ranges over 0 to size, so insertions can also go at the end; an empty text
        // only allows 0.
        const std::size_t at = text.empty() ? 0 : random() % (text.size() + 1);
        switch (random() % 4) {
            case 0: text.insert(at, kPieces[random() % kPieces.size()]); break;
            case 1: text.insert(at, 1, static_cast<char>(random() % 256)); break;
            // Deletes 1 to 4 bytes, and only when the position is inside the text; erase clamps a
            // count that runs past the end.
            case 2: if (at < text.size()) text.erase(at, 1 + random() % 4); break;
            // Cuts everything from the position on, which can leave an empty text.
            default: text = text.substr(0, at); break;
        }
    }
    return text;
}

// Valid UTF-8 comes back unchanged from replaceInvalidUtf8, so equality means valid.
bool isValidUtf8(const std::string& text) { return replaceInvalidUtf8(text) == text; }

// Whatever the address, parsing returns, every argument is valid UTF-8, options are an object
// or nothing, and class and method put together give the host back.
TEST(InvokedCommandRobustness, MutatedAndRandomAddressesAlwaysParseSoundly) {
    // A fixed seed makes every run produce the same addresses, so a failure can be reproduced.
    std::mt19937 random(20240611);
    for (int round = 0; round < 20000; ++round) {
        std::string url;
        if (round % 5 == 0) {
            // Every fifth round is 0 to 63 random bytes, with no seed at all.
            url.resize(random() % 64);
            for (char& c : url) c = static_cast<char>(random() % 256);
        } else {
            url = mutate(kSeeds[random() % kSeeds.size()], random);
        }
        // Prints the address escaped, since it may hold control or invalid bytes.
        SCOPED_TRACE(testing::PrintToString(url));
        const InvokedCommand invoked = InvokedCommand::newFromUrl(url);
        for (const auto& argument : invoked.arguments.values()) ASSERT_TRUE(isValidUtf8(argument));
        if (!invoked.options.isNil()) {
            ASSERT_TRUE(invoked.options.values().is_object());
        }
        // Class and method come together or not at all.
        ASSERT_EQ(invoked.className.has_value(), invoked.methodName.has_value());
        if (invoked.className) {
            ASSERT_EQ(*invoked.className + "." + *invoked.methodName, invoked.command);
        }
    }
}

}  // namespace
