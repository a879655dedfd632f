#pragma once

#include <optional>
#include <string>

// What the container tells pages and servers about the machine it runs on, read in one place.
namespace platform::device::DeviceFacts {

// The hardware model: the firmware's product name, else the processor architecture.
std::string model();

// The operating system's version: the kernel release.
std::string systemVersion();

// The name the user gave the machine: PRETTY_HOSTNAME of /etc/machine-info, else the host name.
std::string userGivenName();

// Pixels per point of the main screen: the first monitor's scale factor, 1 without a display.
// Nothing where there is no main screen to ask (only ever through the override).
std::optional<double> screenScale();

// Tests fix the scale, including "no screen"; resetScreenScale goes back to asking the display.
void overrideScreenScale(std::optional<double> scale);
void resetScreenScale();

// The first line of a machine-info text's PRETTY_HOSTNAME, unquoted; empty when it has none.
std::string prettyHostname(const std::string& machineInfo);

}  // namespace platform::device::DeviceFacts
