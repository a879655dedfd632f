// Bridge round trips per second in WebKitGTK: page -> command -> event back to the page, one
// call at a time through the page library, against WebKit's own script-message channel
// (window.webkit.messageHandlers) doing the same exchange in the same run. See README.md.
#include "Quantile.h"
#include "core/bridge/CommandRegistry.h"
#include "core/bridge/VantoroWebView.h"
#include "platform/io/Files.h"
#include "platform/runtime/RunLoop.h"
#include "platform/script/ScriptText.h"
#include "platform/ui/Window.h"
#include "testkit/BuildPaths.h"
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
int batchTrips = 50;
int batches = 200;

// The page answers every pong with the next ping, from 0 each time native code calls start();
// `send` is the channel under test.
std::string benchPage(const std::string& send) {
    return R"HTML(<html><head><script src="/vantoro.js"></script></head><body><script>
function send(n) { )HTML" + send + R"HTML( }
function start() { send(0); }
document.addEventListener('vantoro.bench.pong', function (e) { send(e.n + 1); });
window.onload = start;
</script></body></html>)HTML";
}

// Times one batch, from its first ping to its last, which goes unanswered: the page then
// waits for the next start().
struct Timing {
    int trips = 0;
    std::optional<Clock::time_point> start;
    std::optional<Clock::time_point> end;

    // Whether ping n should be answered.
    bool onPing(int n) {
        if (n == 0) start = Clock::now();
        if (n < trips) return true;
        end = Clock::now();
        return false;
    }
    double perSecond() const { return trips / std::chrono::duration<double>(*end - *start).count(); }
};

std::string pongScript(int n) { return platform::EventScript("vantoro.bench.pong").field("n", n); }

// Runs one batch of `trips` round trips begun by `begin`; its round trips per second, 0 when it
// does not finish.
double timeBatch(Timing& timing, int trips, const std::function<void()>& begin) {
    timing = {trips, {}, {}};
    begin();
    const bool finished = platform::RunLoop::pumpUntilRealTime([&timing] { return timing.end.has_value(); }, 300);
    return finished ? timing.perSecond() : 0;
}

// Every side's interface to the loop that interleaves them.
class Side {
public:
    virtual ~Side() = default;
    // Loads the page, whose load runs the warm-up batch; false when it does not finish.
    virtual bool warmUp() = 0;
    virtual double batch() = 0;
};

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
class BridgeSide : public Side {
public:
    BridgeSide(const std::string& url, bool messageHandler) : url_(url), window_("bridge", 400, 300) {
        CommandRegistry::registerClass<BenchPing>("BenchPing", {{"ping", &BenchPing::ping}});
        if (!messageHandler) webView_->unregisterScriptMessageHandler(VantoroWebView::kBridgeMessageHandler);
        window_.setRootView(root_);
        root_->addSubview(webView_);
        window_.show();
    }
    bool warmUp() override { return timeBatch(bridgeTiming, kWarmUp, [this] { webView_->loadURL(url_); }) > 0; }
    double batch() override {
        return timeBatch(bridgeTiming, batchTrips, [this] { webView_->injectJS("start();"); });
    }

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
class ChannelSide : public Side {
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

    bool warmUp() override {
        return timeBatch(channelTiming, kWarmUp, [this] { webkit_web_view_load_uri(webView(), url_.c_str()); }) > 0;
    }
    double batch() override {
        return timeBatch(channelTiming, batchTrips, [this] {
            webkit_web_view_evaluate_javascript(webView(), "start();", -1, nullptr, nullptr, nullptr, nullptr, nullptr);
        });
    }

private:
    WebKitWebView* webView() const { return WEBKIT_WEB_VIEW(view_); }

    std::string url_;
    GtkWidget* window_;
    GtkWidget* view_;
};

// The median, and the middle half of the batches as the spread.
void printRatio(const char* name, const std::vector<double>& ratios) {
    std::printf("%s %.3f (median of the batches; middle half %.3f-%.3f, all %.3f-%.3f)\n", name,
                quantile(ratios, 0.5), quantile(ratios, 0.25), quantile(ratios, 0.75), quantile(ratios, 0),
                quantile(ratios, 1));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) batchTrips = std::max(1, std::atoi(argv[1]));
    if (argc > 2) batches = std::max(1, std::atoi(argv[2]));
    platform::RunLoop::bindMainThread();
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "bridge_roundtrip needs a display: run it under xvfb-run -a\n");
        return 1;
    }
    platform::ui::setBackend(platform::ui::Backend::Gtk);

    const auto library = platform::Files::readFile(testkit::paths::builtBundle() / "vantoro_iphone.js");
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

    // The sides take turns in small batches, each batch starting with another side, so that a
    // busy spell of the machine weighs on all alike; each batch's ratios compare sides measured
    // moments apart.
    BridgeSide bridgeSide(server.url("/bridge.html"), true);
    BridgeSide frameSide(server.url("/bridge.html"), false);
    ChannelSide channelSide(server.url("/channel.html"));
    const std::vector<Side*> sides{&bridgeSide, &frameSide, &channelSide};
    for (Side* side : sides) {
        if (!side->warmUp()) {
            std::fprintf(stderr, "a page did not load and warm up\n");
            return 1;
        }
    }
    std::vector<double> bridgeRates, frameRates, channelRates, ratios, frameRatios;
    std::printf("round trips: %d a batch, %d batches a side, interleaved\n", batchTrips, batches);
    for (int batch = 0; batch < batches; ++batch) {
        std::vector<double> rates(sides.size());
        for (size_t turn = 0; turn < sides.size(); ++turn) {
            const size_t side = (batch + turn) % sides.size();
            rates[side] = sides[side]->batch();
            if (rates[side] <= 0) {
                std::fprintf(stderr, "batch %d did not finish\n", batch + 1);
                return 1;
            }
        }
        bridgeRates.push_back(rates[0]);
        frameRates.push_back(rates[1]);
        channelRates.push_back(rates[2]);
        ratios.push_back(rates[0] / rates[2]);
        frameRatios.push_back(rates[1] / rates[2]);
    }
    std::printf("bridge (page library):   %.1f round trips/s (median)\n", quantile(bridgeRates, 0.5));
    std::printf("bridge by frames:        %.1f round trips/s (median; pages without the handler)\n",
                quantile(frameRates, 0.5));
    std::printf("WebKit message channel:  %.1f round trips/s (median)\n", quantile(channelRates, 0.5));
    printRatio("ratio by frames:        ", frameRatios);
    printRatio("ratio bridge / channel: ", ratios);
    return 0;
}
