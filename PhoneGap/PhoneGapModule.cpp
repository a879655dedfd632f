/*
 * Gives each web view a fresh instance of every plugin in kPlugins. setup makes and initializes
 * them all, then registers each with the web view under its service name. initialize later uses
 * the registered device plugin, or makes an unregistered one, to hand the page its device
 * properties and start the library.
 */
#include "PhoneGap/PhoneGapModule.h"

#include "PhoneGap/PGAccelerometer.h"
#include "PhoneGap/PGCamera.h"
#include "PhoneGap/PGCapture.h"
#include "PhoneGap/PGConnection.h"
#include "PhoneGap/PGContacts.h"
#include "PhoneGap/PGDebugConsole.h"
#include "PhoneGap/PGDevice.h"
#include "PhoneGap/PGFile.h"
#include "PhoneGap/PGFileTransfer.h"
#include "PhoneGap/PGLocation.h"
#include "PhoneGap/PGNotification.h"
#include "PhoneGap/PGSound.h"
#include "PhoneGap/PGSplashScreen.h"
#include "core/bridge/VantoroWebView.h"
#include "platform/io/Json.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

struct PluginEntry {
    const char* serviceName;
    std::shared_ptr<PGPlugin> (*create)();
};

// Each instantiation is a plain function, so its address fits the constexpr table.
template <class Plugin>
std::shared_ptr<PGPlugin> make() {
    return std::make_shared<Plugin>();
}

// In the order they are made and registered. A service without a plugin here reaches no
// object: the bridge logs that no class has its name.
constexpr PluginEntry kPlugins[] = {
    {PGAccelerometer::kServiceName, &make<PGAccelerometer>},
    {PGCamera::kServiceName, &make<PGCamera>},
    {PGCapture::kServiceName, &make<PGCapture>},
    {PGConnection::kServiceName, &make<PGConnection>},
    {PGContacts::kServiceName, &make<PGContacts>},
    {"com.phonegap.debugconsole", &make<PGDebugConsole>},
    {PGDevice::kServiceName, &make<PGDevice>},
    {PGFile::kServiceName, &make<PGFile>},
    {PGFileTransfer::kServiceName, &make<PGFileTransfer>},
    {PGLocation::kServiceName, &make<PGLocation>},
    {PGNotification::kServiceName, &make<PGNotification>},
    {PGSound::kServiceName, &make<PGSound>},
    {PGSplashScreen::kServiceName, &make<PGSplashScreen>},
};

}  // namespace

void PhoneGapModule::setup(const std::shared_ptr<VantoroWebView>& webView) {
    std::vector<std::pair<const char*, std::shared_ptr<PGPlugin>>> plugins;
    for (const auto& entry : kPlugins) {
        auto plugin = entry.create();
        // Every plugin is made and initialized before the first one is registered.
        plugin->initWithWebView(webView);
        plugins.emplace_back(entry.serviceName, std::move(plugin));
    }
    for (auto& [serviceName, plugin] : plugins) webView->registerCommand(std::move(plugin), serviceName);
}

void PhoneGapModule::initialize(const std::shared_ptr<VantoroWebView>& webView) {
    // A missing command, or one of another type, casts to null; the fresh device made then is
    // initialized but never registered.
    auto device = std::dynamic_pointer_cast<PGDevice>(webView->findCommand(PGDevice::kServiceName));
    if (!device) {
        device = std::make_shared<PGDevice>();
        device->initWithWebView(webView);
    }
    webView->injectJS("DeviceInfo = " + platform::Json::write(device->deviceProperties()) + ";PhoneGapLoaded();");
}
