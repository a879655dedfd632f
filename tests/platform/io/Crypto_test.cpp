/*
 * Checks the Crypto helpers against fixed answers: SHA-256 digests, hex text, Base64 in both
 * directions with strict refusal of malformed text, random bytes, and Triple DES. For Triple DES,
 * each cipher text is compared with what the openssl command produces at test time for the same
 * key and plain text, and is then decrypted back. The refusal tests show that these functions
 * report failure as a result that tests false, never as a partial answer.
 */
#include "platform/io/Crypto.h"

#include "testkit/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <string>
#include <utility>
#include <vector>

namespace {

// Writes each digest byte as two lower-case hex digits so the result compares with the usual
// printed form of a digest. pair has room for the two digits and the terminating NUL that snprintf
// adds.
std::string hex(const platform::Crypto::Sha256Digest& digest) {
    std::string text;
    char pair[3];
    for (const auto byte : digest) {
        std::snprintf(pair, sizeof pair, "%02x", byte);
        text += pair;
    }
    return text;
}

TEST(Crypto, Sha256KnownAnswers) {
    struct Case {
        std::string input;
        const char* digest;
    };
    // The third input holds a NUL byte. Building it with an explicit length keeps that byte, which
    // a plain literal would cut the string at.
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {std::string("a\0b", 3), "59b271ae1bbcb1d31d41929817f4b16fb439eb4f31520b5ad1d5ce98920a7138"},
    };
    for (const auto& c : cases) EXPECT_EQ(hex(platform::Crypto::sha256(c.input)), c.digest) << c.input;
}

}  // namespace

TEST(Crypto, HexTextWritesTwoDigitsABytePaddedAndInTheCaseAsked) {
    // The bytes include a zero and a value below 0x10, both of which need a leading zero digit,
    // plus hex letters for the case check.
    const std::vector<std::uint8_t> bytes{0x00, 0x0a, 0xab, 0xff};
    EXPECT_EQ(platform::Crypto::hexText(bytes), "000aabff");
    EXPECT_EQ(platform::Crypto::hexText(bytes, platform::Crypto::HexCase::Upper), "000AABFF");
    // Empty input gives empty text.
    EXPECT_EQ(platform::Crypto::hexText(std::vector<std::uint8_t>{}), "");
}

TEST(Crypto, Base64KnownAnswersRoundTrip) {
    // RFC 4648 section 10, plus bytes that use "+" and "/" and a NUL.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {std::string("\xfb\xff\x00", 3), "+/8A"},
    };
    for (const auto& [raw, text] : cases) {
        // The inputs run from 0 to 6 bytes, so every length remainder modulo 3 is covered, and
        // each case is checked in both directions.
        EXPECT_EQ(platform::Crypto::base64Encode(raw), text) << text;
        EXPECT_EQ(platform::Crypto::base64Decode(text), raw) << text;
    }
}

TEST(Crypto, Base64DecodingRefusesEveryTextThatIsNotStrictBase64) {
    const char* refused[] = {
        "Zm9",        // length not a multiple of four
        "Zm9v\n",     // line break
        "Zm 9v",      // blank
        "Zm8-",       // URL-safe alphabet
        "Zg=a",       // padding inside
        "Z===",       // one digit cannot carry a byte
        "====",       // padding only
        "Zh==",       // unused bits set
        "Zm9=",       // unused bits set
        "<p>hi</p>",  // plain HTML
    };
    // A refusal is a result that tests false. It differs from the empty text that "" decodes to in
    // the known-answer cases.
    for (const char* text : refused) EXPECT_FALSE(platform::Crypto::base64Decode(text)) << text;
}

TEST(Crypto, RandomBytesAreAsManyAsAskedAndDifferEachTime) {
    // Two 32-byte draws should never match in practice. If they do, the source is likely fixed or
    // unseeded.
    const auto first = platform::Crypto::randomBytes(32);
    const auto second = platform::Crypto::randomBytes(32);
    EXPECT_EQ(first.size(), 32u);
    EXPECT_NE(first, second);
    EXPECT_TRUE(platform::Crypto::randomBytes(0).empty());
}

