/*
 * Shows and hides the master view controller's camera picture; without a master controller both
 * commands do nothing.
 */
#include "services/device/VantoroDisplay.h"

#include "core/views/VantoroViewController.h"

void VantoroDisplay::startAR(const Arguments&, const Options&) {
    if (const auto master = VantoroViewController::masterViewController()) master->showCamera();
}

void VantoroDisplay::stopAR(const Arguments&, const Options&) {
    if (const auto master = VantoroViewController::masterViewController()) master->hideCamera();
}
