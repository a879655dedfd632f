#pragma once

#include "EngineHarness.h"
#include "core/views/MasterViewFixture.h"

#include "core/app/VantoroDelegate.h"
#include "core/views/VantoroViewController.h"
#include "platform/runtime/WallClock.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Window.h"
#include "player/engine/PlayerScreen.h"
#include "player/screen/PlayingView.h"
#include "testkit/ApplicationScreen.h"
#include "testkit/LoopbackAudio.h"
#include "testkit/TempDocuments.h"
#include "testkit/TestBundle.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>

// The player screen as the container shows it: a phone window in portrait with the master view
// controller at its root, its main web view showing an application folder, the delegate whose
// engines the screen drives, the sound device on loopback and a log of the scripts the page is
// sent. The wall clock stands at kNow. The tear-down stops the delegate's engines, answers the
// alerts left open and forgets the screen of the process, so nothing one test started plays or
// fires into the next.
class PlayerScreenTest : public enginetest::ToneSuite {
protected:
    static constexpr double kNow = 500000000;  // seconds since the reference date

    // The application folder is appFolder under the Documents folder.
    explicit PlayerScreenTest(const std::filesystem::path& appFolder = "A/R")
        : appDirectory(documents.documents() / appFolder) {}

    void SetUp() override {
        platform::WallClock::setForTests(kNow);
        Player::resetDirectoriesForTests();
        testkit::showApplicationScreen(appDirectory, window, controller);
        log.watch(controller->getWebView(), "main");
    }

    void TearDown() override {
        for (const auto& engine : {delegate.myPlayer, delegate.nextPlayer}) {
            if (engine) enginetest::stopEngine(*engine);
        }
        for (const auto& alert : platform::ui::AlertView::visibleAlerts()) alert->dismissWithClickedButtonIndex(0);
        screen.reset();
        VantoroViewController::setPlayerScreenFactory(nullptr);
        PlayerScreen::setCurrentPlayingView(nullptr);
        PlayingView::resetForTests();
        platform::WallClock::releaseForTests();
        documents.finishWork();
    }

    // The first screen of a new process, with its views, asking the radio directory service at
    // the host ("address:port").
    static std::shared_ptr<PlayingView> makeScreen(const std::string& directoryHost,
                                                   PlayingView::Environment environment = {}) {
        PlayingView::resetForTests();
        testkit::TestBundle bundle(nlohmann::json{{"RadioServiceHost", directoryHost}});
        auto made = PlayingView::init(std::move(environment));
        made->createViews();
        return made;
    }

    testkit::TempDocuments documents;
    const std::filesystem::path appDirectory;
    testkit::LoopbackAudio sound;
    VantoroDelegate delegate;
    std::unique_ptr<platform::ui::Window> window;
    std::shared_ptr<VantoroViewController> controller;
    ScriptLog log;
    std::shared_ptr<PlayingView> screen;
};
