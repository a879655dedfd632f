/*
 * Starts GTK, turns interrupt and terminate signals into run-loop quits, and keeps one running
 * instance per id through a GApplication on the session bus. The constructor registers two string
 * actions (open-url, push), a stateful mode action and an activate handler, all calling into a
 * heap State given to GLib as user data; the outcome of registration sets the role. A secondary
 * launch reads the primary's mode from the remote action state, then hands over by activating the
 * actions, then the application, then flushing the bus so the messages leave before the process
 * ends.
 */
#include "platform/ui/Application.h"

#include "platform/runtime/Log.h"
#include "platform/runtime/RunLoop.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>

namespace platform::ui {
namespace {

gboolean quitLoop(gpointer) {
    RunLoop::quit();
    // Continuing keeps the source installed, so a second signal quits again and the destructor's
    // g_source_remove still finds both ids.
    return G_SOURCE_CONTINUE;
}

constexpr const char* kOpenURLAction = "open-url";
constexpr const char* kPushAction = "push";
// A stateful action whose state is the instance's mode, readable by a later launch.
constexpr const char* kModeAction = "mode";

// An absent text passes; a present one must be valid UTF-8, as a GVariant string must be.
bool isText(const std::optional<std::string>& text) {
    return !text || g_utf8_validate(text->data(), static_cast<gssize>(text->size()), nullptr);
}

void sendAction(GApplication* application, const char* action, const std::optional<std::string>& text) {
    // Absent values send nothing; the floating variant is consumed by the activate call.
    if (text) g_action_group_activate_action(G_ACTION_GROUP(application), action, g_variant_new_string(text->c_str()));
}

}  // namespace

bool startToolkit(int& argc, char**& argv) {
    return gtk_init_check(&argc, &argv);
}

QuitOnSignals::QuitOnSignals()
    : interruptSource_(g_unix_signal_add(SIGINT, quitLoop, nullptr)),
      terminateSource_(g_unix_signal_add(SIGTERM, quitLoop, nullptr)) {}

QuitOnSignals::~QuitOnSignals() {
    g_source_remove(interruptSource_);
    g_source_remove(terminateSource_);
}

// Its address is the user data of every action and signal callback; the destructor unrefs the
// application while state_ is still alive.
struct SingleInstance::State {
    GApplication* application = nullptr;
    Handlers handlers;
    Role role = Role::Alone;

    // Runs in the primary when a secondary activates open-url; the "s" parameter type makes the
    // variant a string.
    static void onOpenURL(GSimpleAction*, GVariant* url, gpointer self) {
        const auto& handler = static_cast<State*>(self)->handlers.openURL;
        if (handler) handler(g_variant_get_string(url, nullptr));
    }
    static void onPush(GSimpleAction*, GVariant* payload, gpointer self) {
        const auto& handler = static_cast<State*>(self)->handlers.remoteNotification;
        if (handler) handler(g_variant_get_string(payload, nullptr));
    }
    static void onActivate(GApplication*, gpointer self) {
        const auto& handler = static_cast<State*>(self)->handlers.present;
        if (handler) handler();
    }
};

SingleInstance::SingleInstance(const std::string& applicationId, const std::string& mode, Handlers handlers)
    : state_(std::make_unique<State>()) {
    state_->handlers = std::move(handlers);
    // An invalid id leaves application null and the role Alone; the other methods check the role
    // and the destructor checks the null.
    if (!g_application_id_is_valid(applicationId.c_str())) {
        logError("tolbin: \"%s\" cannot name the running instance", applicationId.c_str());
        return;
    }
    state_->application = g_application_new(applicationId.c_str(), G_APPLICATION_DEFAULT_FLAGS);
    const GActionEntry actions[] = {
        {kOpenURLAction, State::onOpenURL, "s", nullptr, nullptr, {}},
        {kPushAction, State::onPush, "s", nullptr, nullptr, {}},
    };
    g_action_map_add_action_entries(G_ACTION_MAP(state_->application), actions, G_N_ELEMENTS(actions), state_.get());
    // The mode is the state of an action without a parameter, so a secondary can read it from its
    // remote action group.
    GSimpleAction* modeAction = g_simple_action_new_stateful(kModeAction, nullptr, g_variant_new_string(mode.c_str()));
    g_action_map_add_action(G_ACTION_MAP(state_->application), G_ACTION(modeAction));
    // The action map keeps its own reference, so dropping this one leaves the action owned by the
    // application.
    g_object_unref(modeAction);
    g_signal_connect(state_->application, "activate", G_CALLBACK(State::onActivate), state_.get());

    GError* error = nullptr;
    // Role by outcome: a failed registration stays Alone; remote means another process holds the
    // name; local with a bus connection is Primary; local without a bus stays Alone.
    if (!g_application_register(state_->application, nullptr, &error)) {
        logError("tolbin: %s", error->message);
        g_error_free(error);
    } else if (g_application_get_is_remote(state_->application)) {
        state_->role = Role::Secondary;
    } else if (g_application_get_dbus_connection(state_->application)) {
        state_->role = Role::Primary;
    } else {
        logError("tolbin: no session bus: this launch runs alone");
    }
}

SingleInstance::~SingleInstance() {
    if (state_->application) g_object_unref(state_->application);
}

SingleInstance::Role SingleInstance::role() const {
    return state_->role;
}

std::string SingleInstance::runningMode() const {
    if (state_->role != Role::Secondary) return {};
    // A remote instance's actions and their states came with the registration.
    GVariant* mode = g_action_group_get_action_state(G_ACTION_GROUP(state_->application), kModeAction);
    if (!mode) return {};
    // A state that is not a string yields empty text instead of a read of the wrong type.
    std::string text = g_variant_is_of_type(mode, G_VARIANT_TYPE_STRING) ? g_variant_get_string(mode, nullptr) : "";
    g_variant_unref(mode);
    return text;
}

bool SingleInstance::handOver(const std::optional<std::string>& url, const std::optional<std::string>& payload) {
    if (state_->role != Role::Secondary) return false;
    if (!isText(url) || !isText(payload)) {
        logError("tolbin: the address or push payload is not UTF-8 text");
        return false;
    }
    GApplication* application = state_->application;
    sendAction(application, kOpenURLAction, url);
    sendAction(application, kPushAction, payload);
    // Activate is sent after the actions so the primary hears present only once the address and
    // payload are in, as Handlers promises.
    g_application_activate(application);
    GError* error = nullptr;
    // The calls above only queue messages; the blocking flush makes sure they have left before
    // this launch ends, and a failure turns into false.
    if (!g_dbus_connection_flush_sync(g_application_get_dbus_connection(application), nullptr, &error)) {
        logError("tolbin: could not reach the running instance: %s", error->message);
        g_error_free(error);
        return false;
    }
    return true;
}

}  // namespace platform::ui
