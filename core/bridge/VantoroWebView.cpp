#include "core/bridge/VantoroWebView.h"

#include "core/bridge/AddressText.h"
#include "core/bridge/CommandRegistry.h"
#include "core/bridge/ContainerHost.h"
#include "core/bridge/LocalAddress.h"
#include "core/bridge/ModuleRegistry.h"
#include "core/bridge/RemoteBlockPolicy.h"
#include "platform/io/Bundle.h"
#include "platform/io/Url.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/Notifications.h"
#include "platform/runtime/RunLoop.h"
#include "platform/script/ScriptText.h"
#include "platform/ui/NetworkActivityIndicator.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <exception>
#include <vector>

namespace {

constexpr const char* kBridgeScheme = "vantoro";
constexpr const char* kQueueReadyScript = "Vantoro.queue.ready = true;";
constexpr const char* kCompanionScript = "isOrvine = true;";
constexpr const char* kAnalyticsCommand = "VantoroAnalytics";
constexpr const char* kCloseTabMethod = "closeTab";

// Whatever a page left running is stopped, in this order, before an install replaces it.
struct CommandCall {
    const char* className;
    const char* methodName;
};
constexpr CommandCall kClearAppCalls[] = {
    {"VantoroPlayer", "stop"},
    {"VantoroNotification", "closeRichPushViewer"},
    {VantoroWebView::kDeviceCommand, "closeRemoteSite"},
    {"VantoroCanvas", "reset"},
};

// A bridge call's arguments are the page's own values (passcodes among them) and an address's
// query may carry tokens: the debug log names the command or the parameters, never the values.
void logAddress(const std::string& url) {
    std::string shown = platform::loggableAddress(url);
    if (schemeOf(url) == kBridgeScheme) {
        const auto command = url.find("://");
        const auto arguments = command == std::string::npos ? command : url.find_first_of("/?", command + 3);
        if (arguments != std::string::npos) shown = url.substr(0, arguments) + "/...";
    }
    VTLog("~~~~ SHOULD File URL [%s]", shown.c_str());
}

void logCommandFailure(const std::string& selector, const std::string& className, const char* what) {
    platform::logError("BRIDGE ERROR *** Class method '%s' of class '%s' failed: %s", selector.c_str(),
                       className.c_str(), what);
}

bool isCompanionMode() {
    const ContainerHost* host = ContainerHost::shared();
    return host && host->isCompanionMode();
}

}  // namespace

std::shared_ptr<VantoroWebView> VantoroWebView::create(platform::ui::Rect frame) {
    auto webView = std::make_shared<VantoroWebView>(ConstructionKey(), frame);
    webView->initialize();
    return webView;
}

VantoroWebView::VantoroWebView(ConstructionKey, platform::ui::Rect frame) : platform::WebView(frame) {}

VantoroWebView::~VantoroWebView() {
    unregisterKeyboardListener();
    platform::WebView::setDelegate(nullptr);
}

void VantoroWebView::initialize() {
    platform::WebView::setDelegate(this);
    registerScriptMessageHandler(kBridgeMessageHandler);
    createModules();
    registerKeyboardListener();
}

void VantoroWebView::createModules() {
    const auto names = platform::Bundle::main().objectForInfoDictionaryKey("modules");
    if (!names.is_array()) return;
    for (const auto& entry : names) {
        if (!entry.is_string() || entry.get<std::string>().empty()) continue;
        const auto name = entry.get<std::string>();
        auto module = ModuleRegistry::create(name);
        if (!module) {
            VTLog("VantoroWebView: no module class '%s'", name.c_str());
            continue;
        }
        module->setup(self());
        moduleObjects_[name] = std::move(module);
    }
}

std::shared_ptr<VantoroWebView> VantoroWebView::self() {
    return std::static_pointer_cast<VantoroWebView>(shared_from_this());
}

// Navigations

bool VantoroWebView::shouldStartLoad(platform::WebView&, const std::string& url, platform::NavigationType type) {
    logAddress(url);
    if (url == "about:blank") return true;
    if (takeBridgeCall(url)) return false;
    const bool allowed = decideNavigation(url, type);
    if (allowed) noteDocument(url);
    return allowed;
}

bool VantoroWebView::decideNavigation(const std::string& url, platform::NavigationType type) {
    if (isCompanionMode()) evaluateScript(kCompanionScript);
    if (const auto decided = decideRemoteBlocking(url)) return *decided;
    return userDelegate_ ? userDelegate_->shouldStartLoad(*this, url, type) : true;
}

