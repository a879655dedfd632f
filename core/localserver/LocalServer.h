#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class LocalRequestConnection;

struct LocalServerSettings {
    std::filesystem::path documentRoot;     // the CacheRoot
    int port = 58888;                       // 0: any free port (tests)
    std::filesystem::path bundleResources;  // for the "_vantoro/" scripts; empty: the main bundle
};

// The embedded HTTP server the web view loads applications from. It listens on the loopback
// interface only (127.0.0.1, and ::1 where the machine has it) and answers each connection on
// a thread of its own (at most 256 a listener; idle ones close after 30 s): a web view keeps
// only a few connections to it, no request then waits behind another's, and a large file goes
// out in long sendfile calls. Measured against nginx in bench/localserver.
// start() and stop() come from the application's lifecycle on the main thread, return at once
// and may be repeated (the server is stopped while the application is in the background).
class LocalServer {
public:
    explicit LocalServer(LocalServerSettings settings);
    ~LocalServer();
    LocalServer(const LocalServer&) = delete;
    LocalServer& operator=(const LocalServer&) = delete;

    // Starts listening; false, with the log line "Error starting HTTP Server: ...", when it
    // cannot. Starting a running server does nothing.
    bool start();
    // Stops listening and closes every connection; the port is free when it returns.
    void stop();

    bool isRunning() const { return !listeners_.empty(); }
    // The port listened on while running (the one chosen when 0 was asked), else the configured one.
    int port() const;

private:
    class Listener;

    struct StartFailure {
        std::string error;  // what the system said
        std::string where;
    };
    // Listens on the loopback addresses; why and where when one cannot be taken.
    std::optional<StartFailure> listenAll();

    LocalServerSettings settings_;
    int boundPort_ = 0;
    std::shared_ptr<const LocalRequestConnection> connection_;
    std::vector<std::unique_ptr<Listener>> listeners_;
};
