#pragma once

#include "core/views/AppPanel.h"
#include "core/views/CanvasHostView.h"
#include "platform/runtime/RunLoop.h"
#include "platform/ui/FrameView.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Widgets.h"
#include "platform/web/WebView.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct AppConfig;
struct Bookmark;
struct CompanionShell;
class PlayerScreenControls;
class PushNotificationCommand;
class VantoroPushViewController;
class VantoroWebView;
struct VTSNotification;

namespace platform::device {
struct BarcodeSymbol;
}

// The playing track as the page learns it. An empty guidIndex means the record has none.
struct PlayingTrack {
    std::string guidIndex;
    std::string artist;
    std::string title;
    std::string album;
    std::string imageurl;
};

// The one root view controller: it builds the screen (the main web view, the overlay web
// views and controls, the update blocker and the hidden push web view), decides the allowed
// orientations, reports rotations to the page, fires fieldless events into the hosted pages
// and publishes the playing track.
class VantoroViewController : public platform::ui::ViewController {
public:
    using Rect = platform::ui::Rect;

    // Creates the controller and records it as the master; the caller owns it.
    static std::shared_ptr<VantoroViewController> create();
    static std::shared_ptr<VantoroViewController> masterViewController();

    VantoroViewController();
    ~VantoroViewController() override;

    // Life cycle.
    void loadView() override;
    void viewDidLoad() override;
    void viewDidUnload() override;
    void viewDidAppear(bool animated) override;
    void didReceiveMemoryWarning() override;

    // Getters. The main web view may be asked for from any thread (the delegate's workers).
    std::shared_ptr<VantoroWebView> getWebView() const;
    std::shared_ptr<VantoroWebView> getPushView() const { return pushView; }
    std::shared_ptr<CanvasHostView> getVividCanvas() const { return vividCanvas; }
    std::shared_ptr<VantoroWebView> getActiveWebView() const;
    // Makes the player screen; the player subsystem registers it before the first view load.
    using PlayerScreenFactory = std::function<std::shared_ptr<PlayerScreenControls>()>;
    static void setPlayerScreenFactory(PlayerScreenFactory factory);
    // The player screen, made once by the first loadView when a factory is registered; null
    // without one (main thread).
    std::shared_ptr<PlayerScreenControls> getPlayerView() const { return playerView; }
    void setPlayerView(std::shared_ptr<PlayerScreenControls> screen) { playerView = std::move(screen); }

    // Script into the hosted pages. Both may be called from any thread: off the main thread
    // the evaluation is queued for it.
    void fireEvent(const std::string& eventName);
    void internalInjectJS(const std::string& script);

    void pushWebView();
    void popWebView();
    // Shows the player screen with a fade and tells the pages ("vantoro.player.show"); hides it
    // again ("vantoro.player.hide"), nothing when it is hidden already (main thread).
    void pushPlayerView();
    void popPlayerView();
    // Closes the companion browser's active tab; nothing outside that mode.
    void closeActiveTab();

