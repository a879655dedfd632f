#pragma once

// "services.xml" as the maker's service delivers it: enciphered by the openssl tool, an
// implementation of Triple DES apart from ours.
#include "platform/io/Crypto.h"
#include "platform/io/Files.h"
#include "testkit/OAuthProvider.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

inline constexpr const char* kServicesKey = "K3y-for-services'xml-24c";

// The bytes of `plain` enciphered with 3DES-ECB and PKCS7 padding under the 24-character key.
inline std::string opensslEncipher(const std::string& key, const std::string& plain, const std::filesystem::path& folder) {
    const auto in = folder / "services.plain";
    const auto out = folder / "services.enciphered";
    EXPECT_TRUE(platform::Files::writeAtomic(in, plain));
    const std::string hexKey = platform::Crypto::hexText(
        std::span(reinterpret_cast<const std::uint8_t*>(key.data()), key.size()));
    const std::string command = "openssl enc -des-ede3 -nosalt -K " + hexKey + " -in '" + in.string() + "' -out '" +
                                out.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return platform::Files::readFile(out).value_or("");
}

// A service element whose endpoints are the provider's.
inline std::string serviceElement(const std::string& name, const testkit::OAuthProvider& provider) {
    return "<service name=\"" + name + "\" appkey=\"key&apos;consumer\" secretkey=\"secret&amp;consumer\"" +
           " requesttokenendpoint=\"" + provider.requestTokenUrl() + "\" authorizeendpoint=\"" +
           provider.authorizeUrl() + "\" accesstokenendpoint=\"" + provider.accessTokenUrl() + "\" verb=\"GET\"/>";
}
