/*
 * Makes the process an MPRIS media player on the session bus, so the desktop's media keys and
 * sound menus can drive it. beginReceivingRemoteControlEvents connects once, registers both
 * introspected interfaces at the fixed object path through exportPlayer, then claims a per-process
 * bus name. Incoming calls go to onMethodCall and property reads go to onGetProperty, both through
 * one shared vtable. The six transport methods of the Player interface are translated through
 * kPlayerMethods into subtypes and handed to the receiver held by receiver(), which
 * setRemoteControlReceiver may replace at any time.
 */
#include "platform/ui/RemoteControls.h"

#include "platform/runtime/Log.h"

#include <gio/gio.h>
#include <unistd.h>

#include <string>
#include <string_view>

namespace platform::ui {
namespace {

// Both interfaces are registered at this one path, which media clients look up under the owned bus
// name.
constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";
constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";

// The two interfaces every MPRIS player exports. Properties are read-only: the container
// takes commands and reports no track, position or volume of its own.
constexpr const char* kIntrospection = R"XML(<node>
  <interface name="org.mpris.MediaPlayer2">
    <method name="Raise"/>
    <method name="Quit"/>
    <property name="CanQuit" type="b" access="read"/>
    <property name="CanRaise" type="b" access="read"/>
    <property name="HasTrackList" type="b" access="read"/>
    <property name="Identity" type="s" access="read"/>
    <property name="SupportedUriSchemes" type="as" access="read"/>
    <property name="SupportedMimeTypes" type="as" access="read"/>
  </interface>
  <interface name="org.mpris.MediaPlayer2.Player">
    <method name="Next"/>
    <method name="Previous"/>
    <method name="Pause"/>
    <method name="PlayPause"/>
    <method name="Stop"/>
    <method name="Play"/>
    <method name="Seek"><arg name="Offset" type="x" direction="in"/></method>
    <method name="SetPosition">
      <arg name="TrackId" type="o" direction="in"/>
      <arg name="Position" type="x" direction="in"/>
    </method>
    <method name="OpenUri"><arg name="Uri" type="s" direction="in"/></method>
    <signal name="Seeked"><arg name="Position" type="x"/></signal>
    <property name="PlaybackStatus" type="s" access="read"/>
    <property name="Rate" type="d" access="read"/>
    <property name="Metadata" type="a{sv}" access="read"/>
    <property name="Volume" type="d" access="read"/>
    <property name="Position" type="x" access="read"/>
    <property name="MinimumRate" type="d" access="read"/>
    <property name="MaximumRate" type="d" access="read"/>
    <property name="CanGoNext" type="b" access="read"/>
    <property name="CanGoPrevious" type="b" access="read"/>
    <property name="CanPlay" type="b" access="read"/>
    <property name="CanPause" type="b" access="read"/>
    <property name="CanSeek" type="b" access="read"/>
    <property name="CanControl" type="b" access="read"/>
  </interface>
</node>)XML";

// Pairs a Player method name with the subtype the receiver gets; the names must match the method
// names in the introspection XML exactly, because onMethodCall compares them as strings.
struct PlayerMethod {
    std::string_view name;
    int subtype;
};

// Only these six reach the receiver; Seek, SetPosition, OpenUri and the base interface's Raise and
// Quit are answered but otherwise ignored.
constexpr PlayerMethod kPlayerMethods[] = {
    {"Play", RemoteControlPlay},           {"Pause", RemoteControlPause},
    {"Stop", RemoteControlStop},           {"PlayPause", RemoteControlTogglePlayPause},
    {"Next", RemoteControlNextTrack},      {"Previous", RemoteControlPreviousTrack},
};

// A function-local static, so the receiver exists before any D-Bus callback or setter first
// touches it; an empty std::function means no receiver, which onMethodCall checks before each
// call.
RemoteControlReceiver& receiver() {
    static RemoteControlReceiver current;
    return current;
}

void onMethodCall(GDBusConnection*, const gchar*, const gchar*, const gchar* interface, const gchar* method,
                  GVariant*, GDBusMethodInvocation* invocation, gpointer) {
    // Every call, whatever its interface or method, gets an empty success reply before anything
    // else, so callers never wait on an unanswered call, even for methods that do nothing here.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (std::string_view(interface) != kPlayerInterface) return;
    for (const auto& known : kPlayerMethods) {
        // For example, a PlayPause call from a media key matches the fourth entry and calls the
        // receiver with RemoteControlTogglePlayPause (103); a name found in no entry calls
        // nothing.
        if (known.name == method && receiver()) receiver()(known.subtype);
    }
}

GVariant* emptyStringList() { return g_variant_new_strv(nullptr, 0); }

// Answers every property with a constant: the capabilities that mark transport controls as usable
// are true; seeking, quitting, raising and a track list are false; and any name outside the XML
// fails with the D-Bus unknown-property error.
GVariant* onGetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                        GError** error, gpointer) {
    const std::string_view name(property);
    if (name == "CanQuit" || name == "CanRaise" || name == "HasTrackList" || name == "CanSeek") {
        return g_variant_new_boolean(FALSE);
    }
    if (name == "CanGoNext" || name == "CanGoPrevious" || name == "CanPlay" || name == "CanPause" ||
        name == "CanControl") {
        return g_variant_new_boolean(TRUE);
    }
    if (name == "Identity") return g_variant_new_string("tolbin");
    if (name == "SupportedUriSchemes" || name == "SupportedMimeTypes") return emptyStringList();
    // The container does not know what its page plays.
    if (name == "PlaybackStatus") return g_variant_new_string("Stopped");
    if (name == "Rate" || name == "MinimumRate" || name == "MaximumRate" || name == "Volume") {
        // One value serves the rate, both rate bounds and the volume, so the advertised rate range
        // is the single value 1.0.
        return g_variant_new_double(1.0);
    }
    if (name == "Metadata") return g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0);
    if (name == "Position") return g_variant_new_int64(0);
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No property %s", property);
    return nullptr;
}

