#pragma once

#include "core/bridge/ContainerHost.h"
#include "core/companion/BookmarkConfig.h"
#include "core/companion/CompanionHost.h"
#include "core/companion/CompanionScreens.h"
#include "core/config/AppConfig.h"
#include "platform/runtime/AudioSession.h"
#include "platform/ui/AlertView.h"

#include <nlohmann/json_fwd.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct LaunchOptions;
class LocalServer;
class Player;
class PlayerScreenControls;
class VantoroSplashController;
class VantoroViewController;
class VantoroWebView;

namespace platform::ui {
class Window;
}

// The speech vendor's account, read from the container's settings for the speech library.
struct SpeechAccount {
    std::string appId;
    std::string host;
    int port = 443;
    std::string appKey;  // a secret: never logged
};

// The application delegate: the process's central singleton. It knows which application runs
// with which configuration, keeps the package cache, and drives start-up and updates.
// Start-up lives in VantoroDelegate.cpp, the package cache and installs in VantoroDelegateInstall.cpp.
class VantoroDelegate : public platform::ui::AlertViewDelegate, public ContainerHost, public CompanionHost {
public:
    VantoroDelegate();
    virtual ~VantoroDelegate();
    VantoroDelegate(const VantoroDelegate&) = delete;
    VantoroDelegate& operator=(const VantoroDelegate&) = delete;

    // Class operations.
    static VantoroDelegate* sharedDelegate();
    static std::string baseDirectory();       // the Documents folder
    static std::string appDirectory();        // CacheRoot: Documents + "/VantoroCache"
    // The information dictionary's "ServicesRoot" unless a test link named another.
    static std::string globalServicesRoot();
    static void setGlobalServicesRoot(const std::string& root);
    static bool isIPad();
    // Whether this build is the container product itself (its bundle identifier).
    static bool isContainerProduct();

    // Start-up (main thread).
    virtual bool applicationDidFinishLaunchingWithOptions(const LaunchOptions& options);
    virtual void applicationDidFinishLaunching();
    void onLaunch();
    void onStartup();
    // The developer login screen of the container product; nothing here.
    virtual void handleLogin(bool haveConfig);

    // Splash screen (VantoroDelegateSplash.cpp). The image's path, empty when there is none.
    std::string updateSplash() const;
    // Hides the splash screen 15 s from now, unless it is gone sooner.
    void hideSplashTimer();
    // Any thread; the swap to the master view happens once, on the main thread.
    void hideSplashScreen();

    // Thread entries. Runs of the update worker never overlap: a second one waits for the first.
    void updateWorker();
    void userWorker();
    // Starts the update worker on a new thread.
    void startUpdateWorker();

    // Configuration.
    std::shared_ptr<AppConfig> parseAppConfig(const std::string& path);

    // Package cache, install and update.
    bool updateAvailable(const AppConfig& config);
    bool downloadBundle(const AppConfig& config);
    bool downloadUpdate(const AppConfig& config);
    bool installUpdate(const AppConfig& config) override;
    bool installJavascript(const AppConfig& config);
    bool extractInitialApp();
    bool updateInitialApp();
    bool downloadInitialApp(const std::string& app, const std::string& rel, const std::string& pkg);
    bool installPayments();
    void notifyUserAndInstall(std::shared_ptr<AppConfig> config);
    void promptUserForInstall(std::shared_ptr<AppConfig> config);
    void notifyAppForInstall(std::shared_ptr<AppConfig> config);
    // The update worker's two decisions by update type: what a freshly downloaded update does
    // now, and whether a pending one is installed before the application runs (true: it is,
    // and the install runs the application afterwards).
    void actOnDownloadedUpdate(std::shared_ptr<AppConfig> config);
    bool installPendingUpdate(std::shared_ptr<AppConfig> config);
    // Puts back what an install stopped half-way (the process killed) left in its staging folder.
    void recoverInterruptedInstall(const AppConfig& config);
    // Clears the page and, after a pause on the run loop's clock, starts the install worker.
    void startInstallation();
    // Thread entry: installs the pending update, then runs the application again.
    void installWorker();
    // The answer to the install question.
    void didDismissWithButtonIndex(platform::ui::AlertView& alert, int index) override;

