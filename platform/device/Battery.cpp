/*
 * Reports the battery state, gated by a process-wide monitoring flag. state() checks the flag
 * first, then the "device.battery" setting, and only then scans the kernel's power-supply folder.
 * The folder path is shared and guarded by a mutex, so tests can swap it from any thread while
 * state() runs elsewhere.
 */
#include "platform/device/Battery.h"

#include "platform/runtime/Log.h"
#include "platform/runtime/Settings.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform::device {
namespace {

constexpr const char* kPowerSupplies = "/sys/class/power_supply";

// Atomic, so any thread can switch monitoring without taking a lock.
std::atomic<bool> monitoring{false};
std::mutex folderLock;
std::filesystem::path powerSupplies = kPowerSupplies;

std::filesystem::path powerSupplyFolder() {
    std::lock_guard lock(folderLock);
    // A copy is returned, so the lock is not held while the folder's files are read.
    return powerSupplies;
}

// The first line of a sysfs attribute; empty when unreadable.
std::string attribute(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    // A missing or unreadable file leaves the line empty, which matches no known type or status.
    std::getline(in, line);
    return line;
}

BatteryState stateOfStatus(const std::string& status) {
    if (status == "Charging") return BatteryState::Charging;
    // A battery that is plugged in but not charging counts as full.
    if (status == "Full" || status == "Not charging") return BatteryState::Full;
    if (status == "Discharging") return BatteryState::Unplugged;
    return BatteryState::Unknown;
}

std::optional<BatteryState> forcedState() {
    const auto text = Settings::shared().text("device.battery");
    if (!text) return std::nullopt;
    if (*text == "unknown") return BatteryState::Unknown;
    if (*text == "unplugged") return BatteryState::Unplugged;
    if (*text == "charging") return BatteryState::Charging;
    if (*text == "full") return BatteryState::Full;
    // An unrecognised value is logged and falls through to reading the machine instead of forcing
    // a state.
    logError("Battery: \"%s\" is not unknown, unplugged, charging or full; reading the machine's", text->c_str());
    return std::nullopt;
}

}  // namespace

void Battery::setMonitoringEnabled(bool enabled) {
    monitoring = enabled;
}

bool Battery::isMonitoringEnabled() {
    return monitoring;
}

BatteryState Battery::state() {
    if (!monitoring) return BatteryState::Unknown;
    if (const auto forced = forcedState()) return *forced;
    return readPowerSupplies(powerSupplyFolder());
}

void Battery::setPowerSupplyFolder(const std::filesystem::path& folder) {
    std::lock_guard lock(folderLock);
    powerSupplies = folder;
}

BatteryState Battery::readPowerSupplies(const std::filesystem::path& folder) {
    std::error_code error;
    std::vector<std::filesystem::path> supplies;
    // With the error-code overload, a missing or unreadable folder ends the loop with no entries,
    // which gives Unknown.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) supplies.push_back(entry.path());
    std::sort(supplies.begin(), supplies.end());  // "the first battery" whatever the folder's order

    bool mainsOnline = false;
    for (const auto& supply : supplies) {
        const std::string type = attribute(supply / "type");
        // A Mains supply seen earlier only sets the flag. The first battery in sorted order still
        // decides the result.
        if (type == "Battery") return stateOfStatus(attribute(supply / "status"));
        if (type == "Mains" && attribute(supply / "online") == "1") mainsOnline = true;
    }
    return mainsOnline ? BatteryState::Full : BatteryState::Unknown;
}

}  // namespace platform::device
