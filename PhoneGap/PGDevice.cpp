/*
 * Collects the device's facts into one JSON object for the page. The model, system version,
 * identifier and user-given name are always present. The bundle's PhoneGap version and the
 * connection type are added only when each can be found.
 */
#include "PhoneGap/PGDevice.h"

#include "PhoneGap/PGConnection.h"
#include "core/bridge/VantoroWebView.h"
#include "core/config/DeviceTaggedURL.h"
#include "platform/device/DeviceFacts.h"
#include "platform/io/Bundle.h"

#include <nlohmann/json.hpp>

#include <memory>

nlohmann::json PGDevice::deviceProperties() const {
    namespace facts = platform::device::DeviceFacts;
    nlohmann::json properties = {
        {"platform", facts::model()},
        {"version", facts::systemVersion()},
        {"uuid", deviceIdentifier()},
        {"name", facts::userGivenName()},
    };
    // A bundle without the key gives null, and then "gap" is left out rather than sent as null.
    const auto gap = platform::Bundle::main().objectForInfoDictionaryKey("PhoneGapVersion");
    if (!gap.is_null()) properties["gap"] = gap;
    const auto view = webView();
    // The connection plugin is looked up by its service name on this plugin's web view. With no
    // web view, or a command of another type there, the cast gives null and "connection" is left
    // out.
    const auto connection =
        view ? std::dynamic_pointer_cast<PGConnection>(view->findCommand(PGConnection::kServiceName)) : nullptr;
    if (connection) properties["connection"] = {{"type", connection->type()}};
    return properties;
}
