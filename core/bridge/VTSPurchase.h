#pragma once

#include <string>

// One item the push service's purchase list names.
struct VTSPurchase {
    std::string app;
    std::string rel;
    std::string url;
    bool authorized = false;
    bool installed = false;  // never set from a reply
};
