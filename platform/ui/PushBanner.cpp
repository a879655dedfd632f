#include "platform/ui/PushBanner.h"

#include "platform/runtime/Log.h"
#include "platform/ui/View.h"

#include <libnotify/notify.h>

#include <memory>
#include <mutex>

namespace platform::ui {
namespace {

std::mutex bannersLock;

std::vector<std::string>& banners() {
    static std::vector<std::string> texts;
    return texts;
}

using ClickHandler = std::function<void()>;

void onActivated(NotifyNotification*, char*, gpointer data) {
    const auto& click = *static_cast<ClickHandler*>(data);
    if (click) click();
}

void deleteHandler(gpointer data) {
    delete static_cast<ClickHandler*>(data);
}

// A server that reads the body as markup would take a push text's "<" or "&" for it; to one
// that does not, escaped text would show its entities.
std::string bodyFor(const std::string& text) {
    GList* capabilities = notify_get_server_caps();
    const bool readsMarkup =
        g_list_find_custom(capabilities, "body-markup", reinterpret_cast<GCompareFunc>(g_strcmp0)) != nullptr;
    g_list_free_full(capabilities, g_free);
    if (!readsMarkup) return text;
    gchar* escaped = g_markup_escape_text(text.c_str(), -1);
    std::string body = escaped;
    g_free(escaped);
    return body;
}

// The notification holds itself until the server reports it closed.
void onClosed(NotifyNotification* notification, gpointer) {
    g_object_unref(notification);
}

}  // namespace

void showPushBanner(const std::string& title, const std::string& text, std::function<void()> onClick) {
    if (backend() == Backend::Headless) {
        std::lock_guard lock(bannersLock);
        banners().push_back(text);
        return;
    }
    if (!notify_is_initted() && !notify_init(title.c_str())) {
        VTLog("Push banner: no notification server");
        return;
    }
    NotifyNotification* notification = notify_notification_new(title.c_str(), bodyFor(text).c_str(), nullptr);
    // GLib owns the handler from here and frees it with the action.
    notify_notification_add_action(notification, "default", "Open", onActivated,
                                   std::make_unique<ClickHandler>(std::move(onClick)).release(), deleteHandler);
    g_signal_connect(notification, "closed", G_CALLBACK(onClosed), nullptr);
    GError* error = nullptr;
    if (!notify_notification_show(notification, &error)) {
        VTLog("Push banner: %s", error ? error->message : "not shown");
        g_clear_error(&error);
        g_object_unref(notification);
    }
}

std::vector<std::string> shownPushBanners() {
    std::lock_guard lock(bannersLock);
    return banners();
}

void resetPushBannersForTests() {
    std::lock_guard lock(bannersLock);
    banners().clear();
}

}  // namespace platform::ui