    // The companion browser's shell (VantoroViewControllerShell.cpp, ...Grid.cpp, ...Tabs.cpp),
    // main thread; nothing while the controller has no shell (outside that mode).
    // The grid: the list rebuilt from the delegate's, or only drawn again.
    void refreshBookmarks();
    void redrawBookmarks();
    // The touches of the grid (inTabBar false, points in the grid's coordinates) and of the
    // tab bar (points in the bar's).
    void touchesBegan(platform::ui::Point point, bool inTabBar);
    void touchesEnded(platform::ui::Point point, bool inTabBar);
    void onBookmark(const platform::ui::View& icon);
    void onPushMessages(const platform::ui::View& bubble);
    // Pages: every web view's page load in this mode, and a tab's failed load.
    void pageLoaded(VantoroWebView& view);
    void pageFailed(platform::WebView& view);
    void showWeb(const std::string& address);
    void addNewEmptyTab();
    void updateButtons();
    void updateFavorite();
    void onBack();
    void onForward();
    void onRefresh();
    void onCancel();
    void onHome();
    // Tabs.
    void onTabs();
    void hideTabs();
    void refreshTabs();
    void onTab(const platform::ui::View& picture);
    void onDelTab(const platform::ui::View& deleteButton);
    void onGallery();
    void onTapzen();
    // Search and speech search (VantoroViewControllerSearch.cpp).
    void onOpenSearch();
    void onDoSearch();
    void onSpeech();
    void onDoneSpeech();
    void onCancelSpeech();
    // Favourites, title editing and deletion (VantoroViewControllerFavorites.cpp).
    void onAddFavorite();
    // A 104 x 104 PNG: the page's picture at (4, 4, 96, 96) over the icon shadow.
    static std::string getFavImage(const platform::ui::Image& snapshot);
    // The last two labels of the address's host; the whole host when it has no more, or is an
    // IP address.
    static std::string favoriteName(const std::string& address);
    void saveAllBookmarks();
    void startBookmarkDelete();
    void canDeleteApp(const platform::ui::View& deleteButton);
    void startLabelEdit(const platform::ui::View& title);
    void endLabelEdit();
    // The push settings page (VantoroViewControllerSettings.cpp).
    void onSettings();
    void hideSettings();
    void makeSettings();
    void onPushSwitch(const platform::ui::Switch& toggle);
    // The shell's views and state; null outside the companion mode (tests look at it).
    CompanionShell* companionShell() const { return shell.get(); }
    // Set at start and by every view unload: the next view load refreshes the grid.
    bool orvineIsRestarting = true;

    // The playing track (main thread).
    void updateTrackInfo(const PlayingTrack* track);
    void updateShoutcastInfo(const PlayingTrack& metadata);
    std::string getTrackInfo() const;

    // Shows the address in the main web view (main thread).
    void redirect(const std::string& address);

    // Replaces the canvas host by a new, hidden one (main thread).
    void resetVividCanvas();
    // The live camera picture behind the main web view, whose page keeps a transparent
    // background (main thread).
    void showCamera();
    void hideCamera();

    // Orientation.
    bool shouldAutorotate() override { return autoRotate; }
    int supportedInterfaceOrientations() override;
    bool shouldAutorotateToInterfaceOrientation(int orientation) override;
    void viewDidLayoutSubviews() override;
    void didRotateFromInterfaceOrientation(int fromOrientation) override;
    void setAutoRotate(bool rotate);
    void setRotateOrientation(const std::string& orientation);
    void checkForWrongOrientation();
    void placeManifestBlocker();

    // Overlays (main thread, except where said).
    void showRemote(const std::string& address, std::shared_ptr<AppConfig> config, const Rect& portrait,
                    const Rect& landscape, const std::string& imageName);
    void hideRemote();  // any thread
    void onRemoteClose();
    void showRich(const VTSNotification& note, std::shared_ptr<AppConfig> config, const Rect& portrait,
                  const Rect& landscape);
    void hideRich();  // any thread
    void onRichClose();
    void richLoaded();
    void hideRichSplash();
    // The splash picture's file for the current orientation; empty when there is none.
    std::string getRichSplash() const;
    void showAdFull(const std::string& path);
    void hideAdFull();
    void showUpdate();
    void hideUpdate();
    void startManifestCaching();
    void endManifestCaching();
    void scanBarcode();
    void imagePickerController(const platform::device::BarcodeSymbol& symbol);
    void imagePickerControllerDidCancel();
    void hideScanner();

    // The push message list of the companion browser (main thread). showPushViewer presents a
    // new list of the application's messages held by the command.
    void showPushViewer(std::shared_ptr<AppConfig> config, const std::shared_ptr<PushNotificationCommand>& note);
    bool isPushListShown() const;
    // The list of the bookmark's application with the push view's command; a loading list shows
    // only its loading row until the command has fetched the messages. False when no list could
    // be presented (no configuration or no push command).
    bool showPushList(std::shared_ptr<Bookmark> bookmark, bool loading);
    void reloadPushList();
    void dismissPushList();

