/*
 * Checks two lookups by extension, compared without regard to case. knownForPath gives a type only
 * for a recognised extension. forPath gives the type actually served, which can differ from the
 * known one, as for wav, and falls back to application/octet-stream. A dot in a directory name, or
 * a trailing dot, gives no extension.
 */
#include "core/localserver/MimeTypes.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

TEST(MimeTypesTest, KnownTypesByExtensionWithoutRegardToCase) {
    const struct {
        const char* path;
        std::optional<std::string> known;
        const char* served;
    } cases[] = {
        {"/D/photo.PNG", "image/png", "image/png"},
        {"notes/a.txt", "text/plain", "text/plain"},
        {"app.js", "text/javascript", "text/javascript"},
        {"/D/sound.wav", "audio/wav", "audio/x-wav"},
        {"/D/voice.m4a", "audio/mp4", "audio/mp4"},
        {"/D/data.nosuchtype", std::nullopt, "application/octet-stream"},
        {"/D/folder.png/README", std::nullopt, "application/octet-stream"},
        {"/D/trailing.", std::nullopt, "application/octet-stream"},
        {"", std::nullopt, "application/octet-stream"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MimeTypes::knownForPath(c.path), c.known) << c.path;
        EXPECT_EQ(MimeTypes::forPath(c.path), c.served) << c.path;
    }
}

}  // namespace
