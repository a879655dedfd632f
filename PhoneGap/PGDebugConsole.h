#pragma once

#include "PhoneGap/PGPlugin.h"

// The page library's debug console. The browser's own console already shows what pages log,
// so what arrives here is read and dropped.
class PGDebugConsole : public PGPlugin {
public:
    // Arguments: the message; option "logLevel".
    void log(const Arguments& arguments, const Options& options);
};