// Any frame of the page may show what a navigation was let load, until the main frame commits
// its next document. An "about:" document (blank, srcdoc) has the origin of the document that
// made it, which is noted already.
void VantoroWebView::noteDocument(const std::string& url) {
    if (schemeOf(url) == "about") return;
    const auto noted = notedDocument(url);
    if (noted == documentsSinceCommit_.end()) documentsSinceCommit_.push_back({url, 1});
    else ++noted->navigations;
}

std::vector<VantoroWebView::NotedDocument>::iterator VantoroWebView::notedDocument(const std::string& url) {
    return std::find_if(documentsSinceCommit_.begin(), documentsSinceCommit_.end(),
                        [&url](const NotedDocument& document) { return document.url == url; });
}

// A call handed over by message takes the very path of an intercepted navigation, so order,
// answers and debug lines are the same whichever way the page sent it.
void VantoroWebView::didReceiveScriptMessage(platform::WebView&, const std::string& handler, const std::string& text) {
    if (handler != kBridgeMessageHandler) return;
    logAddress(text);
    if (!takeBridgeCall(text)) VTLog("BRIDGE ERROR *** '%s' is no bridge address.", text.c_str());
}

// The page library sends its next queued call once it sees the queue ready, so that is
// evaluated before the command runs (and before anything the command injects).
bool VantoroWebView::takeBridgeCall(const std::string& url) {
    if (schemeOf(url) != kBridgeScheme) return false;
    InvokedCommand command = InvokedCommand::newFromUrl(url);
    evaluateScript(kQueueReadyScript);
    if (!answersCaller(command)) return true;
    if (!command.options.isNil()) command.options.webView = self();
    execute(command);
    return true;
}

// A page the host does not trust may still close its own tab. Its refused calls are logged
// once per document, so a page that keeps calling does not flood the log.
bool VantoroWebView::answersCaller(const InvokedCommand& command) {
    const ContainerHost* host = ContainerHost::shared();
    const bool closesTab = command.className == kDeviceCommand && command.methodName == kCloseTabMethod;
    if (!host || closesTab) return true;
    const auto refused = untrustedCaller(*host);
    if (!refused) return true;
    if (refusedDocument_ != *refused) {
        refusedDocument_ = *refused;
        std::string origin = webOriginOf(*refused);
        if (origin.empty()) origin = std::string(schemeOf(*refused)) + ":";
        platform::logError("BRIDGE REFUSED *** a document of '%s' may call no command but %s.%s", origin.c_str(),
                           kDeviceCommand, kCloseTabMethod);
    }
    return false;
}

// Neither a "vantoro:" navigation nor a posted message names the frame that sent it, and the
// page's own address is the one being loaded, not the document still shown: the call may come
// from the committed document or from any frame's, so each of them must be trusted.
std::optional<std::string> VantoroWebView::untrustedCaller(const ContainerHost& host) const {
    if (!host.answersBridgeFrom(committedDocument_)) return committedDocument_;
    for (const auto& document : documentsSinceCommit_) {
        if (!host.answersBridgeFrom(document.url)) return document.url;
    }
    return std::nullopt;
}

std::optional<bool> VantoroWebView::decideRemoteBlocking(const std::string& url) {
    const auto device = getCommandInstance(kDeviceCommand);
    const auto* policy = dynamic_cast<const RemoteBlockPolicy*>(device.get());
    if (!policy || !policy->shouldBlock() || isLocalServerAddress(url)) return std::nullopt;

    const auto host = whiteListHost(url);
    const auto whiteList = policy->whiteList();
    if (host && std::find(whiteList.begin(), whiteList.end(), *host) != whiteList.end()) return true;

    const std::string script =
        platform::EventScript("vantoro.device.remote.block").field("success", true).field("blocked", url);
    VTLog("%s", script.c_str());
    injectJS(script);
    return false;
}

void VantoroWebView::didStartLoad(platform::WebView&) {
    if (userDelegate_) userDelegate_->didStartLoad(*this);
}

void VantoroWebView::didCommitLoad(platform::WebView&) {
    committedDocument_ = currentURL();
    documentsSinceCommit_.clear();
    if (userDelegate_) userDelegate_->didCommitLoad(*this);
}

void VantoroWebView::didFinishLoad(platform::WebView&) {
    const std::string url = currentURL();
    VTLog("~~~~ DID File URL [%s]", url.c_str());
    if (url == "about:blank") return;
    if (isCompanionMode()) ContainerHost::shared()->pageLoaded(*this);
    injectPageInit();
    platform::Notifications::center().post(kPageDidLoadNotification);
    // A busy sign a page left on does not outlive it.
    platform::ui::setNetworkActivityIndicatorVisible(false);
    if (userDelegate_) userDelegate_->didFinishLoad(*this);
}

void VantoroWebView::didFailLoad(platform::WebView&, const std::string& error) {
    if (userDelegate_) userDelegate_->didFailLoad(*this, error);
}

