#pragma once

#include "core/bridge/DeviceInfo.h"
#include "core/bridge/RemoteBlockPolicy.h"
#include "core/bridge/VantoroCommand.h"
#include "platform/runtime/RunLoop.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/View.h"

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The page's command for the device itself: the properties every page receives, the network
// connection and its event, power and rotation, native modules, opening addresses and native
// applications, the remote-site overlay, remote-page blocking, the barcode scan, updates, the
// splash screen, the rating prompt, mail, text messages and the status bar.
//
// Main thread, except the connection test, which runs on a thread of its own and hands its
// result back through the run loop, and the remote data and package downloads, which run on
// threads of their own and answer through injectJS. These live in a source file of their own.
class VantoroDevice : public VantoroCommand,
                      public DeviceInfo,
                      public RemoteBlockPolicy,
                      public platform::ui::AlertViewDelegate,
                      public std::enable_shared_from_this<VantoroDevice> {
public:
    // How long updateConnection waits for the test before it reports "none".
    static constexpr double kConnectionUpdateTimeout = 5;

    ~VantoroDevice() override;

    // DeviceInfo
    void fireGetConnection() override;
    std::string getConnection() const override { return connection; }
    nlohmann::json deviceProperties() const override;

    // RemoteBlockPolicy
    bool shouldBlock() const override { return shouldBlock_; }
    std::vector<std::string> whiteList() const override { return whiteList_; }

    // Script operations.
    void updateConnection(const Arguments& arguments, const Options& options);
    void managePower(const Arguments& arguments, const Options& options);
    void setAutoRotate(const Arguments& arguments, const Options& options);
    void setRotateOrientation(const Arguments& arguments, const Options& options);
    void registerLibrary(const Arguments& arguments, const Options& options);
    void launchExternal(const Arguments& arguments, const Options& options);
    void showRemoteSite(const Arguments& arguments, const Options& options);
    void closeRemoteSite(const Arguments& arguments, const Options& options);
    void mainViewExecute(const Arguments& arguments, const Options& options);
    void closeTab(const Arguments& arguments, const Options& options);
    void startManifestCaching(const Arguments& arguments, const Options& options);
    void endManifestCaching(const Arguments& arguments, const Options& options);
    void blockRemotePages(const Arguments& arguments, const Options& options);
    void scanBarcode(const Arguments& arguments, const Options& options);
    void installUpdate(const Arguments& arguments, const Options& options);
    void hideSplashScreen(const Arguments& arguments, const Options& options);
    void rateApplication(const Arguments& arguments, const Options& options);
    void runInstallNativeApp(const Arguments& arguments, const Options& options);
    void sendEmail(const Arguments& arguments, const Options& options);
    void sendSMS(const Arguments& arguments, const Options& options);
    void hideStatusBar(const Arguments& arguments, const Options& options);
    void getRemoteData(const Arguments& arguments, const Options& options);
    void getRemoteDataExt(const Arguments& arguments, const Options& options);
    void cachePackage(const Arguments& arguments, const Options& options);

    // The workers of the three operations above, each on a thread of its own; a web view that
    // is gone by the time they answer gets nothing.
    static void downloadRemoteData(const std::weak_ptr<VantoroWebView>& webView, const Arguments& arguments);
    static void downloadRemoteDataExt(const std::weak_ptr<VantoroWebView>& webView, const Arguments& arguments);
    static void downloadPackageExt(const std::weak_ptr<VantoroWebView>& webView, const std::string& url,
                                   const std::filesystem::path& webFolder, const std::filesystem::path& target);
    // Unpacks a downloaded package into target, replacing it only when the whole package
    // unpacked; removes the file and tells the page.
    static void finishedPackageCache(const std::weak_ptr<VantoroWebView>& webView, const std::string& url,
                                     const std::optional<std::filesystem::path>& file, bool success,
                                     const std::filesystem::path& target);
    // The folder a package may replace: a relative path of safe segments inside the web folder,
    // never the web folder itself, the page library, the plugins or the commands' own data.
    static std::optional<std::filesystem::path> packageFolder(const std::filesystem::path& webFolder,
                                                              const std::string& folder);

    // The connection event, with the current value.
    void fireConnectionUpdate();
    // updateConnection's time-out: "none" when the test has not answered yet.
    void timeoutConnectionUpdate();

    // Alerts: "OK" (button 1) opens strStore.
    void clickedButtonAtIndex(platform::ui::AlertView& alert, int index) override;

    // What showRemoteSite asks the master view for; nothing for an empty address or a count of
    // arguments that is neither form.
    struct RemoteSite {
        std::string address;
        platform::ui::Rect portrait;
        platform::ui::Rect landscape;
        std::string imageName;
    };
    static std::optional<RemoteSite> readRemoteSite(const Arguments& arguments);

    // Whether the container may hand the address to another program: http, https, mailto, tel,
    // sms and the schemes of the bundle's "OpenSchemes"; never file: and its kind.
    static bool mayOpenExternally(const std::string& address);
    // The parts of a list given as one text, without blanks around them and without empty ones.
    static std::vector<std::string> splitList(const std::string& text, char separator);

    // Fields.
    std::string connection;
    bool fireEvent = false;
    std::string strStore;

private:
    // Where the connection test's thread hands its answer (main thread).
    void connectionTested(const std::string& value);
    // Opens the address with the desktop when its scheme is allowed (logged otherwise).
    static void openExternally(const std::string& address);
    void showStoreAlert(const std::string& title, const std::string& message);
    void injectLogged(const std::string& script);

    bool shouldBlock_ = false;
    std::vector<std::string> whiteList_;
    platform::RunLoop::TimerId connectionTimer_ = 0;
    std::shared_ptr<platform::ui::AlertView> alert_;
};
