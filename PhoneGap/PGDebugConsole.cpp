/*
 * Accepts the page's log calls and drops them, reading neither argument.
 */
#include "PhoneGap/PGDebugConsole.h"

void PGDebugConsole::log(const Arguments& arguments, const Options& options) {
    (void)arguments;
    (void)options;
}
