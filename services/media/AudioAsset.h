#pragma once

#include <string>

// A sound the page queued for mixing into the recording that is running.
struct AudioAsset {
    std::string sound;    // relative to the application's web folder
    double offset = 0.0;  // seconds from the start of the recording
};
