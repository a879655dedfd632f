/*
 * Accepts the statistics command's logEvent and ignores every argument.
 */
#include "services/commerce/VantoroStats.h"

void VantoroStats::logEvent(const Arguments&, const Options&) {}
