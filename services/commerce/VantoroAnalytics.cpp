/*
 * Queues analytics log lines, keeps them in an archive file in the application's base directory,
 * and sends them to the configured analytics queue on a background thread. openQueue runs once per
 * object: it fixes the device id and queue file, loads saved events younger than kMaximumAge,
 * rewrites the file, and starts sending if any events remain. logPageEvent appends a line, saves
 * it and starts the sender; startSender, statsWorker and takeWaitingPass keep at most one sender
 * thread per object and fold requests made meanwhile into one further pass. Each pass echoes the
 * public address, sends events newest first, and removes only those the queue accepted. lkEvents
 * guards the event list; senderMutex_ guards the sender flags.
 */
#include "services/commerce/VantoroAnalytics.h"

#include "core/app/QueueMessage.h"
#include "core/bridge/VantoroWebView.h"
#include "core/config/AppDefaultsKey.h"
#include "core/config/DeviceTaggedURL.h"
#include "platform/io/Files.h"
#include "platform/io/Http.h"
#include "platform/io/UserDefaults.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/Threads.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <system_error>

namespace {

constexpr const char* kQueueFileName = "analytics.dat";
constexpr const char* kQueueClass = "PageEventQueue";
constexpr const char* kEventsKey = "events";
constexpr const char* kEventClass = "PageEvent";
constexpr const char* kAddressPlaceholder = "%@";

// Blanks become "+" so each field stays one token in the space-separated line.
std::string blanksAsPlus(std::string text) {
    std::replace(text.begin(), text.end(), ' ', '+');
    return text;
}

// Built from the device model and system version, with "+" in place of blanks like the other
// fields.
std::string userAgent(const DeviceReport& device) {
    return "Mozilla/5.0+(" + device.model + ";+U;+CPU+iOS+" + device.systemVersion +
           "+like+Mac+OS+X;+en-us)+AppleWebKit/531.21.10+(KHTML,+like+Gecko)+Version/4.0.4+Mobile/7B405+Safari/"
           "531.21.10";
}

// The line with the public address in the place logPageEvent left for it; nothing else of
// the line has a meaning here.
std::string withAddress(std::string line, const std::string& address) {
    // Only the first "%@" is replaced, and 2 is the placeholder's length; a line without one is
    // sent unchanged.
    const auto at = line.find(kAddressPlaceholder);
    if (at != std::string::npos) line.replace(at, 2, address);
    return line;
}

// Null when the command has no web view or the view has no configuration.
std::shared_ptr<AppConfig> configOf(const VantoroCommand& command) {
    const auto view = command.webView();
    return view ? view->config() : nullptr;
}

}  // namespace

std::string VantoroAnalytics::deviceIDForApp(const std::string& app) {
    // One lock, so two web views asking first do not store two ids.
    static std::mutex creation;
    std::lock_guard lock(creation);
    auto& defaults = platform::UserDefaults::standard();
    const std::string key = AppDefaultsKey::deviceid(app);
    // A stored non-empty id is returned as it is; an empty one is replaced.
    if (auto stored = defaults.stringForKey(key); stored && !stored->empty()) return *stored;

    const std::string unique = deviceIdentifier();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::system_clock::now().time_since_epoch());
    // The last 16 characters of the device identifier, a dot and the current epoch seconds; an
    // identifier of 16 characters or fewer is used whole, and a 36-character one keeps characters
    // 20 to 35.
    std::string id = unique.substr(unique.size() > 16 ? unique.size() - 16 : 0) + "." +
                     std::to_string(seconds.count());
    defaults.setString(key, id);
    return id;
}

void VantoroAnalytics::initWithWebView(const std::shared_ptr<VantoroWebView>& webView) {
    // The base class takes the web view first, since openQueue reads its configuration.
    VantoroCommand::initWithWebView(webView);
    openQueue();
}

bool VantoroAnalytics::openQueue() {
    const auto config = configOf(*this);
    // Without a configuration call_once is not entered, so a later call can still open the queue.
    if (!config) return false;
    std::call_once(opened_, [&] {
        strDeviceID_ = deviceIDForApp(config->appName);
        // With no base directory the queue lives in memory only, because load and save do nothing
        // for an empty path.
        if (!config->baseDirectory.empty()) queueFile_ = std::filesystem::path(config->baseDirectory) / kQueueFileName;
        loadQueue();
        bool remain = false;
        {
            std::lock_guard lock(lkEvents);
            // Saving right after loading also drops expired events from the file.
            saveLocked();
            remain = !arEvents.empty();
        }
        // Started outside the lock, because startSender takes its own lock.
        if (remain) startSender();
    });
    return true;
}

std::string VantoroAnalytics::strDeviceID() {
    // Empty until a configuration exists to open the queue.
    return openQueue() ? strDeviceID_ : std::string();
}

void VantoroAnalytics::loadQueue() {
    std::error_code error;
    // A missing file means an empty queue, not an error.
    if (queueFile_.empty() || !std::filesystem::exists(queueFile_, error)) return;
    const auto archive = platform::Archive::readFile(queueFile_);
    if (!archive || archive->className() != kQueueClass) {
        // A queue that cannot be read is kept for inspection; counting starts afresh.
        platform::Files::moveAside(queueFile_);
        return;
    }
    // Events older than kMaximumAge are dropped on load.
    const auto oldest = std::chrono::system_clock::now() - kMaximumAge;
    std::lock_guard lock(lkEvents);
    for (const auto& coded : archive->decodeArchives(kEventsKey)) {
        auto event = std::make_shared<PageEvent>(PageEvent::initWithCoder(coded));
        if (event->date >= oldest) arEvents.push_back(std::move(event));
    }
}

