// The keychain on a real Secret Service: gnome-keyring-daemon on the test's private session bus
// (the test runs under dbus-run-session), its login keyring kept in the test's folder and
// unlocked with a test password.
#include "KeychainItems.h"
#include "platform/io/Files.h"
#include "platform/io/Keychain.h"
#include "testkit/GtkTestSupport.h"
#include "testkit/TempDocuments.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <optional>
#include <string>

namespace fs = std::filesystem;
using platform::Keychain;
using tolbin::test::pumpUntil;

namespace {

constexpr const char* kSecretServiceName = "org.freedesktop.secrets";
constexpr const char* kKeyringPassword = "keyring test password";

// The reason a started program failed, as a test failure; false then.
bool spawned(GSubprocess* process, GError* error, const char* program) {
    if (process) return true;
    ADD_FAILURE() << "cannot start " << program << ": " << error->message;
    g_error_free(error);
    return false;
}

// Whether a name has an owner on the session bus, followed as the main loop runs.
class BusName {
public:
    explicit BusName(const char* name)
        : watch_(g_bus_watch_name(G_BUS_TYPE_SESSION, name, G_BUS_NAME_WATCHER_FLAGS_NONE, &BusName::appeared,
                                  &BusName::vanished, this, nullptr)) {}
    ~BusName() { g_bus_unwatch_name(watch_); }
    BusName(const BusName&) = delete;
    BusName& operator=(const BusName&) = delete;

    std::optional<bool> owned() const { return owned_; }

private:
    static void appeared(GDBusConnection*, const gchar*, const gchar*, gpointer self) {
        static_cast<BusName*>(self)->owned_ = true;
    }
    static void vanished(GDBusConnection*, const gchar*, gpointer self) { static_cast<BusName*>(self)->owned_ = false; }

    guint watch_;
    std::optional<bool> owned_;  // unknown until the bus answered
};

// gnome-keyring-daemon with only its secrets component, its keyrings under `home`.
class KeyringDaemon {
public:
    explicit KeyringDaemon(const fs::path& home) : home_(home) {
        fs::create_directories(runtimeFolder());
        fs::permissions(runtimeFolder(), fs::perms::owner_all, fs::perm_options::replace);
        start();
    }
    ~KeyringDaemon() { stop(); }
    KeyringDaemon(const KeyringDaemon&) = delete;
    KeyringDaemon& operator=(const KeyringDaemon&) = delete;

    // Starts it, unlocks the login keyring (made at the first start) and waits for its bus name.
    void start() {
        GSubprocessLauncher* launcher = environment(G_SUBPROCESS_FLAGS_STDIN_PIPE);
        GError* error = nullptr;
        process_ = g_subprocess_launcher_spawn(launcher, &error, "gnome-keyring-daemon", "--foreground", "--unlock",
                                               "--components=secrets", nullptr);
        g_object_unref(launcher);
        if (!spawned(process_, error, "gnome-keyring-daemon")) return;
        // It reads the password up to the end of its input.
        GOutputStream* input = g_subprocess_get_stdin_pipe(process_);
        g_output_stream_write_all(input, kKeyringPassword, std::char_traits<char>::length(kKeyringPassword), nullptr,
                                  nullptr, nullptr);
        g_output_stream_close(input, nullptr, nullptr);
        EXPECT_TRUE(pumpUntil([&] { return name_.owned() == true; })) << "the Secret Service never took its name";
    }

    void stop() {
        if (!process_) return;
        g_subprocess_send_signal(process_, SIGTERM);
        g_subprocess_wait(process_, nullptr, nullptr);
        g_clear_object(&process_);
        EXPECT_TRUE(pumpUntil([&] { return name_.owned() == false; })) << "the Secret Service kept its name";
    }

    // What another client of the Secret Service finds under the attributes; nothing when it
    // finds no item.
    std::optional<std::string> lookUp(const std::string& service, const std::string& account) const {
        GSubprocessLauncher* launcher = environment(G_SUBPROCESS_FLAGS_STDOUT_PIPE);
        GError* error = nullptr;
        GSubprocess* tool = g_subprocess_launcher_spawn(launcher, &error, "secret-tool", "lookup", "service",
                                                        service.c_str(), "account", account.c_str(), nullptr);
        g_object_unref(launcher);
        if (!spawned(tool, error, "secret-tool")) return std::nullopt;
        GBytes* output = nullptr;
        g_subprocess_communicate(tool, nullptr, nullptr, &output, nullptr, nullptr);
        const bool found = g_subprocess_get_if_exited(tool) && g_subprocess_get_exit_status(tool) == 0;
        gsize size = 0;
        const auto* bytes = output ? static_cast<const char*>(g_bytes_get_data(output, &size)) : nullptr;
        std::string secret = bytes ? std::string(bytes, size) : std::string();
        if (output) g_bytes_unref(output);
        g_object_unref(tool);
        if (!found) return std::nullopt;
        return secret;
    }

