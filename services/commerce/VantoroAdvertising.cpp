/*
 * Installs house ads into their folders under "_ads", shows and hides the full-screen ad, sends
 * cross-promotion clicks and builds encrypted promotion codes, and reports outcomes to the page as
 * event scripts. getAd checks the folder argument on the calling thread. A detached worker then
 * runs getAdWorker under one process-wide lock: it downloads the configuration, parses it,
 * compares versions with the installed one, and only then fetches and stages the package. Results
 * go back through the main run loop to a web view held weakly. runPromotion likewise makes its
 * network requests on a worker and posts the launch back to the main thread; every instance shares
 * the static full-screen flag.
 */
#include "services/commerce/VantoroAdvertising.h"

#include "core/app/QueueMessage.h"
#include "core/app/VantoroDelegate.h"
#include "core/bridge/VantoroWebView.h"
#include "core/cache/FileDownloadBounds.h"
#include "core/cache/PackageInstall.h"
#include "core/config/AppCache.h"
#include "core/config/AppConfig.h"
#include "core/config/AppConfigParser.h"
#include "core/config/DeviceTaggedURL.h"
#include "core/views/VantoroViewController.h"
#include "platform/io/Bundle.h"
#include "platform/io/Crypto.h"
#include "platform/io/Files.h"
#include "platform/io/Http.h"
#include "platform/io/Url.h"
#include "platform/io/XmlSax.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Threads.h"
#include "platform/script/ScriptText.h"
#include "platform/ui/Launcher.h"
#include "services/device/VantoroDevice.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr const char* kLoadEvent = "vantoro.advertising.ad.load";
// An ad configuration is a few kilobytes of XML.
constexpr std::int64_t kMaxConfigBytes = std::int64_t{1} << 20;
constexpr const char* kShowEvent = "vantoro.advertising.fullscreen.show";
constexpr const char* kHideEvent = "vantoro.advertising.fullscreen.hide";
constexpr const char* kConfigFile = "appconfig.xml";
constexpr const char* kNewConfigFile = "newconfig.xml";
constexpr const char* kBundleFile = "bundle.zip";
constexpr const char* kFullscreenFolder = "fullscreen";
constexpr const char* kClickQueue = "vantoro_xpromo_clickthrough";
// Triple DES key length in characters; promoCodeKey rejects any other size.
constexpr std::size_t kKeyLength = 24;

// One install at a time: two installs of one folder would take each other's staging folder
// for the remains of an interrupted one.
std::mutex adInstallMutex;

// The unpacked package folder inside an ad folder; adIndex is its index page, and adIsPresent
// needs both that page and the installed configuration.
fs::path adPackage(const fs::path& adDir) { return adDir / AppCache::kCacheRootName; }
fs::path adIndex(const fs::path& adDir) { return adPackage(adDir) / AppCache::kIndexPage; }

