#pragma once

#include "core/bridge/VantoroCommand.h"

// The page's way into the container's debug log.
class VantoroDebug : public VantoroCommand {
public:
    // Arguments: the message, then the level ("INFO" when not given).
    void log(const Arguments& arguments, const Options& options);
};
