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

}  // namespace srptest
