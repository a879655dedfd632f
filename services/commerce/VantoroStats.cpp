#include "services/VantoroStats.h"

void VantoroStats::logEvent(const Arguments&, const Options&) {}
