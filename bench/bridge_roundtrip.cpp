// Bridge round trips per second in WebKitGTK: page -> command -> event back to the page, one
// call at a time through the page library, against WebKit's own script-message channel
// (window.webkit.messageHandlers) doing the same exchange in the same run. See README.md.
#include "core/bridge/CommandRegistry.h"
#include "core/bridge/VantoroWebView.h"
#include "platform/io/Files.h"
#include "platform/runtime/RunLoop.h"
#include "platform/script/ScriptText.h"
#include "platform/ui/Window.h"
#include "testkit/LoopbackServer.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWarmUp = 50;
int roundTrips = 1000;
int rounds = 5;

// The page answers every pong with the next ping; `send` is the channel under test.
std::string benchPage(const std::string& send) {
    return R"HTML(<html><head><script src="/vantoro.js"></script></head><body><script>
function send(n) { )HTML" + send + R"HTML( }
document.addEventListener('vantoro.bench.pong', function (e) { send(e.n + 1); });
window.onload = function () { send(0); };
</script></body></html>)HTML";
}

// Times the round trips between the warm-up and the last one; the page stops when the last
// ping goes unanswered.
struct Timing {
    std::optional<Clock::time_point> start;
    std::optional<Clock::time_point> end;

    // Whether ping n should be answered.
    bool onPing(int n) {
        if (n == kWarmUp) start = Clock::now();
        if (n == kWarmUp + roundTrips) {
            end = Clock::now();
            return false;
        }
        return true;
    }
    double perSecond() const { return roundTrips / std::chrono::duration<double>(*end - *start).count(); }
};

std::string pongScript(int n) { return platform::EventScript("vantoro.bench.pong").field("n", n); }

// Loads the page and returns its round trips per second, 0 when it does not finish.
double timeRound(Timing& timing, const std::function<void()>& load) {
    timing = {};
    load();
    const bool finished = platform::RunLoop::pumpUntilRealTime([&timing] { return timing.end.has_value(); }, 300);
    return finished ? timing.perSecond() : 0;
}

Timing bridgeTiming;

class BenchPing : public VantoroCommand {
public:
    void ping(const Arguments& arguments, const Options&) {
        const int n = std::atoi(arguments.at(0).c_str());
        if (bridgeTiming.onPing(n)) webView()->injectJS(pongScript(n));
    }
};

// The container's web view, answering through a command; without the bridge's message
// handler the page library falls back to a frame per call.
class BridgeSide {
public:
    BridgeSide(const std::string& url, bool messageHandler) : url_(url), window_("bridge", 400, 300) {
        CommandRegistry::registerClass<BenchPing>("BenchPing", {{"ping", &BenchPing::ping}});
        if (!messageHandler) webView_->unregisterScriptMessageHandler(VantoroWebView::kBridgeMessageHandler);
        window_.setRootView(root_);
        root_->addSubview(webView_);
        window_.show();
    }
    double measure() { return timeRound(bridgeTiming, [this] { webView_->loadURL(url_); }); }

private:
    std::string url_;
    platform::ui::Window window_;
    std::shared_ptr<platform::ui::View> root_ = platform::ui::View::create();
    std::shared_ptr<VantoroWebView> webView_ = VantoroWebView::create({0, 0, 400, 300});
};

Timing channelTiming;

void onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer view) {
    const int n = jsc_value_to_int32(webkit_javascript_result_get_js_value(message));
    if (!channelTiming.onPing(n)) return;
    const std::string script = pongScript(n);
    webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), script.c_str(), -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
}

// A bare WebKit view answering on its own message channel.
class ChannelSide {
public:
    explicit ChannelSide(const std::string& url) : url_(url), window_(gtk_window_new(GTK_WINDOW_TOPLEVEL)) {
        gtk_window_set_default_size(GTK_WINDOW(window_), 400, 300);
        view_ = webkit_web_view_new();
        WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(WEBKIT_WEB_VIEW(view_));
        g_signal_connect(manager, "script-message-received::bench", G_CALLBACK(onScriptMessage), view_);
        webkit_user_content_manager_register_script_message_handler(manager, "bench");
        gtk_container_add(GTK_CONTAINER(window_), view_);
        gtk_widget_show_all(window_);
    }
    ~ChannelSide() { gtk_widget_destroy(window_); }
    ChannelSide(const ChannelSide&) = delete;
    ChannelSide& operator=(const ChannelSide&) = delete;

    double measure() {
        return timeRound(channelTiming, [this] { webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view_), url_.c_str()); });
    }

private:
    std::string url_;
    GtkWidget* window_;
    GtkWidget* view_;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) roundTrips = std::max(1, std::atoi(argv[1]));
    if (argc > 2) rounds = std::max(1, std::atoi(argv[2]));
    platform::RunLoop::bindMainThread();
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "bridge_roundtrip needs a display: run it under xvfb-run -a\n");
        return 1;
    }
    platform::ui::setBackend(platform::ui::Backend::Gtk);

    const auto library = platform::Files::readFile(std::filesystem::path(TOLBIN_RESOURCES_DIR) / "vantoro_iphone.js");
    if (!library) {
        std::fprintf(stderr, "vantoro_iphone.js not found\n");
        return 1;
    }
    testkit::LoopbackServer server;
    server.reply("/vantoro.js", testkit::CannedReply(200, *library, "application/javascript"));
    server.reply("/bridge.html",
                 testkit::CannedReply(200, benchPage("Vantoro.exec('BenchPing', 'ping', [String(n)]);"), "text/html"));
    server.reply("/channel.html",
                 testkit::CannedReply(200, benchPage("window.webkit.messageHandlers.bench.postMessage(n);"), "text/html"));

    // The sides take turns, so that a busy spell of the machine weighs on all alike.
    BridgeSide bridgeSide(server.url("/bridge.html"), true);
    BridgeSide frameSide(server.url("/bridge.html"), false);
    ChannelSide channelSide(server.url("/channel.html"));
    std::vector<double> bridgeRates, frameRates, channelRates, ratios, frameRatios;
    std::printf("round trips: %d a round (after %d to warm up), %d rounds\n", roundTrips, kWarmUp, rounds);
    for (int round = 1; round <= rounds; ++round) {
        const double bridge = bridgeSide.measure();
        const double frames = frameSide.measure();
        const double channel = channelSide.measure();
        if (bridge <= 0 || frames <= 0 || channel <= 0) {
            std::fprintf(stderr, "round %d did not finish\n", round);
            return 1;
        }
        bridgeRates.push_back(bridge);
        frameRates.push_back(frames);
        channelRates.push_back(channel);
        ratios.push_back(bridge / channel);
        frameRatios.push_back(frames / channel);
        std::printf("round %d: bridge %.1f/s, by frames %.1f/s, channel %.1f/s, ratio %.3f\n", round, bridge, frames,
                    channel, ratios.back());
    }
    std::printf("bridge (page library):   %.1f round trips/s (median)\n", median(bridgeRates));
    std::printf("bridge by frames:        %.1f round trips/s (median; pages without the handler)\n",
                median(frameRates));
    std::printf("WebKit message channel:  %.1f round trips/s (median)\n", median(channelRates));
    std::printf("ratio by frames:         %.3f (median of the rounds)\n", median(frameRatios));
    std::printf("ratio bridge / channel:  %.3f (median of the rounds)\n", median(ratios));
    return 0;
}
