#pragma once

#include "core/bridge/VantoroCommand.h"

// The second statistics command. Its one operation has nothing to record: page events go
// through the analytics command.
class VantoroStats : public VantoroCommand {
public:
    void logEvent(const Arguments& arguments, const Options& options);
};
