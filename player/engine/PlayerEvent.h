#pragma once

// What the engine (and the screen itself) tells the player screen through
// PlayerScreen::processEvent, with a track index.
enum PlayerEvent {
    PlayerEventTrackBuffered = 11,
    PlayerEventTrackDownloaded = 22,
    PlayerEventCoversChanged = 33,
    PlayerEventTrackInserted = 44,
    PlayerEventTrackPlaying = 55,
    PlayerEventRecordingEnded = 66,
    PlayerEventSelectionChanged = 77,
    PlayerEventMetadata = 88,
};
