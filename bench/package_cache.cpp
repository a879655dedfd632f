// Caching a package of 2,000 files (about 20 MB) from a loopback server into a web folder, as
// a page's cachePackage does, against curl -o followed by unzip -o. Prints both times and the
// ratio (ours / theirs). One run each.

#include "services/device/VantoroDevice.h"
#include "testkit/LoopbackServer.h"
#include "testkit/ScratchFolder.h"
#include "testkit/ZipWriter.h"

#include "platform/io/Files.h"

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr int kFiles = 2000;
constexpr std::size_t kFileBytes = 10 * 1024;

template <typename Work>
double timed(const char* name, Work&& work) {
    const auto start = std::chrono::steady_clock::now();
    const bool ok = work();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%-26s %s  %.3f s\n", name, ok ? "ok    " : "FAILED", seconds);
    return seconds;
}

// Incompressible contents, so the zip is as large as the files.
std::string randomBytes(std::mt19937& generator) {
    std::string bytes(kFileBytes, '\0');
    for (auto& byte : bytes) byte = static_cast<char>(generator());
    return bytes;
}

}  // namespace

int main() {
    const ScratchFolder scratch("tolbin-bench-package");
    const fs::path& root = scratch.path();
    const fs::path webFolder = root / "web";
    fs::create_directories(webFolder);

    std::mt19937 generator(43);
    {
        testkit::ZipWriter zip(root / "package.zip");
        for (int i = 0; i < kFiles; ++i) zip.addFile("d" + std::to_string(i % 20) + "/f" + std::to_string(i), randomBytes(generator));
        zip.close();
    }
    testkit::LoopbackServer server;
    server.reply("/package.zip", testkit::CannedReply(200, platform::Files::readFile(root / "package.zip").value_or(""),
                                                      "application/zip"));
    const std::string url = server.url("/package.zip");
    std::printf("package: %d files, %.1f MB\n", kFiles, static_cast<double>(fs::file_size(root / "package.zip")) / 1e6);

    const double ours = timed("cachePackage", [&] {
        VantoroDevice::downloadPackageExt({}, url, webFolder, webFolder / "levels");
        return fs::exists(webFolder / "levels/d0/f0");
    });
    const std::string command = "curl -s -o '" + (root / "curl.zip").string() + "' '" + url + "' && unzip -o -q '" +
                                (root / "curl.zip").string() + "' -d '" + (root / "unzipped").string() + "'";
    const double theirs = timed("curl -o, then unzip -o", [&] { return std::system(command.c_str()) == 0; });
    std::printf("ratio: %.2f\n", ours / theirs);

    return 0;
}
