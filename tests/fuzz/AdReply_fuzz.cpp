// libFuzzer target for the ad server's reply: any text must read without touching memory
// outside it, and what it gives must hold together; see tests/fuzz/README.md.
#include "player/ads/AdReply.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view reply(reinterpret_cast<const char*>(data), size);
    const AdReply ad = AdReply::parse(reply);
    // Every value is a piece of the reply, and a pop-up always has its seconds.
    for (const auto* value : {&ad.strClickURL, &ad.strImageURL, &ad.strAdImgURL, &ad.strAudioURL}) {
        if (value->size() > size || reply.find(*value) == std::string_view::npos) __builtin_trap();
    }
    if (ad.duration <= 0) __builtin_trap();
    if (ad.strAdImgURL.size() && ad.strImageURL.empty()) __builtin_trap();
    return 0;
}