    // The companion browser's application panel (main thread). makeApp builds it, hidden.
    void makeApp();
    // Runs runBmk in the panel; a bookmarked application without its package downloads it first.
    void onRunApp();
    // Opens runUrl, or the running bookmark's site, in a tab of the browser.
    void onRunSite();
    // Closes the panel; the close button also returns to the address the browser was opened from.
    void onCloseApp(bool fromCloseButton);
    // Opens the running application's bookmark page outside the container.
    void onFavoriteApp();
    BookmarkPtr runBmk() const { return panel.runBmk; }
    void setRunBmk(BookmarkPtr bookmark) { panel.runBmk = std::move(bookmark); }
    BookmarkPtr installBmk() const { return panel.installBmk; }
    void setInstallBmk(BookmarkPtr bookmark) { panel.installBmk = std::move(bookmark); }
    // An install runs: the grid opens no bookmark meanwhile.
    bool bInstalling() const;
    void setBInstalling(bool installing);
    std::shared_ptr<platform::ui::View> appView() const { return panel.appView; }

    // Properties.
    std::string runUrl() const;
    void setRunUrl(const std::string& url);
    std::string fixedOrientation = "any";  // "any", "portrait" or "landscape"
    bool bRichShowing = false;
    bool bPushShowing = false;
    // The configuration and command of the push message list last presented.
    std::shared_ptr<AppConfig> pushConfig;
    std::weak_ptr<PushNotificationCommand> pushNote;
    bool tabletLayout = false;  // the rich overlay's rectangles of a tablet

private:
    void injectLater(const std::string& script);
    void showCameraPicture();
    void hideCameraPicture();
    void publishTrack(const PlayingTrack& track);
    void placeForOrientation(platform::ui::View& view, const Rect& portrait, const Rect& landscape) const;
    std::shared_ptr<VantoroWebView> addOverlayWebView(bool hidden, bool flexible);
    void loadOverlay(VantoroWebView& overlay, const std::string& address, platform::RunLoop::TimerId& timeout);
    void closeOverlayPage(VantoroWebView& overlay, platform::RunLoop::TimerId& timeout);
    // Closes the overlay on the main thread, later, if it is shown then.
    void closeShownOverlayLater(std::shared_ptr<VantoroWebView> VantoroViewController::*overlay,
                                void (VantoroViewController::*close)());
    void cancelRichSplashTimers();
    template <typename T>
    std::shared_ptr<T> addHidden(std::shared_ptr<T> view);
    std::shared_ptr<VantoroPushViewController> shownPushList() const;
    // The shell's parts.
    void buildShell();
    void makeHomeGrid();
    void makeBookmarks();
    void makeAddressBar();
    void makeBottomBar();
    void makePageArea();
    void makeTabs();
    void makeSettingsAndPanel();
    std::shared_ptr<platform::ui::Button> shellButton(platform::ui::View& parent, const Rect& frame,
                                                      const std::string& image, void (VantoroViewController::*action)());
    void layoutPageArea();
    Rect pageAreaFrame();
    Rect tabBarFrame(bool open);
    void setCurrentTab(int index);
    void deleteTab(int index);
    void showHomeGrid();
    void showStopped();
    void endFieldEditing();
    void slideTab(const std::shared_ptr<VantoroWebView>& tab, double x, bool hideAfter);
    void swipe(double distance, bool inTabBar);
    double swipeDistance(platform::ui::Point from, platform::ui::Point to) const;
    void redrawSlot(std::size_t slot, const std::shared_ptr<struct Bookmark>& bookmark);
    void showTabPicture(std::size_t slot, int tab);
    void closeSearch();
    void makeSpeechPanel();
    void startRecognizer();
    void hideSpeechPanel();
    void recognizerDidFinishRecording();
    void recognizerDidFinish(const std::vector<std::string>& results, const std::string& suggestion,
                             const std::string& error);
    void addFavorite(const std::shared_ptr<struct Bookmark>& bookmark);
    void longPressAt(platform::ui::Point point);
    void moveGridForEdit(double y);
    std::shared_ptr<struct Bookmark> bookmarkInSlot(int slot) const;
    // Whether the bookmark is still in the shell's list (a refresh may have dropped it).
    bool isListed(const BookmarkPtr& bookmark) const;
    void addSettingsRow();
    void setPushOn(Bookmark& bookmark, bool on);
    void refusePushSwitch(const BookmarkPtr& bookmark, bool formerState);
    // The panel's parts (VantoroViewControllerPanel.cpp).
    void layoutAppPanel();
    void showPanel(bool shown);
    void startDownload(const BookmarkPtr& bookmark);
    void showAppPanel(const std::shared_ptr<AppConfig>& config, const std::string& address);

