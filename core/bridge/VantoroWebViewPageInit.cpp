#include "core/bridge/ContainerHost.h"
#include "core/bridge/DeviceInfo.h"
#include "core/bridge/PageInitContributor.h"
#include "core/bridge/VantoroWebView.h"
#include "platform/io/Json.h"
#include "platform/runtime/Log.h"

namespace {

// The commands that keep state a page receives after each load, asked in this order.
constexpr const char* kPageStateCommands[] = {"VantoroCache", "VantoroCamera", "VantoroAudio", "VantoroNotification",
                                               "VantoroOAuth"};

}  // namespace

// The state the other commands report (OAuth, pictures, recordings, push messages) joins as
// those commands arrive; until then each reads as empty.
PageInitScript::State VantoroWebView::pageInitState() {
    PageInitScript::State state;
    const auto current = config();
    if (current) {
        state.appName = current->appName;
        state.relName = current->relName;
        state.pkgName = current->pkgName;
        state.updateMessage = current->updateMessage;
    }
    if (ContainerHost* host = ContainerHost::shared()) host->contributePageInit(state, current.get());
    // A new connection test first, so the properties carry "unknown" until it ends.
    if (auto* device = dynamic_cast<DeviceInfo*>(getCommandInstance(kDeviceCommand).get())) {
        device->fireGetConnection();
        state.deviceProperties = platform::Json::write(device->deviceProperties());
    }
    for (const char* className : kPageStateCommands) {
        const auto command = getCommandInstance(className);
        if (auto* contributor = dynamic_cast<PageInitContributor*>(command.get())) {
            contributor->contributePageInit(state, current.get());
        }
    }
    return state;
}

void VantoroWebView::injectPageInit() {
    const std::string script = PageInitScript::build(pageInitState());
    VTLog("Device initialization: %s", script.c_str());
    evaluateScript(script);
}
