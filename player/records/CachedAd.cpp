/*
 * Archives a cached ad by walking one table of archive keys and member pointers, so encoding and
 * decoding always cover the same six texts under the same keys.
 */
#include "player/records/CachedAd.h"

#include <string_view>
#include <utility>

namespace {

constexpr std::pair<std::string_view, std::string CachedAd::*> kArchivedTexts[] = {
    {"strAdImgURL", &CachedAd::strAdImgURL},   {"strImageURL", &CachedAd::strImageURL},
    {"strAudioURL", &CachedAd::strAudioURL},   {"strClickURL", &CachedAd::strClickURL},
    {"strBaseImage", &CachedAd::strBaseImage}, {"strBaseAudio", &CachedAd::strBaseAudio},
};

}  // namespace

void CachedAd::encodeWithCoder(platform::Archive& coder) const {
    for (const auto& [key, field] : kArchivedTexts) coder.encodeString(key, this->*field);
}

std::shared_ptr<CachedAd> CachedAd::initWithCoder(const platform::Archive& coder) {
    auto ad = std::make_shared<CachedAd>();
    // Fields outside the table keep their defaults here: no image, no audio bytes, every flag
    // false.
    for (const auto& [key, field] : kArchivedTexts) (*ad).*field = coder.decodeString(key);
    return ad;
}
