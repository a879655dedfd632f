#include "services/ServiceCommands.h"

#include "core/bridge/CommandRegistry.h"
#include "services/VantoroAudio.h"

void registerServiceCommands() {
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
}