void VantoroAnalytics::saveLocked() const {
    if (queueFile_.empty()) return;
    std::vector<platform::Archive> events;
    // The whole queue is rewritten each time; the caller holds lkEvents.
    for (const auto& event : arEvents) {
        platform::Archive coded(kEventClass);
        event->encodeWithCoder(coded);
        events.push_back(std::move(coded));
    }
    platform::Archive archive(kQueueClass);
    archive.encodeArchives(kEventsKey, events);
    archive.writeFile(queueFile_);  // a failed write is logged; the queue stays in memory
}

void VantoroAnalytics::logPageEvent(const Arguments& arguments, const Options&) {
    const auto config = configOf(*this);
    // Nothing is recorded when the configuration has analytics off.
    if (!config || !config->hasAnalytics || !openQueue()) return;

    std::array<std::string, 6> fields;
    // Six positional arguments are taken, with blanks turned into "+".
    for (std::size_t i = 0; i < fields.size(); ++i) fields[i] = blanksAsPlus(arguments.at(i));
    const auto& [page, query, status, method, bytes, referrer] = fields;

    const DeviceReport device = currentDeviceReport("");
    // The line keeps "%@" for the public address, which is known only at sending time; its date
    // part is the first 19 characters of the report's date.
    const std::string line = device.date.substr(0, 19) + " " + kAddressPlaceholder + " " + strDeviceID_ + " " +
                             method + " " + page + " " + query + " " + status + " " + bytes + " " +
                             userAgent(device) + " http://" + config->appName + "-" + config->relName + "-" +
                             referrer;
    auto event = std::make_shared<PageEvent>();
    event->page = line;
    // The destination is fixed at logging time, so queued events keep their address even if the
    // configuration changes.
    event->url = config->analyticsURL;
    event->date = std::chrono::system_clock::now();
    {
        std::lock_guard lock(lkEvents);
        arEvents.push_back(std::move(event));
        // Saved before sending begins, so a logged event is already on disk if the application
        // stops now.
        saveLocked();
        VTLog("logPageEvent ~~ %s", line.c_str());
    }
    startSender();
}

void VantoroAnalytics::startSender() {
    {
        std::lock_guard lock(senderMutex_);
        if (senderRunning_) {
            // The waiting pass reads the queue, this event included, when its turn comes.
            passWaiting_ = true;
            return;
        }
        // Claimed under the lock before the thread starts, so two callers cannot both start a
        // sender.
        senderRunning_ = true;
    }
    // The thread holds a shared pointer to the object, keeping it alive through every pass.
    platform::Threads::detach([self = shared_from_this()] { self->statsWorker(); }, "statsWorker");
}

void VantoroAnalytics::statsWorker() {
    do {
        sendPass();
    } while (takeWaitingPass());
}

bool VantoroAnalytics::takeWaitingPass() {
    std::lock_guard lock(senderMutex_);
    // senderRunning_ is cleared in the same locked step that reads passWaiting_, so a later
    // startSender sees no sender and starts one, and no event is left waiting.
    senderRunning_ = passWaiting_;
    passWaiting_ = false;
    return senderRunning_;
}

void VantoroAnalytics::sendPass() {
    const auto config = configOf(*this);
    // Without a configuration or an echoed address the pass sends nothing, and the events stay
    // queued for the next pass.
    const auto address =
        config ? echoedAddress(platform::Http::send(queueRequest(EchoIPRequest(config->servicesServer))))
               : std::nullopt;
    if (!address) {
        VTLog("statsWorker ~~ echoip fail");
        return;
    }
    // Sending works from a copy, so lkEvents is not held during network requests and new events
    // can be added meanwhile.
    for (const auto& event : newestFirst()) send(event, *address);
}

std::vector<VantoroAnalytics::EventPtr> VantoroAnalytics::newestFirst() const {
    std::lock_guard lock(lkEvents);
    return {arEvents.rbegin(), arEvents.rend()};
}

void VantoroAnalytics::send(const EventPtr& event, const std::string& publicAddress) {
    const std::string request = QueueMessageRequest(event->url, withAddress(event->page, publicAddress));
    const auto reply = platform::Http::send(queueRequest(request));
    // An empty reply leaves the event queued, with nothing logged.
    if (reply.body.empty()) return;
    VTLog("statsWorker ~~ %s", request.c_str());
    // Only an accepted message removes its event; a refused one stays for a later pass.
    if (messageAccepted(reply)) removeSent(event);
}

void VantoroAnalytics::removeSent(const EventPtr& event) {
    std::lock_guard lock(lkEvents);
    // That very event: others may have been added meanwhile.
    const auto found = std::find(arEvents.begin(), arEvents.end(), event);
    // An event already gone is left alone, and nothing is saved.
    if (found == arEvents.end()) return;
    arEvents.erase(found);
    saveLocked();
}
