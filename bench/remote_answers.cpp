// Remote-data answers (getRemoteData's worker, as the device command runs it): the container's
// peak memory while ten 50 MiB answers arrive at once, and the longest the main thread was held
// (the largest gap between the ticks of a 1 ms timer) while one 60 MiB answer came in and was
// injected. The web view is the headless one, which evaluates nothing but keeps a copy of every
// script: that copy is counted in both figures and said apart in the memory one.
// Run as `bench_remote_answers memory` or `bench_remote_answers main` (one figure a process, so
// that the peak is this run's own).

#include "core/bridge/CommandArguments.h"
#include "core/bridge/VantoroWebView.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Threads.h"
#include "platform/web/HeadlessWebEngine.h"
#include "services/device/VantoroDevice.h"
#include "testkit/LoopbackServer.h"

#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace {

constexpr std::size_t kMiB = 1024 * 1024;

// A field of /proc/self/status in KiB ("VmHWM", "VmRSS").
long statusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field) + 1));
    }
    return -1;
}

double wallSeconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Text that needs escaping on every line, as a page's JSON would.
std::string answerOf(std::size_t bytes) {
    std::string text;
    text.reserve(bytes);
    while (text.size() < bytes) text += "{\"name\": \"caf\xC3\xA9 \\\\ 'x'\"}\r\n";
    text.resize(bytes);
    return text;
}

// The server runs in a child process, so that the bodies it holds and copies do not count in this
// one's memory. Returns its port; it serves until the pipe closes.
int startServerProcess(int& keepAlive) {
    int portPipe[2];
    int lifePipe[2];
    if (pipe(portPipe) != 0 || pipe(lifePipe) != 0) return -1;
    if (fork() == 0) {
        close(portPipe[0]);
        close(lifePipe[1]);
        testkit::LoopbackServer server;
        server.reply("/50", testkit::CannedReply(200, answerOf(50 * kMiB)));
        server.reply("/60", testkit::CannedReply(200, answerOf(60 * kMiB)));
        const int port = server.port();
        if (write(portPipe[1], &port, sizeof port) != sizeof port) _exit(1);
        char ignored;
        while (read(lifePipe[0], &ignored, 1) > 0) {}
        _exit(0);
    }
    close(portPipe[1]);
    close(lifePipe[0]);
    keepAlive = lifePipe[1];
    int port = -1;
    if (read(portPipe[0], &port, sizeof port) != sizeof port) return -1;
    return port;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode != "memory" && mode != "main") {
        std::fprintf(stderr, "usage: %s memory|main\n", argv[0]);
        return 2;
    }
    int keepAlive = -1;
    const int port = startServerProcess(keepAlive);
    if (port < 0) return 1;
    platform::RunLoop::bindMainThread();
    const auto view = VantoroWebView::create();
    int answers = 0;
    int successes = 0;
    std::size_t scriptBytes = 0;
    view->headless()->setScriptSink([&](const std::string& script) {
        ++answers;
        scriptBytes += script.size();
        if (script.rfind("ok(", 0) == 0) ++successes;
    });
    const std::weak_ptr<VantoroWebView> weakView = view;
    const auto fetch = [&](const std::string& path) {
        const Arguments arguments({testkit::loopbackUrl(port, path), "GET", "", "ok", "bad"});
        platform::Threads::detach([weakView, arguments] { VantoroDevice::downloadRemoteData(weakView, arguments); });
    };

    if (mode == "memory") {
        const long before = statusKiB("VmRSS");
        for (int i = 0; i < 10; ++i) fetch("/50");
        platform::RunLoop::pumpUntilRealTime([&] { return answers == 10; }, 600);
        platform::Threads::joinAll(60);
        std::printf("ten 50 MiB answers at once: peak %.0f MiB above the start (%.0f MiB of it the test engine's "
                    "copies of the scripts), %d answered with the text\n",
                    static_cast<double>(statusKiB("VmHWM") - before) / 1024,
                    static_cast<double>(scriptBytes) / static_cast<double>(kMiB), successes);
    } else {
        double lastTick = wallSeconds();
        double longestGap = 0;
        const auto ticker = platform::RunLoop::every(0.001, [&] {
            const double now = wallSeconds();
            longestGap = std::max(longestGap, now - lastTick);
            lastTick = now;
        });
        fetch("/60");
        platform::RunLoop::pumpUntilRealTime([&] { return answers == 1; }, 600);
        platform::RunLoop::pump(0.1);
        platform::RunLoop::cancel(ticker);
        std::printf("one 60 MiB answer: the main thread held at most %.1f ms at a time, answered with the text: %s\n",
                    longestGap * 1000, successes == 1 ? "yes" : "no");
        platform::Threads::joinAll(60);
    }
    close(keepAlive);
    wait(nullptr);
    return 0;
}
