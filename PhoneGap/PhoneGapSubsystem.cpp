#include "PhoneGap/PhoneGapSubsystem.h"

#include "PhoneGap/PGAccelerometer.h"
#include "PhoneGap/PGDebugConsole.h"
#include "PhoneGap/PGFileTransfer.h"
#include "PhoneGap/PGLocation.h"
#include "PhoneGap/PGNotification.h"
#include "PhoneGap/PGSplashScreen.h"
#include "PhoneGap/PhoneGapModule.h"
#include "core/bridge/CommandRegistry.h"
#include "core/bridge/ModuleRegistry.h"

// Plugins are reached only under their service names, where the module stores them.
void registerPhoneGap() {
    ModuleRegistry::registerClass<PhoneGapModule>(PhoneGapModule::kClassName);
    CommandRegistry::registerMethods<PGAccelerometer>({{"start", &PGAccelerometer::start},
                                                       {"stop", &PGAccelerometer::stop}});
    CommandRegistry::registerMethods<PGDebugConsole>({{"log", &PGDebugConsole::log}});
    CommandRegistry::registerMethods<PGFileTransfer>({{"upload", &PGFileTransfer::upload}});
    CommandRegistry::registerMethods<PGLocation>({{"startLocation", &PGLocation::startLocation},
                                                  {"stopLocation", &PGLocation::stopLocation},
                                                  {"startHeading", &PGLocation::startHeading},
                                                  {"stopHeading", &PGLocation::stopHeading}});
    CommandRegistry::registerMethods<PGNotification>({{"alert", &PGNotification::alert},
                                                      {"prompt", &PGNotification::prompt},
                                                      {"vibrate", &PGNotification::vibrate}});
    CommandRegistry::registerMethods<PGSplashScreen>({{"show", &PGSplashScreen::show},
                                                      {"__show", &PGSplashScreen::show},
                                                      {"hide", &PGSplashScreen::hide}});
}
