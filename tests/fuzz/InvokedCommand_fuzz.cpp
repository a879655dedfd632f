// libFuzzer target for bridge-address parsing; see tests/fuzz/README.md.
#include "core/bridge/InvokedCommand.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const InvokedCommand invoked = InvokedCommand::newFromUrl(std::string(reinterpret_cast<const char*>(data), size));
    // When the address yields a class name, the command text must be exactly that class and the
    // method name joined by a dot; any mismatch traps.
    if (invoked.className && *invoked.className + "." + *invoked.methodName != invoked.command) __builtin_trap();
    return 0;
}
