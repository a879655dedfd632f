#pragma once

#include <filesystem>

namespace platform::device {

enum class BatteryState { Unknown, Unplugged, Charging, Full };

// The machine's battery, read from the kernel's power-supply folder (no daemon). The setting
// "device.battery" overrides it: "unknown", "unplugged", "charging" or "full".
class Battery {
public:
    Battery() = delete;

    // As on a phone, the state reads as unknown until monitoring is switched on. Any thread.
    static void setMonitoringEnabled(bool enabled);
    static bool isMonitoringEnabled();

    static BatteryState state();

    // Where state() reads the power supplies; tests point it at a folder of their own.
    static void setPowerSupplyFolder(const std::filesystem::path& folder);

    // The state the power-supply folder shows: the first battery's status ("Charging" is
    // charging, "Full" or "Not charging" is full, "Discharging" is unplugged); with no battery,
    // full when mains power is online; unknown when nothing can be read.
    static BatteryState readPowerSupplies(const std::filesystem::path& folder);
};

}  // namespace platform::device
