#include "canvas/Audio/OpenALManager.h"

#include "platform/audio/Device.h"

OpenALManager& OpenALManager::instance() {
    static OpenALManager* const manager = new OpenALManager;  // lives as long as the process
    return *manager;
}

// Without an output device the layer plays to a silent one and says so once.
OpenALManager::OpenALManager() { audio::Device::shared(); }