    // Lifecycle (VantoroDelegateLifecycle.cpp, main thread): the page hears pause, suspend,
    // resume and continue; the local server is down while in the background.
    void applicationWillResignActive();
    void applicationDidBecomeActive();
    void applicationDidEnterBackground();
    void applicationWillEnterForeground();
    void applicationWillTerminate();
    void applicationDidReceiveMemoryWarning();
    // Runs from a 0 s timer after the return, so an address that opened the container has set
    // urlQuery by then.
    void fireResume();
    // The local server on the port the pages use.
    std::unique_ptr<LocalServer> makeLocalServer();

    // Opening addresses (VantoroDelegateOpenURL.cpp, main thread). False only for an address
    // without a scheme; anything else is taken, even when it means nothing here.
    bool applicationHandleOpenURL(const std::string& url);
    bool applicationOpenURL(const std::string& url, const std::string& sourceApplication);
    // The value of the key after "&", "?" or "//" (key without regard to case), up to the next
    // "&", urldecoded; empty when missing.
    static std::string getKey(const std::string& key, const std::string& url);
    // Escape the 25 characters that break an address, and back ("%25" last on the way back).
    static std::string urlencode(std::string_view text);
    static std::string urldecode(std::string_view text);

    // Push (VantoroDelegatePush.cpp). Registration answers on the main thread.
    // Thread entry, started by the update worker after a pause: registers for remote
    // notifications when the configuration has push and the notification command a push user.
    void setupPushWorker(std::shared_ptr<AppConfig> config);
    // Any thread.
    void enablePushNotifications();
    void applicationDidRegisterForRemoteNotificationsWithDeviceToken(const std::vector<std::uint8_t>& token);
    void applicationDidFailToRegisterForRemoteNotificationsWithError(const std::string& error);
    // A push message that reached the running container (main thread).
    void applicationDidReceiveRemoteNotification(const nlohmann::json& payload);
    void showPushBanner(const nlohmann::json& payload);
    // Whether the outcome of the next registration reaches the page by event. Process-wide.
    static inline std::atomic<bool> bShouldFireJSEventWithUpdateToken{true};

    // Companion-browser mode (VantoroDelegateCompanion.cpp, VantoroDelegateBookmarks.cpp).
    // The mode's start-up worker: the configuration, the payments application, the bookmarks,
    // the update worker.
    void orvineWorker();
    // Worker threads: prepare one bookmark's folders and icon, or read the Documents folder's
    // "bookmarks.xml" into the list and prepare each bookmark (false, nothing prepared, when it
    // could not be read).
    void processBookmark(Bookmark& bookmark);
    bool parseBookmarks(BookmarkConfig& config);
    // The master list as it is now (any thread); the list itself changes on the main thread only.
    std::vector<BookmarkPtr> bookmarks() const override;

