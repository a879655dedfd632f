#include "core/bridge/PageInitScript.h"

#include "core/bridge/LocalAddress.h"
#include "platform/script/ScriptText.h"

namespace {

std::string flag(bool value) {
    return value ? "true" : "false";
}

std::string doubleQuoted(const std::string& text) {
    return "\"" + platform::escapeScriptString(text) + "\"";
}

}  // namespace

std::string PageInitScript::list(const std::vector<std::string>& texts) {
    std::string script = "[";
    for (size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) script += ", ";
        script += "'" + platform::escapeScriptString(texts[i]) + "'";
    }
    return script + "]";
}

std::string PageInitScript::build(const State& state) {
    std::string script =
        "function VantoroExists() { if( typeof(Vantoro) == 'undefined' ) { setTimeout( 'VantoroExists();', 100 ); return; }";
    script += "Vantoro.isnative = true; Vantoro.iszentrik = false;\n";
    script += "Vantoro.istest = " + flag(state.isTest) + ";\n";
    script += "Vantoro.is" + std::string(state.isTablet ? "tablet" : "phone") + " = true;\n";
    script += "Vantoro.app = " + doubleQuoted(state.appName) + "; Vantoro.release = " + doubleQuoted(state.relName) +
              "; Vantoro.package = " + doubleQuoted(state.pkgName) + ";";
    script += "\nVantoro.webRoot = " + doubleQuoted(webRootOf(state.appName, state.relName) + "/") + ";";
    script += "\nVantoro.updateAvailable = " + flag(state.updateAvailable) +
              "; Vantoro.updateMessage = " + doubleQuoted(state.updateMessage) + ";";
    script += "\nVantoro.oauthAvailable = " + flag(state.oauthAvailable) + ";";
    script += "\nVantoro.cookies = " + state.cookies + ";";
    script += "\nVantoro.mediacache = " + list(state.mediaCache) + ";";
    script += "\nVantoro.picturelist = " + list(state.pictureList) + ";";
    script += "\nVantoro.recordinglist = " + list(state.recordingList) + ";";
    if (state.trackInfo) script += *state.trackInfo;
    script += "\n" + state.notifications;
    script += "VantoroInit = " + state.deviceProperties + ";";
    script += "}; VantoroExists();";
    return script;
}
