// A package of about 100 MB from a loopback server: streamed into its file, against the whole
// body read into memory and then written. Reports the time and how much the process's peak
// memory grew for each (after a warm-up download, so the server's copies are not counted); the
// streamed download runs first, so its growth is not hidden by the other's. One run each.

#include "platform/io/Files.h"
#include "platform/io/Http.h"
#include "testkit/LoopbackServer.h"
#include "testkit/ScratchFolder.h"

#include <stdlib.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kPackageBytes = 100 * 1024 * 1024;

double peakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024;  // kilobytes on Linux
}

template <typename Work>
void report(const char* name, Work&& work) {
    const double peakBefore = peakMegabytes();
    const auto start = std::chrono::steady_clock::now();
    const bool ok = work();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%-22s %s  %.2f s  %.0f MB/s  peak memory +%.0f MB\n", name, ok ? "ok    " : "FAILED", seconds,
                static_cast<double>(kPackageBytes) / (1024 * 1024) / seconds, peakMegabytes() - peakBefore);
}

}  // namespace

int main() {
    const ScratchFolder scratch("tolbin-bench-download");
    const fs::path& root = scratch.path();

    testkit::LoopbackServer server;
    server.reply("/package.zip", testkit::CannedReply(200, std::string(kPackageBytes, 'p'), "application/zip"));
    platform::HttpRequest request;
    request.url = server.url("/package.zip");

    // The server's own copies of the body set the peak first, so that only the client's show.
    platform::Http::download(request, {.file = root / "warm-up.zip"});
    report("streamed into a file", [&] { return platform::Http::download(request, {.file = root / "a.zip"}).ok(); });
    report("read whole, written", [&] {
        const platform::HttpResponse response = platform::Http::send(request);
        return response.ok() && platform::Files::writeAtomic(root / "b.zip", response.body);
    });

    return 0;
}
