#pragma once

#include "core/bridge/VTSNotification.h"
#include "core/bridge/VTSPurchase.h"

#include <string>
#include <vector>

// One reply of the push service.
struct VTSResponse {
    std::string name;
    std::string result;   // "ok" means success
    std::string message;  // the failure text
    std::string email;
    std::string user;
    std::vector<VTSNotification> notifications;
    std::vector<VTSPurchase> purchases;
};
