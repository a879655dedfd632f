// libFuzzer target for the configuration reader: any input must parse or fail cleanly.
#include "core/config/AppConfig.h"
#include "core/config/AppConfigParser.h"
#include "core/config/AppDefaultsKey.h"
#include "core/config/DeviceTaggedURL.h"
#include "platform/io/Paths.h"
#include "platform/io/UserDefaults.h"
#include "platform/io/XmlSax.h"
#include "tests/testkit/ScratchFolder.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Keep the fuzzer's device identifier out of the user's own settings; the folder goes at exit.
    static const ScratchFolder dataRoot;
    platform::UserDefaults::setStandardFile(dataRoot.path() / "defaults.json");
    platform::UserDefaults::standard().setString(AppDefaultsKey::deviceUniqueIdentifier, "FUZZ");
    platform::Paths::setDataRoot(dataRoot.path());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto config = std::make_shared<AppConfig>();
    AppConfigParser parser;
    parser.setConfigBeingParsed(config);
    platform::XmlSax::parse(std::string_view(reinterpret_cast<const char*>(data), size), parser);
    return 0;
}
