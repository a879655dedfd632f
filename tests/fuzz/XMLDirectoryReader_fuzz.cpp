// libFuzzer target for the radio directory reader: any document must read or stop cleanly,
// leaving a tree whose every entry can be walked. Build and run from the source root:
//
//     clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -I. \
//         tests/fuzz/XMLDirectoryReader_fuzz.cpp player/XMLDirectoryReader.cpp player/XMLObject.cpp \
//         platform/io/XmlSax.cpp platform/script/ScriptValues.cpp platform/runtime/WallClock.cpp \
//         platform/runtime/Log.cpp $(pkg-config --cflags --libs libxml-2.0) -o /tmp/directory_fuzz
//     /tmp/directory_fuzz -max_total_time=60 -max_len=4096
#include "player/XMLDirectoryReader.h"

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
