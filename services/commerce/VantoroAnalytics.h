#pragma once

#include "core/bridge/AnalyticsIdentity.h"
#include "core/bridge/VantoroCommand.h"
#include "services/commerce/PageEvent.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Records page events in a persistent queue ("analytics.dat" in the application's data
// folder) and sends them to the maker's statistics queue from a sender thread. Every logged
// event asks for a sender pass (an echo for the public address, then the whole queue). Passes
// run one at a time on one thread, and at most one more waits behind the running one, reading
// the queue when its turn comes: a page logging in a loop cannot pile up threads, and no event
// goes out twice. The queue lock is never held during a request, so logging never waits for
// the network.
class VantoroAnalytics : public VantoroCommand,
                         public AnalyticsIdentity,
                         public std::enable_shared_from_this<VantoroAnalytics> {
public:
    // Events older than this (30 days) are dropped unsent when the queue is loaded.
    static constexpr auto kMaximumAge = std::chrono::seconds(2592000);

    // Opens the queue of the web view's application (below), when it has one yet.
    void initWithWebView(const std::shared_ptr<VantoroWebView>& webView) override;

    // Arguments: page, query, status, method, bytes, referrer page. No answer. Only when the
    // configuration has analytics.
    void logPageEvent(const Arguments& arguments, const Options& options);

    // "<last 16 characters of the device identifier>.<seconds since 1970 at creation>"; empty
    // while the web view has no application. Any thread.
    std::string strDeviceID() override;

    // The sender thread's body: runs passes until none waits.
    void statsWorker();

    // The device id for the application of that name, made and stored on first use and
    // never changed afterwards. Any thread.
    static std::string deviceIDForApp(const std::string& app);

private:
    using EventPtr = std::shared_ptr<const PageEvent>;

    // Once, as soon as the web view's configuration names the application (a web view may
    // log before it has one): reads or makes the device id, loads the queue, drops what is too
    // old and starts a sender when events remain. False while there is no configuration.
    bool openQueue();
    void loadQueue();
    // Under lkEvents.
    void saveLocked() const;
    std::vector<EventPtr> newestFirst() const;
    void removeSent(const EventPtr& event);
    void startSender();
    // Takes the waiting pass, or marks the sender ended when there is none.
    bool takeWaitingPass();
    // One echo, then every queued event from the newest to the oldest.
    void sendPass();
    void send(const EventPtr& event, const std::string& publicAddress);

    // Set once by openQueue, read-only afterwards.
    std::once_flag opened_;
    std::filesystem::path queueFile_;  // empty without a data folder: kept in memory only
    std::string strDeviceID_;

    // Guards arEvents and the queue file.
    mutable std::mutex lkEvents;
    std::vector<EventPtr> arEvents;  // oldest first

    // Guards the sender's state.
    std::mutex senderMutex_;
    bool senderRunning_ = false;
    bool passWaiting_ = false;
};