namespace {

// The key is 24 bytes, the only length the tests below find accepted; des-ede3 uses it as three
// 8-byte keys.
constexpr std::string_view kDesKey = "0123456789abcdefghijklmn";

std::string readWhole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What the openssl command makes of the plain text under the key: an outside answer to compare
// with, made at test time.
std::string opensslTripleDes(std::string_view key, const std::string& plain) {
    // Each call writes its input and output in a scratch folder of its own, so the cases never see
    // each other's files.
    ScratchFolder folder;
    const auto in = folder.path() / "plain";
    const auto out = folder.path() / "cipher";
    std::ofstream(in, std::ios::binary) << plain;
    // The key is passed as hex through -K together with -nosalt, so openssl uses those raw bytes
    // and derives nothing from a password. des-ede3 is ECB mode, so no IV is needed.
    const std::string command = "openssl enc -des-ede3 -nosalt -K " +
                                platform::Crypto::hexText(std::vector<std::uint8_t>(key.begin(), key.end())) +
                                " -in '" + in.string() + "' -out '" + out.string() + "'";
    // On failure the string names the command that was run, so the comparison fails with a
    // readable message instead of an empty mismatch.
    if (std::system(command.c_str()) != 0) return "(openssl failed: " + command + ")";
    return readWhole(out);
}

}  // namespace

TEST(Crypto, TripleDesMatchesTheOpensslCommandAndDecryptsBackToThePlainBytes) {
    // Lengths around the 8-byte block: a whole block of padding, one byte, seven bytes.
    const std::string plains[] = {"", "a", "1234567", "12345678", "123456789",
                                  "A~0123-ABCD~FE", std::string("\x00\xff\x80\n", 4)};
    for (const auto& plain : plains) {
        const auto cipher = platform::Crypto::tripleDesEncrypt(kDesKey, plain);
        ASSERT_TRUE(cipher) << plain;
        EXPECT_EQ(*cipher, opensslTripleDes(kDesKey, plain)) << plain;
        // The cipher length is the plain length rounded down to whole blocks, plus one block. For
        // example, 0 bytes give 8, 7 give 8, 8 give 16 and 9 give 16.
        EXPECT_EQ(cipher->size(), plain.size() / 8 * 8 + 8) << plain;
        EXPECT_EQ(platform::Crypto::tripleDesDecrypt(kDesKey, *cipher), plain) << plain;
    }
}

TEST(Crypto, TripleDesRefusesKeysOfOtherLengthsAndCipherTextsThatAreNotWholePaddedBlocks) {
    // Keys one byte short and one byte long.
    const std::string_view shortKey = kDesKey.substr(0, 23);
    const std::string longKey = std::string(kDesKey) + "o";
    EXPECT_FALSE(platform::Crypto::tripleDesEncrypt(shortKey, "text"));
    EXPECT_FALSE(platform::Crypto::tripleDesEncrypt(longKey, "text"));
    EXPECT_FALSE(platform::Crypto::tripleDesEncrypt("", "text"));

    const auto cipher = platform::Crypto::tripleDesEncrypt(kDesKey, "a promotion code");
    ASSERT_TRUE(cipher);
    EXPECT_FALSE(platform::Crypto::tripleDesDecrypt(shortKey, *cipher));
    // Dropping the last byte leaves a length that is not a multiple of 8.
    EXPECT_FALSE(platform::Crypto::tripleDesDecrypt(kDesKey, cipher->substr(0, cipher->size() - 1)));
    EXPECT_FALSE(platform::Crypto::tripleDesDecrypt(kDesKey, ""));
    // A last block that decrypts to bytes that are no valid padding.
    const std::string padding(8, '\x09');
    // "12345678" plus eight 0x09 bytes encrypts to three blocks. Keeping the first two leaves a
    // last block that decrypts to eight 0x09 bytes; a pad byte of 9 is larger than the 8-byte
    // block, so decryption must fail.
    const auto wrongPadding = platform::Crypto::tripleDesEncrypt(kDesKey, "12345678" + padding);
    ASSERT_TRUE(wrongPadding);
    EXPECT_FALSE(platform::Crypto::tripleDesDecrypt(kDesKey, wrongPadding->substr(0, 16)));
}
