#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace platform {

// Secrets kept apart from the user defaults, as generic password items found by service and
// account. The Secret Service holds them where one runs on the session bus; without one they
// go to a 0600 file in a 0700 folder under the data root, and move from there into the Secret
// Service once one runs; tests may keep them in memory.
//
// All operations are thread-safe. Failures are logged and reported by the result.
class Keychain {
public:
    enum class Backend {
        Automatic,      // the Secret Service when its bus name has an owner, else the file
        SecretService,
        File,
        Memory,         // this process only (tests)
    };

    // The service under which the container's own items are kept.
    static constexpr const char* kDefaultService = "tolbin";

    Keychain() = delete;

    static std::optional<std::string> find(const std::string& service, const std::string& account);
    static bool store(const std::string& service, const std::string& account, const std::string& secret);
    // Removing an item that does not exist succeeds.
    static bool remove(const std::string& service, const std::string& account);

    // Chooses where the items live from now on; memory starts empty at each choice.
    static void useBackend(Backend backend);
    // The backend Automatic resolved to, or the chosen one.
    static Backend activeBackend();
    // "<data root>/Keychain/items.json": the file backend's items.
    static std::filesystem::path file();
};

}  // namespace platform
