/*
 * Archives a CachedAd through platform::Archive to a scratch file and reads it back. It checks
 * that the six address and media-name strings are stored under their own field names. It also
 * checks that initWithCoder restores just those, leaving the image path, duration, cached flag and
 * both google flags at their defaults.
 */
#include "player/records/CachedAd.h"

#include "testkit/ScratchFolder.h"

#include <gtest/gtest.h>

TEST(CachedAd, ArchivesItsAddressesAndMediaNamesUnderTheirKeys) {
    CachedAd ad;
    ad.strAdImgURL = "http://ads.test/count.gif";
    ad.strImageURL = "http://ads.test/shown.png";
    ad.strAudioURL = "http://ads.test/ad.mp3";
    ad.strClickURL = "http://ads.test/click";
    ad.strBaseImage = "ad-1.img";
    ad.strBaseAudio = "ad-1.mp3";
    ad.strImagePath = "/documents/ads/ad-1.img";
    ad.duration = 7;
    ad.cached = true;

    ScratchFolder folder;
    platform::Archive coder("CachedAd");
    ad.encodeWithCoder(coder);
    ASSERT_TRUE(coder.writeFile(folder.path() / "ad.archive"));
    const auto read = platform::Archive::readFile(folder.path() / "ad.archive");
    ASSERT_TRUE(read);
    const std::pair<const char*, std::string> keys[] = {
        {"strAdImgURL", ad.strAdImgURL},   {"strImageURL", ad.strImageURL},   {"strAudioURL", ad.strAudioURL},
        {"strClickURL", ad.strClickURL},   {"strBaseImage", ad.strBaseImage}, {"strBaseAudio", ad.strBaseAudio},
    };
    // decodeString reads each key straight from the archive, so this checks the stored keys apart
    // from initWithCoder.
    for (const auto& [key, value] : keys) EXPECT_EQ(read->decodeString(key), value) << key;

    const auto back = CachedAd::initWithCoder(*read);
    EXPECT_EQ(back->strImageURL, ad.strImageURL);
    EXPECT_EQ(back->strBaseAudio, ad.strBaseAudio);
    EXPECT_TRUE(back->strImagePath.empty()) << "only the keyed fields are kept";
    EXPECT_EQ(back->duration, 0);
    EXPECT_FALSE(back->cached);
    EXPECT_FALSE(back->googleaudio || back->googledisplay);
}
