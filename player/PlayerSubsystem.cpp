/*
 * Wires the streaming player into the app at start-up. The master view controller gets a factory
 * for the player screen, and VantoroPlayer is registered with the command registry under the name
 * VantoroPlayer, with a table that maps each command name a page sends to a member function. The
 * screen is made later, when the master view asks for it. Adding a command means writing the
 * member and adding its entry to this table.
 */
#include "player/PlayerSubsystem.h"

#include "core/bridge/CommandRegistry.h"
#include "core/views/VantoroViewController.h"
#include "player/VantoroPlayer.h"
#include "player/screen/PlayingView.h"

// The master view makes the player screen with its view tree; pages reach it through the
// player command.
void registerPlayerSubsystem() {
    // The factory runs only when the master view asks for a screen, and it returns whatever
    // PlayingView::init gives.
    VantoroViewController::setPlayerScreenFactory([] { return PlayingView::init(); });
    // The keys are the names pages use. play and pause are separate entries, although pause only
    // forwards to play. The sound entries work on short sounds the screen loads, and the audio
    // entries work on the single audio track and its time reports.
    CommandRegistry::registerClass<VantoroPlayer>("VantoroPlayer",
                                                  {
                                                      {"show", &VantoroPlayer::show},
                                                      {"hide", &VantoroPlayer::hide},
                                                      {"startStation", &VantoroPlayer::startStation},
                                                      {"startShoutcast", &VantoroPlayer::startShoutcast},
                                                      {"playPodcast", &VantoroPlayer::playPodcast},
                                                      {"play", &VantoroPlayer::play},
                                                      {"pause", &VantoroPlayer::pause},
                                                      {"stop", &VantoroPlayer::stop},
                                                      {"volume", &VantoroPlayer::volume},
                                                      {"rewind", &VantoroPlayer::rewind},
                                                      {"ffwd", &VantoroPlayer::ffwd},
                                                      {"setColors", &VantoroPlayer::setColors},
                                                      {"setPosition", &VantoroPlayer::setPosition},
                                                      {"loadSound", &VantoroPlayer::loadSound},
                                                      {"playSound", &VantoroPlayer::playSound},
                                                      {"unloadSound", &VantoroPlayer::unloadSound},
                                                      {"unloadAllSounds", &VantoroPlayer::unloadAllSounds},
                                                      {"startAudio", &VantoroPlayer::startAudio},
                                                      {"stopAudio", &VantoroPlayer::stopAudio},
                                                      {"toggleAudio", &VantoroPlayer::toggleAudio},
                                                      {"pauseAudio", &VantoroPlayer::pauseAudio},
                                                      {"resumeAudio", &VantoroPlayer::resumeAudio},
                                                      {"setAudioVolume", &VantoroPlayer::setAudioVolume},
                                                      {"setAudioCurrentTime", &VantoroPlayer::setAudioCurrentTime},
                                                      {"startUpdatingAudioTime", &VantoroPlayer::startUpdatingAudioTime},
                                                      {"stopUpdatingAudioTime", &VantoroPlayer::stopUpdatingAudioTime},
                                                  });
}
