#pragma once

#include "testkit/GtkTestSupport.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

namespace testkit {

// A connection of its own to the session bus, as another program (a sound menu, a media-key
// daemon) has. Calls wait for their answer while the main loop runs, so a service of this very
// process can answer them.
class SessionBusClient {
public:
    SessionBusClient() {
        GError* error = nullptr;
        connection_ = newConnection(&error);
        if (error) {
            ADD_FAILURE() << "no session bus (run under dbus-run-session): " << error->message;
            g_error_free(error);
        }
    }
    ~SessionBusClient() {
        if (connection_) g_object_unref(connection_);
    }
    SessionBusClient(const SessionBusClient&) = delete;
    SessionBusClient& operator=(const SessionBusClient&) = delete;

    // A connection of its own to the session bus; null, with the error set, without one.
    static GDBusConnection* newConnection(GError** error) {
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, error);
        if (!address) return nullptr;
        const auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
        GDBusConnection* connection = g_dbus_connection_new_for_address_sync(address, flags, nullptr, nullptr, error);
        g_free(address);
        return connection;
    }

    // The MPRIS name this process owns.
    static std::string playerName() { return "org.mpris.MediaPlayer2.tolbin.instance" + std::to_string(getpid()); }

    // The reply's first value (null for none); a failed call fails the test. The name may still
    // be on its way: a service asks the bus for it without waiting for the answer.
    GVariant* call(const std::string& name, const char* path, const char* interface, const char* method,
                   GVariant* parameters = nullptr) {
        if (!connection_) return nullptr;
        EXPECT_TRUE(waitForOwner(name)) << name << " never appeared on the bus";
        Reply reply;
        g_dbus_connection_call(connection_, name.c_str(), path, interface, method, parameters, nullptr,
                               G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &Reply::arrived, &reply);
        EXPECT_TRUE(tolbin::test::pumpUntil([&] { return reply.done; })) << method << " was never answered";
        if (reply.error) {
            ADD_FAILURE() << method << ": " << reply.error->message;
            g_error_free(reply.error);
            return nullptr;
        }
        GVariant* first = g_variant_n_children(reply.value) > 0 ? g_variant_get_child_value(reply.value, 0) : nullptr;
        g_variant_unref(reply.value);
        return first;
    }

    // The value of a property, read through org.freedesktop.DBus.Properties.
    GVariant* property(const std::string& name, const char* path, const char* interface, const char* property) {
        GVariant* boxed = call(name, path, "org.freedesktop.DBus.Properties", "Get",
                               g_variant_new("(ss)", interface, property));
        if (!boxed) return nullptr;
        GVariant* value = g_variant_get_variant(boxed);
        g_variant_unref(boxed);
        return value;
    }

private:
    bool waitForOwner(const std::string& name) {
        bool owned = false;
        const guint watch = g_bus_watch_name_on_connection(
            connection_, name.c_str(), G_BUS_NAME_WATCHER_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, const gchar*, gpointer owned) { *static_cast<bool*>(owned) = true; },
            nullptr, &owned, nullptr);
        const bool appeared = tolbin::test::pumpUntil([&] { return owned; });
        g_bus_unwatch_name(watch);
        return appeared;
    }

    struct Reply {
        bool done = false;
        GVariant* value = nullptr;
        GError* error = nullptr;

        static void arrived(GObject* source, GAsyncResult* result, gpointer self) {
            auto* reply = static_cast<Reply*>(self);
            reply->value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &reply->error);
            reply->done = true;
        }
    };

    GDBusConnection* connection_ = nullptr;
};

}  // namespace testkit
