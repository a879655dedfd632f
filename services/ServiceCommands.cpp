#include "services/ServiceCommands.h"

#include "core/bridge/CommandRegistry.h"
#include "services/VantoroAccelerometer.h"
#include "services/VantoroAudio.h"
#include "services/VantoroCalendar.h"
#include "services/VantoroContacts.h"
#include "services/VantoroDisplay.h"
#include "services/VantoroLocation.h"
#include "services/VantoroSpeech.h"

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
    CommandRegistry::registerClass<VantoroAudio>("VantoroAudio",
                                                 {
                                                     {"startPlaying", &VantoroAudio::startPlaying},
                                                     {"pausePlaying", &VantoroAudio::pausePlaying},
                                                     {"continuePlaying", &VantoroAudio::continuePlaying},
                                                     {"stopPlaying", &VantoroAudio::stopPlaying},
                                                     {"startRecording", &VantoroAudio::startRecording},
                                                     {"pauseRecording", &VantoroAudio::pauseRecording},
                                                     {"continueRecording", &VantoroAudio::continueRecording},
                                                     {"stopRecording", &VantoroAudio::stopRecording},
                                                     {"addSound", &VantoroAudio::addSound},
                                                     {"deleteRecording", &VantoroAudio::deleteRecording},
                                                     {"clearRecordings", &VantoroAudio::clearRecordings},
                                                 });
    CommandRegistry::registerClass<VantoroContacts>("VantoroContacts",
                                                    {
                                                        {"getContacts", &VantoroContacts::getContacts},
                                                        {"addContact", &VantoroContacts::addContact},
                                                        {"editContact", &VantoroContacts::editContact},
                                                        {"chooseContact", &VantoroContacts::chooseContact},
                                                        {"removeContact", &VantoroContacts::removeContact},
                                                    });
    CommandRegistry::registerClass<VantoroSpeech>("VantoroSpeech",
                                                  {
                                                      {"recognize", &VantoroSpeech::recognize},
                                                      {"stopRecording", &VantoroSpeech::stopRecording},
                                                      {"vocalize", &VantoroSpeech::vocalize},
                                                      {"cancel", &VantoroSpeech::cancel},
                                                  });
}
