#pragma once

#include <string>
#include <string_view>

// Every user-defaults key of the container, in one place. Keys that belong to one application
// carry the running application's name in front.
namespace AppDefaultsKey {

// The current application identity.
inline constexpr const char* appName = "appName";
inline constexpr const char* relName = "relName";
inline constexpr const char* pkgName = "pkgName";
// The identity last picked at the developer login screen.
inline constexpr const char* lastApp = "lastApp";
inline constexpr const char* lastRel = "lastRel";
inline constexpr const char* lastPkg = "lastPkg";
// The bundle's "versionCode" of the shipped application last installed.
inline constexpr const char* versionCode = "versionCode";
inline constexpr const char* bookSequence = "bookSequence";
// This installation's identifier, made once (see deviceIdentifier()).
inline constexpr const char* deviceUniqueIdentifier = "deviceUniqueIdentifier";
// The push user and the device token last registered.
inline constexpr const char* pushUser = "pushUser";
inline constexpr const char* pushEmail = "pushEmail";
inline constexpr const char* pushToken = "pushToken";
inline constexpr const char* pushAuto = "pushAuto";
// The push user's passcode: a keychain item (service Keychain::kDefaultService); older
// releases kept it under this defaults key.
inline constexpr const char* pushPass = "pushPass";

inline std::string forApp(std::string_view app, std::string_view suffix) {
    return std::string(app) + "." + std::string(suffix);
}

inline std::string cookies(std::string_view app) { return forApp(app, "cookies"); }
inline std::string media(std::string_view app) { return forApp(app, "media"); }
// YES: never ask before an update of type 3.
inline std::string optout(std::string_view app) { return forApp(app, "optout"); }
inline std::string deviceid(std::string_view app) { return forApp(app, "deviceid"); }
inline std::string audio(std::string_view app) { return forApp(app, "audio"); }
inline std::string picture(std::string_view app) { return forApp(app, "picture"); }
inline std::string purchasing(std::string_view app) { return forApp(app, "purchasing"); }
inline std::string oauth(std::string_view app, std::string_view service) {
    return forApp(forApp(app, service), "oauth");
}
// Canvas local storage: the item key follows.
inline std::string canvasStorage(std::string_view app, std::string_view item) {
    return "js." + std::string(app) + "." + std::string(item);
}

}  // namespace AppDefaultsKey
