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

// Names of entries that may lie beside a package's single top folder without making it ambiguous.
using BesideTopFolder = std::function<bool(const std::string& name)>;

// Puts "index.html" at the top of an unpacked package: a single top folder holding it, beside
// only entries that besideTop accepts, has its contents lifted (through liftArea, so it may hold
// an entry of its own name), and the entries beside it stay; where both have an entry of one
// name, the one beside it wins. False when "index.html" is not at the top afterwards.
bool liftPackageTop(const std::filesystem::path& unpacked, const std::filesystem::path& liftArea,
                    const BesideTopFolder& besideTop);

// Where a package waits in its data folder and how it is made ready.
struct PackageLayout {
    std::string pendingConfig;  // becomes the current configuration once installed
    std::string pendingBundle;  // removed once installed
    // Puts "index.html" at the top of the unpacked package, with liftArea as room to work in.
    std::function<bool(const std::filesystem::path& unpacked, const std::filesystem::path& liftArea)> liftTop;
    // Whether the preserved folders of the running web folder go on into the new one.
    bool carryPreserved = true;
};
// An application's: its pending update files, its preserved folders beside the top folder.
PackageLayout applicationLayout();

// Installs the pending update of dataFolder into webFolder. The package is unpacked into a
// staging folder inside dataFolder; the layout puts "index.html" at its top; the preserved
// folders of the running application are carried across; prepare completes the staged folder;
// only then is it swapped in and the pending configuration made the current one. On any
// failure the running application, its preserved folders and the pending update stay as they
// were; what a failed roll-back cannot put back stays in the staging folder for
// recoverInterruptedInstall.
bool installPackage(const std::filesystem::path& dataFolder, const std::filesystem::path& webFolder,
                    const Prepare& prepare, const PackageLayout& layout = applicationLayout());

// A process stopped in the middle of an install leaves its staging folder in dataFolder,
// holding the running web folder or the preserved folders the install had carried out of it:
// puts exactly those back into webFolder (never over what is there) and removes the staging
// folder.
void recoverInterruptedInstall(const std::filesystem::path& dataFolder, const std::filesystem::path& webFolder);

// Rebuilds the container's script library "_vantoro", the plugin folder "lib/plugins" and,
// with payments, the merchant icon in webFolder from the main bundle (or, for "vantoro.js",
// from the configuration's script address unless the bundle says "BundledJavascript").
bool installLibrary(const AppConfig& config, const std::filesystem::path& webFolder,
                    const std::filesystem::path& dataFolder);

}  // namespace PackageInstall
