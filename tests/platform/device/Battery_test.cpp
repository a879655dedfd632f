/*
 * Tests for how Battery turns power-supply folders into a BatteryState, and how the shared state
 * depends on monitoring and the "device.battery" setting. The first test writes fake supplies into
 * a fresh scratch folder for each case and reads them directly. The second points the shared
 * Battery at a scratch folder, switches monitoring and overrides the result through the setting.
 * That test changes process-wide state (folder, monitoring, settings) and puts it back only at its
 * end, so an assertion that stops it early leaves the changes in place.
 */
#include "platform/device/Battery.h"

#include "platform/runtime/Settings.h"
#include "testkit/LogCapture.h"
#include "testkit/PowerSupplies.h"
#include "testkit/ScratchFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <vector>

using platform::device::Battery;
using platform::device::BatteryState;

namespace {

using Supply = std::pair<std::string, std::map<std::string, std::string>>;

TEST(Battery, ThePowerSuppliesGiveTheState) {
    const Supply mainsOn{"AC", {{"type", "Mains"}, {"online", "1"}}};
    const Supply mainsOff{"AC", {{"type", "Mains"}, {"online", "0"}}};
    // Builds a supply named BAT0 of type Battery with the given status text, so each case needs
    // only the status.
    const auto battery = [](const std::string& status) { return Supply{"BAT0", {{"type", "Battery"}, {"status", status}}}; };
    // The table expects "Not charging" on mains and a lone mains supply to count as Full, and
    // mains off with no battery to count as Unknown; with two batteries the "first battery" case
    // expects BAT0's Charging, not BAT1's Discharging.
    struct Case {
        const char* label;
        std::vector<Supply> supplies;
        BatteryState state;
    } cases[] = {
        {"charging", {battery("Charging"), mainsOn}, BatteryState::Charging},
        {"full", {battery("Full"), mainsOn}, BatteryState::Full},
        {"not charging", {battery("Not charging"), mainsOn}, BatteryState::Full},
        {"discharging", {battery("Discharging"), mainsOff}, BatteryState::Unplugged},
        {"odd status", {battery("Unknown")}, BatteryState::Unknown},
        {"desktop on mains", {mainsOn}, BatteryState::Full},
        {"mains off, no battery", {mainsOff}, BatteryState::Unknown},
        {"nothing", {}, BatteryState::Unknown},
        {"first battery", {battery("Charging"), {"BAT1", {{"type", "Battery"}, {"status", "Discharging"}}}},
         BatteryState::Charging},
    };
    for (const Case& item : cases) {
        // A new folder per case keeps supplies written for one case out of the next.
        ScratchFolder folder;
        for (const auto& [name, attributes] : item.supplies) writePowerSupply(folder.path(), name, attributes);
        EXPECT_EQ(Battery::readPowerSupplies(folder.path()), item.state) << item.label;
    }
    // A folder that does not exist reads as Unknown rather than failing.
    EXPECT_EQ(Battery::readPowerSupplies("/no/such/folder"), BatteryState::Unknown);
}

TEST(Battery, UnknownUntilMonitoredAndTheSettingOverrides) {
    ScratchFolder folder;
    writePowerSupply(folder.path(), "BAT0", {{"type", "Battery"}, {"status", "Charging"}});
    Battery::setPowerSupplyFolder(folder.path());
    // With monitoring off the state is Unknown even though the folder holds a charging battery.
    Battery::setMonitoringEnabled(false);
    EXPECT_EQ(Battery::state(), BatteryState::Unknown);
    Battery::setMonitoringEnabled(true);
    EXPECT_EQ(Battery::state(), BatteryState::Charging);

    // A valid setting wins over what the folder says.
    platform::Settings::shared().replace({{"device.battery", "unplugged"}});
    EXPECT_EQ(Battery::state(), BatteryState::Unplugged);
    {
        testkit::LogCapture log;
        // An unrecognised value is logged and ignored, so the state falls back to the folder's
        // Charging.
        platform::Settings::shared().replace({{"device.battery", "empty"}});
        EXPECT_EQ(Battery::state(), BatteryState::Charging);
        EXPECT_TRUE(log.contains("\"empty\" is not unknown, unplugged, charging or full"));
    }
    // Restores empty settings, no monitoring and the system folder for the tests that follow.
    platform::Settings::shared().replace(nlohmann::json::object());
    Battery::setMonitoringEnabled(false);
    Battery::setPowerSupplyFolder("/sys/class/power_supply");
}

}  // namespace
