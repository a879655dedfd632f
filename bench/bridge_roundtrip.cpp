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

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWarmUp = 50;
int roundTrips = 1000;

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

bool pumpUntil(const std::function<bool()>& done) {
    return platform::RunLoop::pumpUntilRealTime(done, 300);
}

Timing bridgeTiming;

class BenchPing : public VantoroCommand {
public:
    void ping(const Arguments& arguments, const Options&) {
        const int n = std::atoi(arguments.at(0).c_str());
        if (bridgeTiming.onPing(n)) webView()->injectJS(pongScript(n));
    }
};

double measureBridge(testkit::LoopbackServer& server) {
    CommandRegistry::registerClass<BenchPing>("BenchPing", {{"ping", &BenchPing::ping}});
    platform::ui::Window window("bridge", 400, 300);
    auto root = platform::ui::View::create();
    window.setRootView(root);
    const auto webView = VantoroWebView::create({0, 0, 400, 300});
    root->addSubview(webView);
    window.show();
    webView->loadURL(server.url("/bridge.html"));
    if (!pumpUntil([] { return bridgeTiming.end.has_value(); })) return 0;
    return bridgeTiming.perSecond();
}

Timing channelTiming;

void onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer view) {
    const int n = jsc_value_to_int32(webkit_javascript_result_get_js_value(message));
    if (!channelTiming.onPing(n)) return;
    const std::string script = pongScript(n);
    webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), script.c_str(), -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
}

double measureMessageChannel(testkit::LoopbackServer& server) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
    GtkWidget* view = webkit_web_view_new();
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(WEBKIT_WEB_VIEW(view));
    g_signal_connect(manager, "script-message-received::bench", G_CALLBACK(onScriptMessage), view);
    webkit_user_content_manager_register_script_message_handler(manager, "bench");
    gtk_container_add(GTK_CONTAINER(window), view);
    gtk_widget_show_all(window);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), server.url("/channel.html").c_str());
    const bool finished = pumpUntil([] { return channelTiming.end.has_value(); });
    gtk_widget_destroy(window);
    return finished ? channelTiming.perSecond() : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) roundTrips = std::max(1, std::atoi(argv[1]));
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

    const double bridge = measureBridge(server);
    const double channel = measureMessageChannel(server);
    std::printf("round trips:             %d (after %d to warm up)\n", roundTrips, kWarmUp);
    std::printf("bridge (page library):   %.1f round trips/s\n", bridge);
    std::printf("WebKit message channel:  %.1f round trips/s\n", channel);
    std::printf("ratio bridge / channel:  %.3f\n", channel > 0 ? bridge / channel : 0.0);
    return bridge > 0 && channel > 0 ? 0 : 1;
}
