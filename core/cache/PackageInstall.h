#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

struct AppConfig;

// The file work of installing an application package, apart from the delegate that decides
// when to install.
namespace PackageInstall {

// The whole body of a successful reply; nothing (with a log line) for error statuses, transport
// errors and empty replies, which all count as "no data".
std::optional<std::string> download(const std::string& url, double timeoutSeconds = 60);

// Streams a successful, non-empty reply into file; anything else leaves file as it was (a
// pending package is never lost to a failed download). Fails when no byte comes for
// idleSeconds, however long a steady download takes.
bool downloadToFile(const std::string& url, const std::filesystem::path& file, double idleSeconds);

// Completes a staged web folder before it goes live; false stops the install.
using Prepare = std::function<bool(const std::filesystem::path& stagedWebFolder)>;

// Installs the pending update of dataFolder into webFolder. The package is unpacked into a
// staging folder inside dataFolder; a single top folder holding "index.html" is lifted, and
// "index.html" must then be at the top; the preserved folders of the running application are
// carried across; prepare completes the staged folder; only then is it swapped in and the
// pending configuration made the current one. On any failure the running application, its
// preserved folders and the pending update stay exactly as they were.
bool installPackage(const std::filesystem::path& dataFolder, const std::filesystem::path& webFolder,
                    const Prepare& prepare);

// A process stopped in the middle of an install leaves its staging folder in dataFolder,
// holding the running web folder or the user's preserved folders: puts them back into
// webFolder (never over what is there) and removes the staging folder.
void recoverInterruptedInstall(const std::filesystem::path& dataFolder, const std::filesystem::path& webFolder);

// Rebuilds the container's script library "_vantoro", the plugin folder "lib/plugins" and,
// with payments, the merchant icon in webFolder from the main bundle (or, for "vantoro.js",
// from the configuration's script address unless the bundle says "BundledJavascript").
bool installLibrary(const AppConfig& config, const std::filesystem::path& webFolder,
                    const std::filesystem::path& dataFolder);

}  // namespace PackageInstall
