#pragma once

#include <string>

// What start-up asks of the analytics command (found by its name, "VantoroAnalytics"): the
// device id that the statistics queues know this device by.
class AnalyticsIdentity {
public:
    virtual ~AnalyticsIdentity() = default;
    virtual std::string strDeviceID() = 0;
};