// A navigation that brought no document leaves the page's possible callers as they were before
// it; another navigation to the same address may still have brought one.
void VantoroWebView::didEndWithoutDocument(platform::WebView&, const std::string& url) {
    const auto noted = notedDocument(url);
    if (noted != documentsSinceCommit_.end() && --noted->navigations == 0) documentsSinceCommit_.erase(noted);
}

// Commands

bool VantoroWebView::execute(const InvokedCommand& command) {
    if (!command.className || !command.methodName) return false;
    invoke(*command.className, *command.methodName, command.arguments, command.options);
    return true;
}

// A command that throws must not unwind into the web engine's callback, which would end the
// process: the failure is logged and the page stays as it is.
void VantoroWebView::invoke(const std::string& className, const std::string& methodName,
                            const Arguments& arguments, const Options& options) {
    const std::string selector = methodName + ":withDict:";
    try {
        const auto object = getCommandInstance(className);
        const auto method = object ? CommandRegistry::findMethod(*object, methodName) : CommandRegistry::Method();
        if (!method) {
            VTLog("BRIDGE ERROR *** Class method '%s' not defined in class '%s'.", selector.c_str(), className.c_str());
            return;
        }
        method(*object, arguments, options);
    } catch (const std::exception& error) {
        logCommandFailure(selector, className, error.what());
    } catch (...) {
        logCommandFailure(selector, className, "unknown exception");
    }
}

VantoroCommandPtr VantoroWebView::getCommandInstance(const std::string& className) {
    std::lock_guard lock(commandsMutex_);
    if (auto found = findCommand(className)) return found;
    auto command = CommandRegistry::create(className);
    if (!command) {
        VTLog("BRIDGE ERROR *** Class '%s' not defined.", className.c_str());
        return nullptr;
    }
    command->initWithWebView(self());
    commandObjects_[className] = command;
    return command;
}

void VantoroWebView::registerCommand(VantoroCommandPtr command, const std::string& name) {
    std::lock_guard lock(commandsMutex_);
    commandObjects_[name] = std::move(command);
}

VantoroCommandPtr VantoroWebView::findCommand(const std::string& name) const {
    std::lock_guard lock(commandsMutex_);
    const auto found = commandObjects_.find(name);
    return found == commandObjects_.end() ? nullptr : found->second;
}

VantoroModulePtr VantoroWebView::getModuleInstance(const std::string& className) const {
    const auto found = moduleObjects_.find(className);
    return found == moduleObjects_.end() ? nullptr : found->second;
}

// Scripts and application runs

void VantoroWebView::injectJS(std::string script) {
    platform::RunLoop::post([weakSelf = weak_from_this(), script = std::move(script)] {
        if (const auto view = weakSelf.lock()) static_cast<VantoroWebView&>(*view).evaluateScript(script);
    });
}

void VantoroWebView::runApp() {
    if (!config()) {
        VTLog("VantoroWebView: runApp without a configuration");
        return;
    }
    loadURL(webRoot() + "/index.html");
}

void VantoroWebView::clearApp() {
    loadURL("about:blank");
    for (const auto& call : kClearAppCalls) invoke(call.className, call.methodName, Arguments(), Options());
}

void VantoroWebView::autoLogEvent(const std::string& path, const std::optional<std::string>& query) {
    const Arguments arguments({path, query.value_or("-"), "200", "GET", "0", "index.html"});
    invoke(kAnalyticsCommand, "logPageEvent", arguments, Options(nlohmann::json::object()));
}

std::string VantoroWebView::webRoot() const {
    const auto current = config();
    return current ? webRootOf(current->appName, current->relName) : std::string();
}

std::string VantoroWebView::baseDirectory() const {
    const auto current = config();
    return current ? current->baseDirectory : std::string();
}

std::string VantoroWebView::appDirectory() const {
    const auto current = config();
    return current ? current->appDirectory : std::string();
}

// Keyboard

void VantoroWebView::registerKeyboardListener() {
    auto& center = platform::Notifications::center();
    center.observe(platform::kKeyboardDidShowNotification, this,
                   [this](const nlohmann::json&) { keyboardEvent("vantoro.device.keyboard.show"); });
    center.observe(platform::kKeyboardWillHideNotification, this,
                   [this](const nlohmann::json&) { keyboardEvent("vantoro.device.keyboard.hide"); });
}

void VantoroWebView::unregisterKeyboardListener() { platform::Notifications::center().removeObserver(this); }

void VantoroWebView::keyboardEvent(const char* eventName) {
    if (isHidden()) return;
    const std::string script = platform::EventScript(eventName);
    VTLog("%s", script.c_str());
    injectJS(script);
}
