// A 200 MB file posted to a loopback server by the upload command's request (body file written,
// then streamed), against `curl -F Filedata=@file` to the same server. One run each; prints both
// times and their ratio (the goal is at most 1.1).

#include "platform/io/Files.h"
#include "platform/runtime/RunLoop.h"
#include "services/media/FileUploadRequest.h"
#include "testkit/LoopbackServer.h"
#include "testkit/ScratchFolder.h"

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// 200 MiB is 209,715,200 bytes; the MB/s figures also divide by 1024 × 1024, so they are in MiB
// per second.
constexpr std::size_t kFileBytes = 200 * 1024 * 1024;

// Either callback sets done, so the pump loop stops on success and on failure alike; only the
// response callback sets ok, which the report prints.
struct Outcome : FileUploadRequestDelegate {
    bool done = false;
    bool ok = false;
    void FileUploadRequestDidCompleteWithResponse(FileUploadRequest&, const nlohmann::json&) override { done = ok = true; }
    void FileUploadRequestDidFailWithError(FileUploadRequest&, const FileUploadError& error) override {
        std::printf("upload failed: %s\n", error.description.c_str());
        done = true;
    }
};

template <typename Work>
double timed(Work&& work) {
    // Uses the monotonic steady clock, so a change of wall time during the upload does not skew
    // the seconds returned.
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
    platform::RunLoop::bindMainThread();
    const ScratchFolder scratch("tolbin-bench-upload");
    const fs::path& root = scratch.path();
    const fs::path file = root / "picture.bin";
    {
        std::string bytes(kFileBytes, '\0');
        // Each byte is derived from its index, so the body is not one repeated byte.
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31 + i / 4099);
        // If the file cannot be written, the run ends with status 1 before anything is timed.
        if (!platform::Files::writeAtomic(file, bytes)) return 1;
    }

    testkit::LoopbackServer server;
    // Both clients post to this one URL, and each gets the same canned 200 reply.
    server.reply("/upload", testkit::CannedReply(200, "stored"));
    const std::string url = server.url("/upload");

    Outcome outcome;
    FileUploadRequest request(&outcome);
    // The time includes opening the stream and pumping the run loop. The loop stops when done is
    // set or after 600 s of real time; in the second case ok stays false and the time is about
    // 600.
    const double ours = timed([&] {
        std::ifstream stream(file, std::ios::binary);
        request.uploadFileStream(stream, "picture.bin", "", "application/octet-stream", url);
        platform::RunLoop::pumpUntilRealTime([&] { return outcome.done; }, 600);
    });
    const std::string command = "curl -s -o /dev/null -F 'Filedata=@" + file.string() + "' '" + url + "'";
    int curlStatus = 0;
    // std::system returns the shell's wait status, so any nonzero value, including a failure to
    // run the shell, prints FAILED.
    const double theirs = timed([&] { curlStatus = std::system(command.c_str()); });

    std::printf("FileUploadRequest  %s  %.2f s  %.0f MB/s\n", outcome.ok ? "ok    " : "FAILED", ours,
                kFileBytes / (1024.0 * 1024) / ours);
    std::printf("curl -F            %s  %.2f s  %.0f MB/s\n", curlStatus == 0 ? "ok    " : "FAILED", theirs,
                kFileBytes / (1024.0 * 1024) / theirs);
    // For example, 2.2 s against 2.0 s gives 1.10, exactly at the goal.
    std::printf("ratio %.2f (goal <= 1.1)\n", ours / theirs);
    return 0;
}
