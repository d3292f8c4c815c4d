// Helpers shared by the tests of the SRP engine: byte strings, hex text, SHA-1 of a byte string.
#pragma once

#include <cryptopp/sha.h>

#include <cstddef>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

namespace srptest {

using Bytes = std::vector<unsigned char>;

/// Hex text of `count` bytes, two digits a byte, lower case unless `upper`.
inline std::string toHex(const unsigned char *bytes, size_t count, bool upper = false) {
    std::string text;
    char pair[3];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(pair, sizeof pair, upper ? "%02X" : "%02x", bytes[i]);
        text += pair;
    }
    return text;
}

/// Lower-case hex text of `bytes`.
inline std::string toHex(const Bytes &bytes) {
    return toHex(bytes.data(), bytes.size());
}

/// The bytes of hex text, two digits a byte (either case); a last odd digit is ignored.
inline Bytes fromHex(const std::string &text) {
    Bytes bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
        bytes.push_back(static_cast<unsigned char>(std::stoul(text.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

/// The characters of `text` as bytes.
inline Bytes textBytes(const std::string &text) {
    return Bytes(text.begin(), text.end());
}

/// The parts one after the other.
inline Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes &part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

/// SHA-1 of `data`, computed by Crypto++.
inline Bytes sha1(const Bytes &data) {
    Bytes digest(CryptoPP::SHA1::DIGESTSIZE);
    CryptoPP::SHA1().CalculateDigest(digest.data(), data.data(), data.size());
    return digest;
}

// The known answers of RFC 5054, Appendix B: SHA-1, the 1024-bit group of its Appendix A
// (g = 2), user "alice" with password "password123"; k the multiplier, a and b the secrets,
// A and B the public values, u the scrambler, x the private key.
namespace rfc5054 {

inline constexpr char kModulusHex[] =
    "EEAF0AB9ADB38DD69C33F80AFA8FC5E86072618775FF3C0B9EA2314C9C256576D674DF7496EA81D3383B4813D692"
    "C6E0E0D5D8E250B98BE48E495C1D6089DAD15DC7D7B46154D6B6CE8EF4AD69B15D4982559B297BCF1885C529F566"
    "660E57EC68EDBC3C05726CC02FD4CBF4976EAA9AFD5138FE8376435B9FC61D2FC0EB06E3";
inline constexpr char kGeneratorHex[] = "02";
inline constexpr char kUser[] = "alice";
inline constexpr char kPassword[] = "password123";
inline constexpr char kSaltHex[] = "BEB25379D1A8581EB5A727673A2441EE";
inline constexpr char kMultiplierHex[] = "7556AA045AEF2CDD07ABAF0F665C3E818913186F";
inline constexpr char kXHex[] = "94B7555AABE9127CC58CCF4993DB6CF84D16C124";
inline constexpr char kVerifierHex[] =
    "7E273DE8696FFC4F4E337D05B4B375BEB0DDE1569E8FA00A9886D8129BADA1F1822223CA1A605B530E379BA4729F"
    "DC59F105B4787E5186F5C671085A1447B52A48CF1970B4FB6F8400BBF4CEBFBB168152E08AB5EA53D15C1AFF87B2"
    "B9DA6E04E058AD51CC72BFC9033B564E26480D78E955A5E29E7AB245DB2BE315E2099AFB";
inline constexpr char kSecretAHex[] = "60975527035CF2AD1989806F0407210BC81EDC04E2762A56AFD529DDDA2D4393";
inline constexpr char kSecretBHex[] = "E487CB59D31AC550471E81F00F6928E01DDA08E974A004F49E61F5D105284D20";
inline constexpr char kPublicAHex[] =
    "61D5E490F6F1B79547B0704C436F523DD0E560F0C64115BB72557EC44352E8903211C04692272D8B2D1A5358A2CF"
    "1B6E0BFCF99F921530EC8E39356179EAE45E42BA92AEACED825171E1E8B9AF6D9C03E1327F44BE087EF06530E69F"
    "66615261EEF54073CA11CF5858F0EDFDFE15EFEAB349EF5D76988A3672FAC47B0769447B";
inline constexpr char kPublicBHex[] =
    "BD0C61512C692C0CB6D041FA01BB152D4916A1E77AF46AE105393011BAF38964DC46A0670DD125B95A981652236F"
    "99D9B681CBF87837EC996C6DA04453728610D0C6DDB58B318885D7D82C7F8DEB75CE7BD4FBAA37089E6F9C6059F3"
    "88838E7A00030B331EB76840910440B1B27AAEAEEB4012B7D7665238A8E3FB004B117B58";
inline constexpr char kUHex[] = "CE38B9593487DA98554ED47D70A7AE5F462EF019";
inline constexpr char kPremasterHex[] =
    "B0DC82BABCF30674AE450C0287745E7990A3381F63B387AAF271A10D233861E359B48220F7C4693C9AE12B0A6F67"
    "809F0876E2D013800D6C41BB59B6D5979B5C00A172B4A2A5903A0BDCAF8A709585EB2AFAFA8F3499B200210DCC1F"
    "10EB33943CD67FC88A2F39A4BE5BEC4EC0A3212DC346D7E474B29EDE8A469FFECA686E5A";

}  // namespace rfc5054

}  // namespace srptest