    fs::path keyringsFolder() const { return home_ / "data" / "keyrings"; }

private:
    fs::path runtimeFolder() const { return home_ / "run"; }

    // Keeps the daemon and its clients off the user's own keyrings.
    GSubprocessLauncher* environment(GSubprocessFlags flags) const {
        GSubprocessLauncher* launcher = g_subprocess_launcher_new(flags);
        g_subprocess_launcher_setenv(launcher, "HOME", home_.c_str(), TRUE);
        g_subprocess_launcher_setenv(launcher, "XDG_DATA_HOME", (home_ / "data").c_str(), TRUE);
        g_subprocess_launcher_setenv(launcher, "XDG_RUNTIME_DIR", runtimeFolder().c_str(), TRUE);
        return launcher;
    }

    fs::path home_;
    BusName name_{kSecretServiceName};
    GSubprocess* process_ = nullptr;
};

class KeychainSecretService : public ::testing::Test {
protected:
    void SetUp() override { Keychain::useBackend(Keychain::Backend::Automatic); }

    testkit::TempDocuments documents;
    KeyringDaemon daemon{documents.root() / "keyring-home"};
};

TEST_F(KeychainSecretService, IsChosenWhileItRunsAndKeepsItemsApartUntilRemoved) {
    ASSERT_EQ(Keychain::activeBackend(), Keychain::Backend::SecretService);
    expectItemsKeptApartUntilRemoved();
    EXPECT_FALSE(fs::exists(Keychain::file())) << "the items went to the file as well";
}

TEST_F(KeychainSecretService, ItemsStayInTheLoginKeyringForOtherClientsAndLaterSessions) {
    const std::string secret = "pässwörd with \"quotes\"";
    ASSERT_TRUE(Keychain::store(Keychain::kDefaultService, "pushPass", secret));
    EXPECT_EQ(daemon.lookUp(Keychain::kDefaultService, "pushPass"), secret);

    // A new session unlocks the same keyring, which keeps the secret encrypted on disk; the
    // keychain goes on working with the service started again.
    daemon.stop();
    daemon.start();
    EXPECT_EQ(daemon.lookUp(Keychain::kDefaultService, "pushPass"), secret);
    EXPECT_EQ(Keychain::find(Keychain::kDefaultService, "pushPass"), secret);
    for (const auto& file : fs::directory_iterator(daemon.keyringsFolder())) {
        const auto text = platform::Files::readFile(file.path()).value_or("");
        EXPECT_EQ(text.find("pässwörd"), std::string::npos) << file.path() << " holds the secret in the clear";
    }
}

// The backend is chosen at each start: a start without the Secret Service keeps its items in the
// file, and the next start with the service moves them into it, a newer secret replacing the
// one the service held.
TEST_F(KeychainSecretService, ItemsStoredWhileTheServiceWasAwayMoveIntoItWhenItIsBack) {
    const auto startAgain = [](Keychain::Backend expected) {
        Keychain::useBackend(Keychain::Backend::Automatic);
        ASSERT_EQ(Keychain::activeBackend(), expected);
    };
    const auto storeWhileAway = [&](const std::string& account, const std::string& secret) {
        daemon.stop();
        startAgain(Keychain::Backend::File);
        ASSERT_TRUE(Keychain::store(Keychain::kDefaultService, account, secret));
        daemon.start();
        startAgain(Keychain::Backend::SecretService);
    };
    storeWhileAway("pushPass", "stored without the service");
    EXPECT_EQ(Keychain::find(Keychain::kDefaultService, "pushPass"), "stored without the service");
    EXPECT_EQ(daemon.lookUp(Keychain::kDefaultService, "pushPass"), "stored without the service");
    EXPECT_FALSE(fs::exists(Keychain::file())) << "the secret stayed in the clear";

    ASSERT_TRUE(Keychain::store(Keychain::kDefaultService, "token", "old token"));
    storeWhileAway("token", "new token");
    EXPECT_EQ(Keychain::find(Keychain::kDefaultService, "token"), "new token");
    EXPECT_EQ(Keychain::find(Keychain::kDefaultService, "pushPass"), "stored without the service");
    EXPECT_FALSE(fs::exists(Keychain::file())) << "the secret stayed in the clear";
}

}  // namespace
