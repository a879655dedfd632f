/*
 * Serves Inhibit and UnInhibit of org.freedesktop.ScreenSaver over a connection of its own. The
 * constructor registers the object, asks for the well-known name and pumps the main loop until the
 * bus grants or refuses it. Calls then come through onMethodCall on the main loop, which replies
 * and appends a Call. Without a session bus the constructor records a test failure and leaves
 * everything unset, and the destructor then does nothing.
 */
#pragma once

#include "testkit/GtkTestSupport.h"
#include "testkit/SessionBusClient.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testkit {

// The desktop's screensaver (org.freedesktop.ScreenSaver) on the test's session bus: it hands
// out a cookie for each Inhibit and records every call. It answers on the main loop, so the
// container's calls must not wait for it there.
class ScreenSaverStandIn {
public:
    struct Call {
        std::string method;             // "Inhibit" or "UnInhibit"
        std::string applicationName;    // Inhibit's
        std::uint32_t cookie = 0;       // handed out by Inhibit, given back by UnInhibit
    };

    ScreenSaverStandIn() {
        GError* error = nullptr;
        connection_ = SessionBusClient::newConnection(&error);
        if (!connection_) {
            ADD_FAILURE() << "no session bus (run under dbus-run-session): " << error->message;
            g_error_free(error);
            return;
        }
        node_ = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
        // One table serves every instance; the instance itself travels as the user data.
        static const GDBusInterfaceVTable vtable{&ScreenSaverStandIn::onMethodCall, nullptr, nullptr, {}};
        // interfaces[0] is the only interface kIntrospection declares.
        object_ = g_dbus_connection_register_object(connection_, kPath, node_->interfaces[0], &vtable, this, nullptr,
                                                    nullptr);
        // The callbacks only set owned_, to true when the name is acquired and false when it is
        // lost, so owned_ stays empty until the bus answers.
        owner_ = g_bus_own_name_on_connection(
            connection_, kName, G_BUS_NAME_OWNER_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, gpointer self) { static_cast<ScreenSaverStandIn*>(self)->owned_ = true; },
            [](GDBusConnection*, const gchar*, gpointer self) { static_cast<ScreenSaverStandIn*>(self)->owned_ = false; },
            this, nullptr);
        // pumpUntil gives false at its deadline; the check passes only when the bus granted the
        // name.
        EXPECT_TRUE(tolbin::test::pumpUntil([&] { return owned_.has_value(); }) && *owned_)
            << "the stand-in could not take " << kName;
    }
    ~ScreenSaverStandIn() {
        if (!connection_) return;
        // Releases the name and the object before the node info they were built from, then flushes
        // so replies already queued are sent before the connection is dropped.
        g_bus_unown_name(owner_);
        g_dbus_connection_unregister_object(connection_, object_);
        g_dbus_node_info_unref(node_);
        g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
    }
    ScreenSaverStandIn(const ScreenSaverStandIn&) = delete;
    ScreenSaverStandIn& operator=(const ScreenSaverStandIn&) = delete;

    // The calls so far, oldest first.
    const std::vector<Call>& calls() const { return calls_; }

private:
    static constexpr const char* kName = "org.freedesktop.ScreenSaver";
    static constexpr const char* kPath = "/org/freedesktop/ScreenSaver";
    static constexpr const char* kIntrospection = R"XML(<node>
  <interface name="org.freedesktop.ScreenSaver">
    <method name="Inhibit">
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="UnInhibit"><arg type="u" direction="in"/></method>
  </interface>
</node>)XML";

    // Only Inhibit and UnInhibit are declared, so anything other than Inhibit is handled as
    // UnInhibit.
    static void onMethodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
        auto& standIn = *static_cast<ScreenSaverStandIn*>(self);
        Call call{method, {}, 0};
        if (call.method == "Inhibit") {
            const gchar* applicationName = nullptr;
            // The second string, the reason, is skipped.
            g_variant_get(parameters, "(&s&s)", &applicationName, nullptr);
            call.applicationName = applicationName;
            // Cookies count up from lastCookie_: the first Inhibit gets 41, the next 42.
            call.cookie = ++standIn.lastCookie_;
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", call.cookie));
        } else {
            g_variant_get(parameters, "(u)", &call.cookie);
            g_dbus_method_invocation_return_value(invocation, nullptr);
        }
        // Recorded after the reply, so calls_ keeps arrival order.
        standIn.calls_.push_back(std::move(call));
    }

    GDBusConnection* connection_ = nullptr;
    GDBusNodeInfo* node_ = nullptr;
    guint object_ = 0;
    guint owner_ = 0;
    std::optional<bool> owned_;  // unknown until the bus answered
    std::vector<Call> calls_;
    std::uint32_t lastCookie_ = 40;  // any start: the container must give back what it was handed
};

}  // namespace testkit
