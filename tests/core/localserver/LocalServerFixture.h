/*
 * Provides a test base: its constructor lays out the cache root and bundle files, SetUp starts the
 * LocalServer, and helpers write files and fetch URLs through the platform HTTP client. Members
 * are built in declaration order, so the server exists before the constructor body writes the
 * files, but it only starts in SetUp, after they are written.
 */
#pragma once

#include "core/localserver/LocalServer.h"
#include "platform/io/Http.h"
#include "testkit/OffMainThread.h"
#include "testkit/TempDocuments.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

// A running server on a free port over a CacheRoot holding application "A", release "R", with
// a file outside the root that nothing may serve, and a bundle of its own.
class LocalServerFixture : public testing::Test {
protected:
    LocalServerFixture()
        : cacheRoot(temp.documents() / "VantoroCache"), bundle(temp.root() / "bundle") {
        write(cacheRoot / "A/R/index.html", "app page");
        write(cacheRoot / "A/R/_vantoro/vantoro.js", "release library");
        write(bundle / "Info.json", "{}");
        write(bundle / "vantoro_iphone.js", "bundle library");
        write(bundle / "analytics.js", "bundle analytics");
        write(temp.root() / "secret.txt", "secret");
    }

    // A subclass that overrides SetUp without calling this one gets a server that never starts.
    void SetUp() override { ASSERT_TRUE(server.start()); }

    // Creates any missing parent directories first, then replaces any existing file with text.
    static void write(const std::filesystem::path& file, const std::string& text) {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
    }

    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(server.port()) + path;
    }

    // Runs the request through testkit::offMainThread with a 30-second timeout and returns its
    // response.
    platform::HttpResponse fetch(const std::string& path, std::vector<platform::HttpHeader> headers = {},
                                 std::string method = "GET") const {
        platform::HttpRequest request;
        request.method = std::move(method);
        request.url = url(path);
        request.headers = std::move(headers);
        request.timeoutSeconds = 30;
        return testkit::offMainThread([&] { return platform::Http::send(request); });
    }

    testkit::TempDocuments temp;
    const std::filesystem::path cacheRoot;
    const std::filesystem::path bundle;
    LocalServer server{LocalServerSettings{cacheRoot, 0, bundle}};
};