    // Companion services (VantoroDelegateOrvine.cpp, VantoroDelegateOrvinePush.cpp), worker
    // threads. Reads the browser's configuration feed and offers the browser's update.
    void configWorker();
    // Icons and push users of the bookmarked applications; waits for the device token first
    // when push is set up.
    void bookmarkWorker(bool awaitToken);
    // Runs the application that the launch address or a push message named (copies of urlApp
    // and urlRel), installing its bookmark first when it is not installed.
    void runOrvineApplication(const std::string& app, const std::string& rel);
    // Fetches an application's "appconfig.xml"; what it parsed once a valid one is stored and
    // current, else null.
    std::shared_ptr<AppConfig> downloadAppConfig(const std::string& app, const std::string& rel,
                                                 const std::string& pkg);
    // Bookmarked applications (VantoroDelegateAppInstall.cpp). CompanionHost: a failed start of
    // the download ends the install as a failed download does.
    void startAppDownload(BookmarkPtr bookmark) override;
    void installWaitingApps() override;
    std::string returnAddress() const override;
    // Makes the bookmark's configuration its pending update and starts the download of its
    // package on a thread; false when the configuration cannot be made pending (main thread).
    bool downloadCachedApp(BookmarkPtr bookmark);
    // Thread entry: the package with its progress, the settings files, the install; then
    // statusInstall on the main thread. A failure leaves no pending file behind.
    void downloadBundleWithProgress(BookmarkPtr bookmark, std::shared_ptr<AppConfig> config);
    // The download's progress as a fraction, and its end (main thread). Success runs the
    // application in the panel; failure keeps the bookmark as it was and says so.
    void updateInstall(BookmarkPtr bookmark, double fraction);
    void statusInstall(BookmarkPtr bookmark, bool success);
    // Thread entry: installs every bookmark that waits for its install.
    void installApps();
    // Removes a bookmark with its folders and its push user, and saves the list (main thread).
    void deleteApp(BookmarkPtr bookmark) override;
    // Thread entry: deletes the push user of the application through the push web view.
    void removePush(const std::string& app);
    // Archives the master list to "bookmarks.dat" (main thread); false, logged, when it cannot.
    bool saveBookmarks();
    // The browser's update and push alerts, and the home grid and panel they act on.
    std::shared_ptr<CompanionScreens> companionScreens;  // main thread; null until the screens exist
    // The device token as hexadecimal text; empty until registration gave one (any thread).
    std::string deviceToken() const override;
    // The addresses the configuration feed may replace (any thread).
    struct OrvineAddresses {
        std::string galleryURL;
        std::string updateURL;
        std::string tapzenURL;
        std::string importURL;
    };
    OrvineAddresses orvineAddresses() const;
    // CompanionHost
    std::string galleryURL() const override { return orvineAddresses().galleryURL; }
    std::string tapzenURL() const override { return orvineAddresses().tapzenURL; }
    void setCompanionScreens(std::shared_ptr<CompanionScreens> screens) override { companionScreens = std::move(screens); }
    void addBookmark(BookmarkPtr bookmark) override;
    std::string searchHost() const override;
    std::string urlencoded(std::string_view text) const override { return urlencode(text); }

    // Speech: reads the vendor's account from the settings, once per process.
    void initSpeech();
    // What initSpeech read, for the speech library; nothing before it ran.
    static std::optional<SpeechAccount> speechAccount();

    // Audio (VantoroDelegateAudio.cpp). Sets up the audio session once per process, for the
    // player before it plays.
    void initAudio();
    // A phone call pauses what the player screen plays and resumes it afterwards.
    void phonecallListener(platform::AudioSession::Interruption state);
    // The player played when a phone call interrupted it (process-wide).
    static inline std::atomic<bool> shouldRestart{false};

    // The master view controller's player screen; null while there is none.
    std::shared_ptr<PlayerScreenControls> playerScreen() const;

    // ContainerHost
    bool isCompanionMode() const override { return isWebContainer; }
    bool isStartingUp() const override { return bStartup && !isTestContainer; }
    // The test and tablet flags, the pending update and the playing track.
    void contributePageInit(PageInitScript::State& state, const AppConfig* config) override;
    // Companion mode: a site's page gets the page library, which no package brought it.
    void pageLoaded(VantoroWebView& view) override;
    bool answersBridgeFrom(const std::string& documentAddress) const override;

    // AppIdentity. Written on the main thread before the workers that read it start.
    std::string appName;
    std::string relName;
    std::string pkgName;
    std::string lastApp;
    std::string lastRel;
    std::string lastPkg;

    const std::string payApp = "tapzen.app";
    const std::string payRel = "3.4.0";

    // Opening state (main thread).
    std::string invokedURL;
    std::string urlQuery;
    std::string urlPromoApp;
    std::string urlPromoCode;
    std::string urlFBQuery;
    std::string userKey;

    // Flags; atomic because the workers read what the main thread sets.
    std::atomic<bool> isTestLocal{false};
    std::atomic<bool> isTestContainer{false};
    std::atomic<bool> isWebContainer{false};
    std::atomic<bool> isTestTolbin{false};
    std::atomic<bool> isProtocolHandler{false};
    std::atomic<bool> isOrvineInstall{false};
    std::atomic<bool> isPushStart{false};
    std::atomic<bool> isTablet{false};
    std::atomic<bool> isPromoStart{false};
    std::atomic<bool> bWasBackground{false};
    std::atomic<bool> bShowAds{false};
    std::atomic<bool> bForceGoogle{false};
    std::atomic<bool> bFirstTime{false};
    std::atomic<bool> bAutoPush{false};
    std::atomic<bool> bHiddenPush{false};
    std::atomic<bool> bPaused{false};
    std::atomic<bool> bOrvineUpdate{false};
    std::atomic<bool> bInBackground{false};
    std::atomic<bool> bStartup{false};

