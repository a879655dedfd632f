#pragma once

#include "core/bridge/VantoroCommand.h"

// The live camera picture behind the page, which keeps a transparent background.
class VantoroDisplay : public VantoroCommand {
public:
    void startAR(const Arguments& arguments, const Options& options);
    void stopAR(const Arguments& arguments, const Options& options);
};
