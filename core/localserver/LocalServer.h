#pragma once

#include "core/localserver/LocalRequestConnection.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct LocalServerSettings {
    std::filesystem::path documentRoot;     // the CacheRoot
    int port = 58888;                       // 0: any free port (tests)
    std::filesystem::path bundleResources;  // for the "_vantoro/" scripts; empty: the main bundle
};

// The embedded HTTP server the web view loads applications from. It listens on the loopback
// interface only (127.0.0.1, and ::1 where the machine has it) and answers on its own threads.
// start() and stop() come from the application's lifecycle on the main thread and may be
// repeated (the server is stopped while the application is in the background).
class LocalServer {
public:
    explicit LocalServer(LocalServerSettings settings);
    ~LocalServer();
    LocalServer(const LocalServer&) = delete;
    LocalServer& operator=(const LocalServer&) = delete;

    // Starts listening; false, with the log line "Error starting HTTP Server: ...", when it
    // cannot. Starting a running server does nothing.
    bool start();
    // Stops listening at once; requests already being answered finish on their own threads.
    void stop();

    bool isRunning() const { return !listeners_.empty(); }
    // The port listened on while running (the one chosen when 0 was asked), else the configured one.
    int port() const;

private:
    struct Listener;

    // Binds the loopback addresses; the reason when one cannot be bound.
    std::optional<std::string> bindAll();

    LocalServerSettings settings_;
    int boundPort_ = 0;
    std::vector<std::shared_ptr<Listener>> listeners_;
};
