// Serves a folder with the container's local server until SIGINT or SIGTERM, for load tests:
//   bench_localserver_serve <folder> <port>
#include "core/localserver/LocalServer.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <folder> <port>\n", argv[0]);
        return 2;
    }
    // Blocked before the server's threads exist, so only sigwait below receives them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    LocalServer server(LocalServerSettings{argv[1], std::atoi(argv[2]), {}});
    if (!server.start()) {
        std::fprintf(stderr, "cannot start the server on port %s\n", argv[2]);
        return 1;
    }
    std::printf("serving %s on port %d\n", argv[1], server.port());
    std::fflush(stdout);

    int received = 0;
    sigwait(&stopSignals, &received);
    server.stop();
    return 0;
}