    std::int64_t bookSequence = 0;
    // The browser's own version, from the settings.
    std::int64_t versionNumber = 0;

    // The launch address's keys (APP, REL, ID, CMD, URL, PAY, RTN, importkey); written on the
    // main thread, copied by workers under urlMutex_.
    std::string urlApp;
    std::string urlRel;
    std::string urlId;
    std::string urlCmd;
    std::string urlUrl;
    std::string urlPay;
    std::string urlRtn;
    std::string urlKey;

    // Sent by the player screen.
    std::string whiteLabel = "WL=VANTORO";
    // The stream engine playing now, and the one a start is preparing to take over (main thread).
    std::shared_ptr<Player> myPlayer;
    std::shared_ptr<Player> nextPlayer;

    // Push. The token is written on the main thread under tokenMutex_.
    std::string strDeviceToken;
    std::string lastPushID;

    std::shared_ptr<AppConfig> config() const override;
    void setConfig(std::shared_ptr<AppConfig> config);
    std::shared_ptr<AppConfig> payconfig() const override;

    // The main web view, as the master view controller holds it now (any thread); null before
    // start-up made the controller and while its view is unloaded.
    std::shared_ptr<VantoroWebView> webView() const;

    // Objects owned (main thread). The controller is set once, at start-up, before any worker
    // starts, and stays for the life of the delegate.
    std::unique_ptr<platform::ui::Window> window;
    std::shared_ptr<VantoroViewController> viewController;
    std::shared_ptr<VantoroWebView> pushView;
    std::unique_ptr<LocalServer> httpServer;
    // Serialises the splash screen's hiding; guards splashController.
    std::mutex splashLock;
    // While the splash screen shows.
    std::shared_ptr<VantoroSplashController> splashController;

protected:
    mutable std::mutex configMutex_;
    std::shared_ptr<AppConfig> config_;
    std::shared_ptr<AppConfig> payconfig_;

private:
    void sendLifecycleScript(const std::string& script);

    // The master view: behind the splash screen while it shows, else at the window's root.
    void showMasterView();
    void cancelSplashTimers();
    // A task of this delegate that does nothing once the delegate has gone: at the end of a run
    // it may go with tasks, timers and callbacks of its own still pending.
    std::function<void()> whileAlive(std::function<void()> task) const;
    void postWhileAlive(std::function<void()> task);
    void afterWhileAlive(double seconds, std::function<void()> task);

    // Parts of opening an address.
    void takeTestLink(const std::string& url);
    void takeSocialNetworkReturn(const std::string& url, const std::string& scheme);

    // Starts the push worker after the update worker's pause, when the configuration has push.
    void schedulePushWorker();
    // After the same pause, fetches the OAuth services key for the OAuth command when the
    // configuration has OAuth settings (VantoroDelegateOAuth.cpp).
    void scheduleOAuthKeyFetch();
    void fetchOAuthKey(std::shared_ptr<AppConfig> config);
    // The web view whose notification command handles push: the main one, or the companion
    // browser's push view.
    std::shared_ptr<VantoroWebView> pushCommandView() const;

