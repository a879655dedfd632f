#include "services/ServiceCommands.h"

#include "core/bridge/CommandRegistry.h"
#include "services/VantoroAccelerometer.h"
#include "services/VantoroCalendar.h"
#include "services/VantoroDisplay.h"
#include "services/VantoroLocation.h"

void registerServiceCommands() {
    CommandRegistry::registerClass<VantoroLocation>("VantoroLocation",
                                                    {
                                                        {"startLocation", &VantoroLocation::startLocation},
                                                        {"stopLocation", &VantoroLocation::stopLocation},
                                                        {"startHeading", &VantoroLocation::startHeading},
                                                        {"stopHeading", &VantoroLocation::stopHeading},
                                                    });
    CommandRegistry::registerClass<VantoroAccelerometer>(
        "VantoroAccelerometer", {{"start", &VantoroAccelerometer::start}, {"stop", &VantoroAccelerometer::stop}});
    CommandRegistry::registerClass<VantoroDisplay>("VantoroDisplay",
                                                   {{"startAR", &VantoroDisplay::startAR}, {"stopAR", &VantoroDisplay::stopAR}});
    CommandRegistry::registerClass<VantoroCalendar>("VantoroCalendar", {{"addEvent", &VantoroCalendar::addEvent}});
}
