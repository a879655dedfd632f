#pragma once

#include <string>
#include <string_view>

// A stable identifier of this installation: a random UUID made on first use and kept in the
// user defaults. Thread-safe.
std::string deviceIdentifier();

// The query text that tags a request with the platform and this device:
// "platform=ios&deviceid=ID", the identifier percent-encoded.
std::string deviceTag();

// The address of the file F under the base address B, tagged with the platform and the device
// identifier: "B/F?platform=ios&deviceid=ID", with "&" in place of "?" when B has a query.
std::string DeviceTaggedURL(std::string_view base, std::string_view file);