    // Start-up steps.
    void takeLaunchingPush(const nlohmann::json& payload);
    void installShippedApplication();
    // On a worker thread: the download must not hold the window up.
    void openTestLinkApplication();
    // Companion start-up steps (worker thread): the list from "bookmarks.dat", or on the first
    // start from the shipped "bookmarks.xml", whose copy in Documents marks a first start that has
    // not finished: a start that finds it reads it again and merges what the archive holds.
    // The list loaded, and whether it is whole: not when the shipped list could not be read.
    struct LoadedBookmarks {
        BookmarkConfig list;
        bool whole = true;
    };
    LoadedBookmarks loadBookmarks();
    // Nothing when no shipped list could be read.
    std::optional<BookmarkConfig> readShippedBookmarks();
    void prepareBookmarks(BookmarkConfig& config);
    // Makes the loaded list the master list, with what the user added meanwhile, and saves it
    // when it is whole (main thread).
    void takeLoadedBookmarks(LoadedBookmarks loaded);
    // Saves the master list; once it is saved the first start has finished and its copy of the
    // shipped list goes.
    void saveLoadedBookmarks();
    // Companion steps: the push message that launched the browser, an "orvine:" address, the
    // start-up worker's last steps, the push set-up and the push alert.
    // An "orvine:" address in companion mode; any other address is left alone.
    void takeOrvineAddress(const std::string& url);
    // What a launch address asks, copied from the url* fields.
    struct LaunchCommand {
        std::string command;  // upper case
        std::string app;
        std::string rel;
        std::string site;
    };
    LaunchCommand currentLaunchCommand() const;
    void runLaunchCommand();
    void runLaunch(const LaunchCommand& launch);
    void setupCompanionPush(std::shared_ptr<AppConfig> config);
    bool waitForDeviceToken(double seconds) const;
    void showPushAlert(const nlohmann::json& payload);
    void answerPushAlert(int index);
    void viewPushMessage();
    void showPushedApplication(CompanionScreens& screens, const BookmarkPtr& bookmark, bool skipList);
    void showOrvineError() const;
    void answerOrvineUpdate(int index);
    // Makes a configuration with the site fields an installed application bookmark; null without them.
    BookmarkPtr addApplicationBookmark(std::shared_ptr<AppConfig> config);
    // The panel runs a site or an application (main thread); runBookmark asks it from any thread.
    static void startBookmark(CompanionScreens& screens, const BookmarkPtr& bookmark);
    void runBookmark(const BookmarkPtr& bookmark);
    void toScreens(std::function<void(CompanionScreens&)> request);
    // Update worker steps.
    void updatePayments();
    void loadRunningConfig();
    void logFirstStart();
    void runInstalledApp();
    void offerDownloadedUpdate();
    // Hands the configuration to the worker and to the web view.
    void useConfig(std::shared_ptr<AppConfig> config);
    std::shared_ptr<AppConfig> parseValidConfig(const std::string& path);
    // The downloaded, not yet installed configuration of that application and release.
    std::shared_ptr<AppConfig> downloadedConfig(const AppConfig& current);
    void sendQueueMessage(const std::string& address);
    // From the advertising command of the view; empty without one. Main thread.
    static std::string newPromoCode(const std::shared_ptr<VantoroWebView>& view);

    // Alerts answered to this delegate, told apart by tag.
    static constexpr int kOrvineUpdateTag = 41;
    static constexpr int kPushAlertTag = 42;

    std::mutex updateWorkerMutex_;
    // Guards _bookconfig.
    mutable std::mutex bookconfigMutex_;
    BookmarkConfig _bookconfig;
    // Guards the url* fields and whether the start-up worker has taken them.
    mutable std::mutex urlMutex_;
    bool launchCommandTaken_ = false;
    // Serialises the runs of named applications.
    std::mutex launchMutex_;
    mutable std::mutex tokenMutex_;
    mutable std::condition_variable tokenArrived_;
    mutable std::mutex orvineAddressesMutex_;
    OrvineAddresses orvineAddresses_;
    // The splash timers not yet fired (under splashLock).
    std::vector<std::uint64_t> splashTimers_;
    // Expires with the delegate, for its queued tasks to see (main thread).
    std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);

    // Package cache and install (VantoroDelegateInstall.cpp).
    // The services' address of an application's configuration, its query values encoded.
    static std::string appConfigAddress(const std::string& app, const std::string& rel, const std::string& pkg);
    bool takeOfferedUpdate(const AppConfig& current, const std::filesystem::path& dataFolder, const std::string& data);
    bool storeSettingsFiles(const AppConfig& current, const AppConfig& offered,
                            const std::filesystem::path& dataFolder);
    std::shared_ptr<AppConfig> stageShippedApp(const std::string& configResource, const std::string& zipResource);
    bool installShippedApp();
    void recordInstalledApp(const AppConfig& config);
    // Logs a page event of the running application through the main web view.
    void logPageEvent(const std::string& path);
    // The "Application Update" alert: a notice with "OK", or the install question with "YES"
    // and "No", answered to this delegate.
    void showUpdateAlert(const std::string& message, bool asksQuestion);

    // Downloads and installs never overlap; the operations call one another, hence recursive.
    std::recursive_mutex packageMutex_;
    // From the offer of an install until the install worker has run the application again.
    std::atomic<bool> installUnderWay_{false};
};
