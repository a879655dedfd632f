#pragma once

#include "core/bridge/PromoCodeSource.h"
#include "core/bridge/VantoroCommand.h"

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

struct AppConfig;
struct PromoClick;

// House ads and cross-promotion. An ad is a small web package described by a configuration in
// the "appconfig.xml" form; it lives in its own folder under "_ads" in the Documents folder:
//   appconfig.xml   the installed ad's configuration
//   newconfig.xml   the configuration just downloaded
//   bundle.zip      the package while it is installed
//   VantoroCache    the unpacked package: "index.html" is the ad, "fullscreen/index.html" the
//                   full-screen ad
// Installs are staged, so a failed download or a bad package keeps the ad that was there.
class VantoroAdvertising : public VantoroCommand,
                           public PromoCodeSource,
                           public std::enable_shared_from_this<VantoroAdvertising> {
public:
    static constexpr const char* kAdsFolder = "_ads";

    // Set while a full-screen ad is shown, by whichever web view's command showed it.
    inline static std::atomic<bool> fullscreenShown{false};

    // Arguments: ad folder, configuration address, identifier. Fetches the configuration and,
    // when the ad is new or newer, its package on a worker; then "vantoro.advertising.ad.load"
    // with `identifier`, `path` (the file address of the ad's "index.html") and `success`
    // (whether an ad is there).
    void getAd(const Arguments& arguments, const Options& options);
    // Argument: ad folder. "vantoro.advertising.fullscreen.show" with `success`.
    void showFullscreen(const Arguments& arguments, const Options& options);
    // "vantoro.advertising.fullscreen.hide", only when a full-screen ad was shown.
    void hideFullscreen(const Arguments& arguments, const Options& options);
    // Arguments: source id, fallback address, promotion id, target scheme, (unused), extra query.
    // Sends the click to the promotion queue, then opens the promoted application, or the
    // fallback address when that cannot be opened. Blocks the main thread for the requests.
    void runPromotion(const Arguments& arguments, const Options& options);

    // "numbers~device identifier~numbers", Triple DES encrypted and in Base64.
    std::string getPromoCode() const override;

    enum class Operation { Encrypt = 0, Decrypt = 1 };
    // Encrypt: the text's bytes to Base64; decrypt: Base64 to the plain text. Under the key of
    // the bundle's "PromoCodeKey"; empty when the key is not 24 ASCII characters or the text
    // does not decrypt (logged).
    static std::string doEncryption(Operation operation, const std::string& text);

    // The ad folder for the page's folder argument: a relative path of plain names under
    // "_ads" in the Documents folder; nothing for anything else.
    static std::optional<std::filesystem::path> adFolder(const std::string& folder);
    // The configuration's request address: "platform=ios&deviceid=" and the device identifier
    // after "?" (or "&" when it has a query), blanks as "%20".
    static std::string configRequestAddress(const std::string& configAddress);

    // The steps of getAd, on its worker. Whether an ad is there afterwards.
    static bool getAdWorker(const std::filesystem::path& adDir, const std::string& configAddress);
    // Replaces configPath only with a whole, successful reply.
    static bool downloadConfig(const std::string& configAddress, const std::filesystem::path& configPath);
    // Nothing when the file is missing or no well-formed configuration.
    static std::shared_ptr<AppConfig> parseConfig(const std::filesystem::path& path);
    // Downloads the package and installs it with the downloaded configuration.
    static bool getAndExtractAdBundle(const std::string& bundleAddress, const std::filesystem::path& adDir);
    // Lifts a package made from one folder to the top of the unpacked folder.
    static bool checkForNestedDirectory(const std::filesystem::path& unpacked, const std::filesystem::path& liftArea);

private:
    bool sendPromotionClick(const AppConfig& config, const PromoClick& click) const;
    void openPromotion(const std::string& launchAddress, const std::string& fallback) const;
    void report(const std::string& script) const;
};
