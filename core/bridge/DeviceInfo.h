#pragma once

#include <nlohmann/json_fwd.hpp>

#include <string>

// What the web view and the plugins ask of the device command (found by its name,
// VantoroWebView::kDeviceCommand): the properties every page receives and the network state.
// Main thread.
class DeviceInfo {
public:
    virtual ~DeviceInfo() = default;
    // Starts a new connection test; until it ends the connection reads "unknown". No event.
    virtual void fireGetConnection() = 0;
    virtual std::string getConnection() const = 0;
    // A fresh copy of the device properties (the page's VantoroInit).
    virtual nlohmann::json deviceProperties() const = 0;
};
