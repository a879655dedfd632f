#pragma once

#include "platform/io/Archive.h"

#include <chrono>
#include <string>

// One page event waiting for the statistics queue.
struct PageEvent {
    std::string page;  // the log line, holding "%@" where the public address goes
    std::string url;   // the queue address at logging time
    std::chrono::system_clock::time_point date;  // of logging

    void encodeWithCoder(platform::Archive& archive) const;
    static PageEvent initWithCoder(const platform::Archive& archive);
};
