// libFuzzer target for the push-service reply parser: any bytes must read or give nothing,
// and a response read keeps the rule that rich means some rich content; see tests/fuzz/README.md.
#include "services/notifications/VTSResponseParser.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    VTSResponseParser parser;
    const auto response = parser.parseXMLData(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!response) return 0;
    for (const auto& note : response->notifications) {
        if (note.isrich != (!note.richurl.empty() || !note.richhtml.empty())) __builtin_trap();
    }
    return 0;
}
