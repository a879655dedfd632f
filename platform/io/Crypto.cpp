/*
 * Thin wrappers over OpenSSL plus a hand-written Base64 codec. SHA-256 and Triple DES go through
 * EVP calls and random bytes through RAND_bytes, while hex and Base64 text are built byte by byte.
 * Failures come back as nullopt or an empty vector, never as exceptions. Size checks keep every
 * length within the int that the OpenSSL calls take.
 */
#include "platform/io/Crypto.h"

#include "platform/runtime/Log.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <climits>

namespace platform::Crypto {

Sha256Digest sha256(std::string_view data) {
    Sha256Digest digest{};
    unsigned int length = 0;
    // One-shot digest straight into the 32-byte array; the reported length is not used.
    EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha256(), nullptr);
    return digest;
}

std::string hexText(std::span<const std::uint8_t> bytes, HexCase letters) {
    const char* digits = letters == HexCase::Upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const std::uint8_t byte : bytes) {
        // High four bits first: the byte 0xA5 becomes "a5".
        text += digits[byte >> 4];
        text += digits[byte & 0x0f];
    }
    return text;
}

namespace {

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Returns -1 for anything outside the alphabet, '=' included, so a pad in the middle fails
// decoding.
int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

std::string base64Encode(std::string_view bytes) {
    std::string text;
    // Every started group of three bytes gives four characters, so 4 bytes reserve 8.
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t present = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 3; ++k) {
            // Bytes missing from the last group count as zeros.
            group = (group << 8) | (k < present ? static_cast<std::uint8_t>(bytes[i + k]) : 0u);
        }
        for (std::size_t k = 0; k < 4; ++k) {
            // A group with present bytes needs present+1 digits, and the rest are '='. For "M"
            // (0x4D) the group 0x4D0000 gives digits 19 and 16, "TQ", then "==".
            text += k <= present ? kBase64Alphabet[(group >> (18 - 6 * k)) & 0x3f] : '=';
        }
    }
    return text;
}

std::optional<std::string> base64Decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3);
    const std::size_t digits = text.size() - padding;
    std::uint32_t group = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        const int value = base64Value(text[i]);
        if (value < 0) return std::nullopt;
        group = (group << 6) | static_cast<std::uint32_t>(value);
        // Every fourth digit completes 24 bits, which make three bytes.
        if (i % 4 == 3) {
            bytes += static_cast<char>((group >> 16) & 0xff);
            bytes += static_cast<char>((group >> 8) & 0xff);
            bytes += static_cast<char>(group & 0xff);
            group = 0;
        }
    }
    // The last group: two digits carry one byte, three carry two; the bits left over are zero.
    const std::size_t tail = digits % 4;
    if (tail == 1) return std::nullopt;
    if (tail == 2) {
        // Tracing "TQ==": the group is 19<<6|16 = 0x4D0; its low four bits are zero and the byte
        // is 0x4D.
        if (group & 0x0f) return std::nullopt;
        bytes += static_cast<char>(group >> 4);
    } else if (tail == 3) {
        if (group & 0x03) return std::nullopt;
        bytes += static_cast<char>((group >> 10) & 0xff);
        bytes += static_cast<char>((group >> 2) & 0xff);
    }
    return bytes;
}

namespace {

constexpr std::size_t kTripleDesKeySize = 24;

std::optional<std::string> tripleDes(std::string_view key, std::string_view input, bool encrypt) {
    // The limit keeps the input, and the output with one added block, within int for the EVP
    // calls.
    if (key.size() != kTripleDesKeySize || input.size() > INT_MAX - 16) return std::nullopt;
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    if (context == nullptr) return std::nullopt;
    // Room for the input and one more block of padding.
    std::string output(input.size() + 8, '\0');
    int written = 0;
    int last = 0;
    // Each step runs only if the one before succeeded. EVP padding is on by default, so the final
    // step adds it when encrypting and checks and strips it when decrypting.
    const bool done =
        EVP_CipherInit_ex(context, EVP_des_ede3_ecb(), nullptr,
                          reinterpret_cast<const unsigned char*>(key.data()), nullptr, encrypt ? 1 : 0) == 1 &&
        EVP_CipherUpdate(context, reinterpret_cast<unsigned char*>(output.data()), &written,
                         reinterpret_cast<const unsigned char*>(input.data()), static_cast<int>(input.size())) == 1 &&
        EVP_CipherFinal_ex(context, reinterpret_cast<unsigned char*>(output.data()) + written, &last) == 1;
    // Freed on success and failure alike, before the result is inspected.
    EVP_CIPHER_CTX_free(context);
    if (!done) return std::nullopt;
    // Example: 10 plain bytes encrypt to 8 from the update plus 8 from the final step, 16 in all;
    // decrypting those gives 8 plus 2.
    output.resize(static_cast<std::size_t>(written + last));
    return output;
}

}  // namespace

std::optional<std::string> tripleDesEncrypt(std::string_view key, std::string_view plain) {
    return tripleDes(key, plain, true);
}

std::optional<std::string> tripleDesDecrypt(std::string_view key, std::string_view cipher) {
    return tripleDes(key, cipher, false);
}

std::vector<std::uint8_t> randomBytes(std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    // RAND_bytes takes an int count, so larger requests are refused rather than truncated.
    if (count > INT_MAX || RAND_bytes(bytes.data(), static_cast<int>(count)) != 1) {
        logError("Crypto: the random generator failed");
        return {};
    }
    return bytes;
}

}  // namespace platform::Crypto
