#pragma once

#include "player/engine/PlayerEvent.h"

#include <memory>
#include <string>

struct CachedAd;
class BusyView;

// What the stream engine calls on the player screen. processEvent runs on the engine thread
// that sees the event and isHiding on the caching thread, so the screen answers both from any
// thread; the engine performs every other call on the main thread.
class PlayerScreen {
public:
    virtual ~PlayerScreen() = default;

    // The screen the engines report to; none until one registers, and none once it is gone.
    static std::shared_ptr<PlayerScreen> currentPlayingView();
    static void setCurrentPlayingView(std::shared_ptr<PlayerScreen> screen);

    virtual void processEvent(PlayerEvent event, int index) = 0;
    virtual bool isHiding() = 0;

    virtual void onBuffered() = 0;
    virtual void onStarving() = 0;
    virtual void onCantConnect() = 0;
    virtual void onUnsupported() = 0;
    virtual void onFail(const std::string& message) = 0;
    virtual void onSkipDone() = 0;
    virtual void stationComplete() = 0;
    virtual void shoutcastComplete() = 0;

    virtual void showBusy(bool show, std::shared_ptr<CachedAd> ad) = 0;
    virtual std::shared_ptr<BusyView> busyView() = 0;
    virtual void interDone(std::shared_ptr<CachedAd> ad) = 0;
};
