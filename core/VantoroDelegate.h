#pragma once

#include "core/AppConfig.h"
#include "platform/AlertView.h"

#include <memory>
#include <mutex>
#include <string>

class VantoroWebView;

// The application delegate: the process's central singleton. It knows which application runs
// with which configuration, keeps the package cache, and drives start-up and updates.
// Start-up lives in VantoroDelegate.cpp, the package cache and installs in VantoroDelegateInstall.cpp.
class VantoroDelegate : public platform::ui::AlertViewDelegate {
public:
    VantoroDelegate();
    virtual ~VantoroDelegate();
    VantoroDelegate(const VantoroDelegate&) = delete;
    VantoroDelegate& operator=(const VantoroDelegate&) = delete;

    // Class operations.
    static VantoroDelegate* sharedDelegate();
    static std::string baseDirectory();       // the Documents folder
    static std::string appDirectory();        // CacheRoot: Documents + "/VantoroCache"
    static std::string globalServicesRoot();

    // Configuration.
    std::shared_ptr<AppConfig> parseAppConfig(const std::string& path);

    // Package cache, install and update.
    bool updateAvailable(const AppConfig& config);
    bool downloadBundle(const AppConfig& config);
    bool downloadUpdate(const AppConfig& config);
    bool installUpdate(const AppConfig& config);
    bool installJavascript(const AppConfig& config);
    bool extractInitialApp();
    bool updateInitialApp();
    bool downloadInitialApp(const std::string& app, const std::string& rel, const std::string& pkg);
    bool installPayments();
    void notifyUserAndInstall(std::shared_ptr<AppConfig> config);
    void promptUserForInstall(std::shared_ptr<AppConfig> config);
    void notifyAppForInstall(std::shared_ptr<AppConfig> config);

    // AppIdentity.
    std::string appName;
    std::string relName;
    std::string pkgName;
    std::string lastApp;
    std::string lastRel;
    std::string lastPkg;

    const std::string payApp = "tapzen.app";
    const std::string payRel = "3.4.0";

    bool isWebContainer = false;
    // Set while the container starts up, until its splash screen goes.
    bool bStartup = false;
    // Opened by a developer test link for the login screen.
    bool isTestContainer = false;

    std::shared_ptr<AppConfig> config() const;
    void setConfig(std::shared_ptr<AppConfig> config);
    std::shared_ptr<VantoroWebView> webView;

    // The AppDataFolder (under the Documents folder) and the AppWebFolder (under CacheRoot) of
    // one application and release.
    static std::string appDataFolder(const std::string& app, const std::string& rel);
    static std::string appWebFolder(const std::string& app, const std::string& rel);

protected:
    mutable std::mutex configMutex_;
    std::shared_ptr<AppConfig> config_;
    std::shared_ptr<AppConfig> payconfig_;

    // Package cache and install (VantoroDelegateInstall.cpp).
public:
    // The update worker's two decisions by update type: what a freshly downloaded update does
    // now, and whether a pending one is installed before the application runs (true: it is,
    // and the install runs the application afterwards).
    void actOnDownloadedUpdate(std::shared_ptr<AppConfig> config);
    bool installPendingUpdate(std::shared_ptr<AppConfig> config);
    void startInstallation();
    // Thread entry of the install that notifyUserAndInstall starts.
    void installWorker();
    // The answer to the install question.
    void didDismissWithButtonIndex(platform::ui::AlertView& alert, int index) override;

private:
    bool takeOfferedUpdate(const AppConfig& current, const std::string& offeredFile);
    std::shared_ptr<AppConfig> stageShippedApp(const std::string& configResource, const std::string& zipResource);
    bool installShippedApp();
    void recordInstalledApp(const AppConfig& config);
    void logPageEvent(const std::string& path);
    // The "Application Update" alert: a notice with "OK", or the install question with "YES"
    // and "No", answered to this delegate.
    void showUpdateAlert(const std::string& message, bool asksQuestion);

    // Downloads and installs never overlap; the operations call one another, hence recursive.
    std::recursive_mutex packageMutex_;
};