    // Written on the main thread only, under the mutex; read there without it.
    mutable std::mutex webViewMutex_;
    std::shared_ptr<VantoroWebView> webView;
    std::shared_ptr<VantoroWebView> pushView;
    std::shared_ptr<VantoroWebView> appWebView;  // companion-browser panel only
    AppPanel panel;
    std::shared_ptr<CanvasHostView> vividCanvas;
    std::shared_ptr<PlayerScreenControls> playerView;
    std::shared_ptr<VantoroWebView> adfullView;
    std::shared_ptr<VantoroWebView> richView;
    std::shared_ptr<VantoroWebView> remoteView;
    std::shared_ptr<platform::ui::Button> remoteClose;
    std::shared_ptr<platform::ui::Button> richClose;
    std::shared_ptr<platform::ui::ImageView> richSplash;
    std::shared_ptr<platform::ui::Label> richMessage;
    std::shared_ptr<platform::ui::ActivityIndicator> richSpinner;
    std::shared_ptr<platform::ui::View> appUpdateBlocker;
    std::shared_ptr<platform::ui::Label> appUpdateMessage;
    std::shared_ptr<platform::ui::ImageView> appUpdateSpinner;

    Rect rectRemoteClosePort, rectRemoteCloseLand;
    Rect rectRichClosePort, rectRichCloseLand;
    Rect rectRichMessagePort, rectRichMessageLand;
    Rect rectRichSplashPort, rectRichSplashLand;
    Rect rectRichSpinnerPort, rectRichSpinnerLand;
    double richStart = 0;
    std::string lastRich;
    std::string richFile;  // the rich page that showRich wrote, deleted on close
    platform::RunLoop::TimerId remoteTimeout = 0;
    platform::RunLoop::TimerId richTimeout = 0;
    platform::RunLoop::TimerId adTimeout = 0;
    // The splash timers of the opening on screen; a close or a new opening cancels them.
    std::vector<platform::RunLoop::TimerId> richSplashTimers;

    int lastOrientation = platform::ui::InterfaceOrientationPortrait;
    bool autoRotate = true;
    int supportedOrientations = 30;
    bool bAReality = false;
    std::shared_ptr<platform::ui::FrameView> cameraView;
    std::uint64_t cameraListener = 0;  // 0 while the camera is not shown
    bool bHomeShown = true;
    std::vector<std::string> arUpdSpinner;

    mutable std::mutex runUrlMutex_;
    std::string runUrl_;

    // The playing track; the player's threads publish it, pages read it as they load.
    mutable std::mutex trackMutex_;
    std::string lastTrackInfo_;
    std::string lastTrackGuid_;

    // The companion browser's shell; null in the container mode.
    std::unique_ptr<CompanionShell> shell;

    // What a view unload keeps for the rebuilt tree (main thread).
    struct UnloadedState {
        std::string webViewRequest;
        bool playerViewWasHidden = true;
        bool remoteViewWasHidden = true;
        bool richViewWasHidden = true;
        bool adfullViewWasHidden = true;
    } unloaded_;
};
