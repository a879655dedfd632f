#pragma once

#include <string>
#include <vector>

// What the web view asks of the device command (found by its name, "VantoroDevice") before
// each navigation: whether remote pages are blocked, and which hosts stay allowed.
class RemoteBlockPolicy {
public:
    virtual ~RemoteBlockPolicy() = default;
    virtual bool shouldBlock() const = 0;
    // Hosts as they appear in an address ("example.com", "example.com:8080"), compared exactly.
    virtual std::vector<std::string> whiteList() const = 0;
};
