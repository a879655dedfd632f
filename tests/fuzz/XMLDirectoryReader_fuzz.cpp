// libFuzzer target for the radio directory reader: any document must read or stop cleanly,
// leaving a tree whose every entry can be walked; see tests/fuzz/README.md.
#include "player/records/XMLDirectoryReader.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

void walk(const XMLObject& parent) {
    for (const auto& child : parent.children()) {
        if (!child) __builtin_trap();
        walk(*child);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    XMLDirectoryReader reader;
    reader.parseXMLData(std::string_view(reinterpret_cast<const char*>(data), size));
    if (const auto root = reader.directory()) {
        if (root->type != XMLObject::kTypeDirectory) __builtin_trap();
        walk(*root);
    }
    return 0;
}
