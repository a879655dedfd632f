/*
 * Serves the freedesktop notification interface on the session bus from its own thread and GLib
 * main context, so calls are answered while the test thread blocks. The constructor starts the
 * thread and waits up to 60 seconds for the bus to grant or refuse the name, reporting failure
 * through gtest. Notify calls are parsed into the shown list with rising ids, and capability and
 * server-information queries are answered. CloseNotification and invokeAction emit signals. All
 * state the test thread reads is under one mutex. The destructor queues a quit on the server's
 * context and joins, letting the thread release the name and the connection.
 */
#include "testkit/NotificationServer.h"

#include "testkit/SessionBusClient.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace testkit {
namespace {

constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";

// The XML fixes the argument types that GDBus checks before dispatch; Notify's eight inputs must
// match the format string in record.
constexpr const char* kIntrospection = R"XML(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>)XML";

// The closing reason "closed by a call to CloseNotification".
constexpr guint32 kClosedByCall = 3;

}  // namespace

struct NotificationServer::State {
    GMainContext* context = g_main_context_new();
    // The loop runs on this private context, not on the global default one.
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    GDBusConnection* connection = nullptr;
    std::thread thread;

    mutable std::mutex mutex;
    std::condition_variable settled;
    std::optional<bool> ownsName;  // unknown until the bus answered
    std::vector<Notification> shown;
    // Ids are pre-incremented, so the first notification gets 1.
    guint32 lastId = 0;
    std::vector<std::string> capabilities{"actions", "body"};

    ~State() {
        g_main_loop_unref(loop);
        g_main_context_unref(context);
    }

    void nameSettled(bool owned) {
        std::lock_guard lock(mutex);
        ownsName = owned;
        settled.notify_all();
    }

    guint32 record(GVariant* parameters) {
        Notification notification;
        const gchar* appName = nullptr;
        const gchar* summary = nullptr;
        const gchar* body = nullptr;
        GVariantIter* actions = nullptr;
        // &s borrows strings that live only as long as parameters, hence the copies below; a null
        // target skips replaces_id, icon, hints and timeout.
        g_variant_get(parameters, "(&su&s&s&sas@a{sv}i)", &appName, nullptr, nullptr, &summary, &body, &actions,
                      nullptr, nullptr);
        notification.appName = appName;
        notification.summary = summary;
        notification.body = body;
        const gchar* action = nullptr;
        while (g_variant_iter_next(actions, "&s", &action)) notification.actions.emplace_back(action);
        g_variant_iter_free(actions);
        // The lock covers only the id and the list; parsing needs none.
        std::lock_guard lock(mutex);
        notification.id = ++lastId;
        shown.push_back(std::move(notification));
        return lastId;
    }

    static void onMethodCall(GDBusConnection* connection, const gchar*, const gchar*, const gchar*,
                             const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                             gpointer self) {
        auto& state = *static_cast<State*>(self);
        const std::string name = method;
        if (name == "Notify") {
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", state.record(parameters)));
        } else if (name == "GetCapabilities") {
            // The lock stays held while the c_str pointers are in use, since setCapabilities can
            // replace the vector; ^as needs the null terminator pushed below.
            std::lock_guard lock(state.mutex);
            std::vector<const gchar*> capabilities;
            for (const auto& capability : state.capabilities) capabilities.push_back(capability.c_str());
            capabilities.push_back(nullptr);
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities.data()));
        } else if (name == "GetServerInformation") {
            g_dbus_method_invocation_return_value(invocation,
                                                  g_variant_new("(ssss)", "stand-in", "tolbin tests", "1.0", "1.2"));
        } else {  // CloseNotification
            guint32 id = 0;
            g_variant_get(parameters, "(u)", &id);
            g_dbus_connection_emit_signal(connection, nullptr, kPath, kInterface, "NotificationClosed",
                                          g_variant_new("(uu)", id, kClosedByCall), nullptr);
            // A null value answers a method that has no outputs.
            g_dbus_method_invocation_return_value(invocation, nullptr);
        }
    }

    // The server's thread: its own connection and main context, so it answers whatever the
    // main thread waits for.
    void serve() {
        // This is pushed first so that the connection and the name-ownership callbacks dispatch on
        // this thread's context.
        g_main_context_push_thread_default(context);
        GError* error = nullptr;
        connection = SessionBusClient::newConnection(&error);
        if (!connection) {
            ADD_FAILURE() << "no session bus (run under dbus-run-session): " << error->message;
            g_error_free(error);
            // Settles the name as not owned so that the constructor stops waiting at once.
            nameSettled(false);
            g_main_context_pop_thread_default(context);
            return;
        }
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
        // Static because the registration keeps a pointer to the vtable until it is unregistered.
        static const GDBusInterfaceVTable vtable{&State::onMethodCall, nullptr, nullptr, {}};
        const guint object = g_dbus_connection_register_object(connection, kPath, node->interfaces[0], &vtable, this,
                                                               nullptr, nullptr);
        const guint owner = g_bus_own_name_on_connection(
            connection, kName, G_BUS_NAME_OWNER_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, gpointer self) { static_cast<State*>(self)->nameSettled(true); },
            [](GDBusConnection*, const gchar*, gpointer self) { static_cast<State*>(self)->nameSettled(false); }, this,
            nullptr);
        // Blocks until the destructor's quit; the steps below then release the name, unregister
        // the object and flush queued signals before dropping the connection.
        g_main_loop_run(loop);
        g_bus_unown_name(owner);
        g_dbus_connection_unregister_object(connection, object);
        g_dbus_node_info_unref(node);
        g_dbus_connection_flush_sync(connection, nullptr, nullptr);
        g_object_unref(connection);
        g_main_context_pop_thread_default(context);
    }
};

NotificationServer::NotificationServer() : state_(std::make_unique<State>()) {
    // The raw pointer stays valid because the destructor joins before state_ is freed.
    state_->thread = std::thread([state = state_.get()] { state->serve(); });
    std::unique_lock lock(state_->mutex);
    const bool answered = state_->settled.wait_for(lock, std::chrono::seconds(60),
                                                   [&] { return state_->ownsName.has_value(); });
    // On a timeout, answered is false and ownsName is not dereferenced.
    EXPECT_TRUE(answered && *state_->ownsName) << "the notification server could not take " << kName;
}

NotificationServer::~NotificationServer() {
    // The quit is queued onto the server's context and runs on its thread, which then leaves
    // g_main_loop_run in serve.
    g_main_context_invoke(state_->context, [](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
    }, state_->loop);
    state_->thread.join();
}

void NotificationServer::setCapabilities(std::vector<std::string> capabilities) {
    std::lock_guard lock(state_->mutex);
    state_->capabilities = std::move(capabilities);
}

std::vector<NotificationServer::Notification> NotificationServer::shown() const {
    std::lock_guard lock(state_->mutex);
    return state_->shown;
}

void NotificationServer::invokeAction(std::uint32_t id, const std::string& action) {
    // connection stays null when the server thread found no bus, and then nothing is sent.
    if (!state_->connection) return;
    g_dbus_connection_emit_signal(state_->connection, nullptr, kPath, kInterface, "ActionInvoked",
                                  g_variant_new("(us)", id, action.c_str()), nullptr);
}

}  // namespace testkit