// Any filesystem error counts as not a file, so this check never throws.
bool isFile(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

bool adIsPresent(const fs::path& adDir) { return isFile(adDir / kConfigFile) && isFile(adIndex(adDir)); }

// Entries an ad package may hold beside the one folder it was made from.
bool ignoredBesideAdFolder(const std::string& name) {
    return name == "_mediacache" || name == AppCache::kLibraryFolder || name == "__MACOSX";
}

// The key shared with the promotion server; nothing (logged) when it is not 24 ASCII characters.
std::optional<std::string> promoCodeKey() {
    // A missing or non-string entry becomes the empty key, which then fails the length check.
    const auto value = platform::Bundle::main().objectForInfoDictionaryKey("PromoCodeKey");
    const std::string key = value.is_string() ? value.get<std::string>() : std::string();
    // Bytes are compared as unsigned, so any byte from 0x80 upward fails.
    const bool ascii = std::all_of(key.begin(), key.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (key.size() != kKeyLength || !ascii) {
        platform::logError("VantoroAdvertising: the bundle's \"PromoCodeKey\" is not %zu ASCII characters", kKeyLength);
        return std::nullopt;
    }
    return key;
}

// Upper-case hex without leading zeros, e.g. 200 gives "C8" and 7 gives "7"; getPromoCode only
// passes values below 255.
std::string hexNumber(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%X", value);
    return text;
}

// The load event with an empty path and success false, for failures that end before any worker
// runs.
std::string loadFailedEvent(const std::string& identifier) {
    return platform::EventScript(kLoadEvent).field("identifier", identifier).field("path", "").field("success", false);
}

}  // namespace

// ---- ads

std::optional<fs::path> VantoroAdvertising::adFolder(const std::string& folder) {
    // An empty argument names no ad folder.
    if (folder.empty()) return std::nullopt;
    fs::path relative;
    // Each segment is checked on its own and the path is rebuilt from accepted segments, so one
    // unacceptable segment refuses the whole argument.
    for (const auto& segment : fs::path(folder)) {
        if (!platform::Files::isSafeSegment(segment.string())) return std::nullopt;
        relative /= segment;
    }
    const fs::path root = fs::path(VantoroDelegate::baseDirectory()) / kAdsFolder;
    const fs::path target = root / relative;
    // A second check that the joined path still lies under the ads root.
    if (!platform::Files::isUnder(root, target)) return std::nullopt;
    return target;
}

std::string VantoroAdvertising::configRequestAddress(const std::string& configAddress) {
    const char separator = configAddress.find('?') == std::string::npos ? '?' : '&';
    const std::string address = configAddress + separator + deviceTag();
    std::string encoded;
    // Only blanks are escaped; every other character, including existing percent escapes, is
    // copied as it is.
    for (const char c : address) encoded += c == ' ' ? std::string("%20") : std::string(1, c);
    return encoded;
}

void VantoroAdvertising::getAd(const Arguments& arguments, const Options&) {
    // Arguments are read by position: 0 the folder, 1 the configuration address, 2 the identifier.
    const std::string identifier = arguments.at(2);
    const auto adDir = adFolder(arguments.at(0));
    // A refused folder is reported at once as a failed load, and no worker is started.
    if (!adDir) {
        platform::logError("VantoroAdvertising: refused the ad folder \"%s\"", arguments.at(0).c_str());
        report(loadFailedEvent(identifier));
        return;
    }
    // Held weakly so a worker that outlives the page does not keep its web view alive.
    std::weak_ptr<VantoroWebView> view = webView();
    const bool started = platform::Threads::detach(
        [view, identifier, adDir = *adDir, configAddress = arguments.at(1)] {
            // success means an ad is present when the worker ends, so an old ad kept after a
            // failed update still reports true.
            const bool success = getAdWorker(adDir, configAddress);
            const std::string script = platform::EventScript(kLoadEvent)
                                           .field("identifier", identifier)
                                           .field("path", platform::fileAddress(adIndex(adDir)))
                                           .field("success", success);
            // Looked up on the main thread, so this worker never holds the web view's last reference.
            platform::RunLoop::post([view, script] {
                // When the web view has gone, the result is dropped.
                if (const auto webView = view.lock()) webView->injectJS(script);
            });
        },
        "getAdWorker");
    // If no thread could be started, the page still gets its failure event.
    if (!started) report(loadFailedEvent(identifier));
}

bool VantoroAdvertising::getAdWorker(const fs::path& adDir, const std::string& configAddress) {
    // The lock is held for the whole sequence, so installs into all ad folders run one after
    // another.
    std::lock_guard lock(adInstallMutex);
    // Read before the download, so a failed update can fall back to whether the old ad was there.
    const bool wasPresent = adIsPresent(adDir);
    // The new configuration is written to newconfig.xml rather than appconfig.xml, so a failed
    // download leaves the installed ad as it was.
    if (!downloadConfig(configAddress, adDir / kNewConfigFile)) return wasPresent;
    const auto fresh = parseConfig(adDir / kNewConfigFile);
    if (!fresh) return wasPresent;
    if (wasPresent) {
        const auto installed = parseConfig(adDir / kConfigFile);
        // An installed version at least as new as the downloaded one skips the package download;
        // an unreadable installed configuration counts as older and forces a reinstall.
        if (installed && installed->appVersion >= fresh->appVersion) return true;
    }
    // Its result is not used, because presence afterwards is the answer; a failed install over an
    // existing ad still counts as success.
    getAndExtractAdBundle(fresh->bundleURL, adDir);
    return adIsPresent(adDir);
}

bool VantoroAdvertising::downloadConfig(const std::string& configAddress, const fs::path& configPath) {
    platform::HttpRequest request;
    request.url = configRequestAddress(configAddress);
    // Limits the reply body to one mebibyte, 1 << 20 bytes.
    request.maxBodyBytes = kMaxConfigBytes;
    // acceptEmpty false makes an empty body a failure.
    const auto reply = platform::Http::download(request, {.file = configPath, .acceptEmpty = false});
    if (!reply.ok()) {
        VTLog("VantoroAdvertising: no ad configuration from %s: status %ld %s", request.url.c_str(), reply.status,
              reply.error.c_str());
    }
    return reply.ok();
}

std::shared_ptr<AppConfig> VantoroAdvertising::parseConfig(const fs::path& path) {
    const auto xml = platform::Files::readFile(path);
    // The parser fills this object as it reads, so the object is created before parsing and
    // returned only when parsing succeeds.
    auto config = std::make_shared<AppConfig>();
    AppConfigParser parser;
    parser.setConfigBeingParsed(config);
    // A missing file and malformed XML end the same way: logged, and null returned.
    if (!xml || !platform::XmlSax::parse(*xml, parser)) {
        platform::logError("VantoroAdvertising: %s is no readable ad configuration", path.c_str());
        return nullptr;
    }
    return config;
}

bool VantoroAdvertising::getAndExtractAdBundle(const std::string& bundleAddress, const fs::path& adDir) {
    platform::HttpRequest request;
    request.url = bundleAddress;
    // The package is downloaded to bundle.zip inside the ad folder.
    const auto reply = FileDownloadBounds::download(request, {.file = adDir / kBundleFile, .acceptEmpty = false});
    if (!reply.ok()) {
        platform::logError("VantoroAdvertising: no ad package from %s: status %ld %s", bundleAddress.c_str(),
                           reply.status, reply.error.c_str());
        return false;
    }
    // Tells the installer which staged files to take, newconfig.xml and bundle.zip, to lift a
    // one-folder package through checkForNestedDirectory, and to run with carryPreserved off.
    const PackageInstall::PackageLayout layout{.pendingConfig = kNewConfigFile,
                                               .pendingBundle = kBundleFile,
                                               .liftTop = checkForNestedDirectory,
                                               .carryPreserved = false};
    const bool installed =
        PackageInstall::installPackage(adDir, adPackage(adDir), [](const fs::path&) { return true; }, layout);
    if (!installed) {
        // A package that did not install is of no further use.
        std::error_code ignored;
        fs::remove(adDir / kBundleFile, ignored);
    }
    return installed;
}

bool VantoroAdvertising::checkForNestedDirectory(const fs::path& unpacked, const fs::path& liftArea) {
    // liftPackageTop gets ignoredBesideAdFolder so it can pass over those side entries; a false
    // result is logged as a missing index.
    if (PackageInstall::liftPackageTop(unpacked, liftArea, ignoredBesideAdFolder)) return true;
    VTLog("missing index for ad");
    return false;
}

// ---- full-screen ads

void VantoroAdvertising::showFullscreen(const Arguments& arguments, const Options&) {
    // An empty argument means no folder, and adFolder refuses unacceptable ones.
    const auto adDir = arguments.at(0).empty() ? std::nullopt : adFolder(arguments.at(0));
    // The full-screen ad is fullscreen/index.html inside the unpacked package.
    const fs::path page = adDir ? adPackage(*adDir) / kFullscreenFolder / AppCache::kIndexPage : fs::path();
    const bool exists = adDir && isFile(page);
    if (exists) {
        if (const auto master = VantoroViewController::masterViewController()) master->showAdFull(page.string());
        // Set even when no master view controller exists, because only the page's existence
        // decides success.
        fullscreenShown = true;
    }
    // Reported in every case, with success telling whether the page existed.
    report(platform::EventScript(kShowEvent).field("success", exists));
}

void VantoroAdvertising::hideFullscreen(const Arguments&, const Options&) {
    // exchange clears the flag and reads it in one step, so of two hides only the first hides the
    // view and reports.
    if (!fullscreenShown.exchange(false)) return;
    if (const auto master = VantoroViewController::masterViewController()) master->hideAdFull();
    report(platform::EventScript(kHideEvent));
}

// ---- cross-promotion

// The click goes to the promotion queue on a worker (the echo and the queue may each take their
// five seconds); the launch opens on the main thread afterwards, as before, whatever the queue said.
void VantoroAdvertising::runPromotion(const Arguments& arguments, const Options&) {
    const auto view = webView();
    const auto config = view ? view->config() : nullptr;
    if (!config) {
        platform::logError("VantoroAdvertising: no application configuration to promote from");
        return;
    }
    // Positions 0 and 2 are the source and promotion ids; the promotion code is made now, on the
    // calling thread.
    const PromoClick click{arguments.at(0), getPromoCode(), arguments.at(2)};
    const std::string& scheme = arguments.at(3);
    const std::string launch = scheme + "://PROMORUN&PROMO=" + platform::Http::percentEncode(arguments.at(2)) +
                               "&APP=" + platform::Http::percentEncode(config->appName) + "?" + arguments.at(5);
    // The scheme must be one scheme name and nothing more.
    const auto schemeOnly = platform::Url::parse(scheme + ":");
    const bool validScheme = schemeOnly && schemeOnly->scheme.size() == scheme.size();
    // The worker and the posted task hold the object by shared pointer, so it stays alive until
    // the launch has run.
    platform::Threads::detach(
        [self = std::const_pointer_cast<const VantoroAdvertising>(shared_from_this()), config, click,
         launch = validScheme ? launch : std::string(), fallback = arguments.at(1)] {
            if (!self->sendPromotionClick(*config, click)) return;
            platform::RunLoop::post([self, launch, fallback] { self->openPromotion(launch, fallback); });
        },
        "promotion");
}

// False when the echo failed: then nothing is sent and nothing opens.
bool VantoroAdvertising::sendPromotionClick(const AppConfig& config, const PromoClick& click) const {
    // The public address echoed back by the services server goes into the device report inside the
    // click message.
    const auto address = echoedAddress(platform::Http::send(queueRequest(EchoIPRequest(config.servicesServer))));
    if (!address) {
        VTLog("statsWorker ~~ echoip fail");
        return false;
    }
    const std::string message = xpromoClickMessage(click, config.appName, config.relName, deviceIdentifier(),
                                                   currentDeviceReport(*address));
    const auto reply = platform::Http::send(queueRequest(QueueMessageRequest(config.amazonServer, kClickQueue, message)));
    // A refused click is only logged; returning true still lets the launch go ahead.
    if (!messageAccepted(reply)) VTLog("runPromotion ~~ the promotion queue did not take the click");
    return true;
}

void VantoroAdvertising::openPromotion(const std::string& launchAddress, const std::string& fallback) const {
    // The launch address opens only when it is non-empty, allowed by VantoroDevice and openable by
    // the launcher; otherwise the fallback is tried.
    if (!launchAddress.empty() && VantoroDevice::mayOpenExternally(launchAddress) &&
        platform::ui::Launcher::canOpen(launchAddress)) {
        platform::ui::Launcher::open(launchAddress);
        return;
    }
    // The fallback opens only if it is an http or https address.
    if (!platform::isWebAddress(fallback)) {
        platform::logError("VantoroAdvertising: nothing opened: the fallback \"%s\" is no http or https address",
                           fallback.c_str());
        return;
    }
    platform::ui::Launcher::open(fallback);
}

// ---- promotion codes

std::string VantoroAdvertising::getPromoCode() const {
    constexpr std::size_t kMostNumbers = 9;
    // Two counts, then up to nine numbers on each side.
    const auto random = platform::Crypto::randomBytes(2 + 2 * kMostNumbers);
    // Without random bytes no code is made, and an empty string is returned.
    if (random.empty()) return {};
    const auto numbers = [&random](std::size_t side) {
        // Each side holds 3 to 9 numbers; e.g. a count byte of 10 gives 10 % 7 + 3 = 6.
        const std::size_t count = random[side] % 7 + 3;
        std::string text;
        // Side 0 reads bytes 2 to 10 and side 1 bytes 11 to 19, so the sides never share bytes;
        // each byte is reduced below 255 and written in hex.
        for (std::size_t i = 0; i < count; ++i) text += hexNumber(random[2 + side * kMostNumbers + i] % 255);
        return text;
    };
    // The key is checked inside doEncryption, so a bad key also yields an empty code.
    return doEncryption(Operation::Encrypt, numbers(0) + "~" + deviceIdentifier() + "~" + numbers(1));
}

std::string VantoroAdvertising::doEncryption(Operation operation, const std::string& text) {
    // The key is read from the bundle on every call, so each call with a bad key logs again.
    const auto key = promoCodeKey();
    if (!key) return {};
    if (operation == Operation::Encrypt) {
        const auto cipher = platform::Crypto::tripleDesEncrypt(*key, text);
        // An encryption failure gives an empty string without a log line.
        return cipher ? platform::Crypto::base64Encode(*cipher) : std::string();
    }
    const auto cipher = platform::Crypto::base64Decode(text);
    // A Base64 decode failure skips decryption and is logged as a decryption failure.
    const auto plain = cipher ? platform::Crypto::tripleDesDecrypt(*key, *cipher) : std::nullopt;
    if (!plain) {
        platform::logError("VantoroAdvertising: the text does not decrypt under the promotion key");
        return {};
    }
    return *plain;
}

void VantoroAdvertising::report(const std::string& script) const {
    // Nothing is sent when the command has no web view.
    if (const auto view = webView()) view->injectJS(script);
}