// No property setter is given, because every property is read-only in the introspection XML.
constexpr GDBusInterfaceVTable kVTable = {onMethodCall, onGetProperty, nullptr, {}};

// Registers both interfaces on the bus connection; false when the bus refused them.
bool exportPlayer(GDBusConnection* bus) {
    // Parsed once for the process and never freed, since the registered interface infos point into
    // it for as long as the objects stay exported.
    static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    for (GDBusInterfaceInfo** interface = node->interfaces; *interface; ++interface) {
        GError* error = nullptr;
        // A failure on either interface returns false at once, and the caller then requests no bus
        // name.
        if (!g_dbus_connection_register_object(bus, kObjectPath, *interface, &kVTable, nullptr, nullptr, &error)) {
            logError("tolbin: remote controls unavailable: %s", error->message);
            g_error_free(error);
            return false;
        }
    }
    return true;
}

}  // namespace

void setRemoteControlReceiver(RemoteControlReceiver newReceiver) {
    receiver() = std::move(newReceiver);
}

void beginReceivingRemoteControlEvents() {
    // A plain static flag: a second call returns even when the first one found no bus, so a failed
    // start is never retried.
    static bool begun = false;
    if (begun) return;
    begun = true;
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        VTLog("no session bus for remote controls: %s", error->message);
        g_error_free(error);
        return;
    }
    // The name is for the process's lifetime, as is the bus connection that holds it.
    if (exportPlayer(bus)) {
        // The pid suffix gives each process its own name, so two running containers can each own
        // one; the request is asynchronous and its outcome is not observed.
        const std::string name = "org.mpris.MediaPlayer2.tolbin.instance" + std::to_string(getpid());
        g_bus_own_name_on_connection(bus, name.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE, nullptr, nullptr, nullptr,
                                     nullptr);
    }
}

}  // namespace platform::ui
