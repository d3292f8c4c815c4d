// The password-derived values the user store keeps: the digest hash and the SRP verifier.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvauth {

/// The realm of the digest hash.
inline constexpr char kRealm[] = "ZERira";

/// The three characters that start every verifier text this library writes.
inline constexpr char kVerifierTag[] = "v1:";

/// HA1: the lower-case hex MD5 of "name:ZERira:password".
std::string DigestHash(const std::string& name, const std::string& password);

/// The verifier text for `name` and `password` with the given salt and group index:
/// kVerifierTag, base64(salt), "$", base64(v), "$", the index, where
/// x = SHA1(salt | SHA1(name ":" password)) and v = g^x mod N in the group, v written
/// big-endian without leading zero bytes.
std::string VerifierText(const std::string& name, const std::string& password,
                         const std::vector<uint8_t>& salt, int32_t groupIndex);

/// VerifierText with a fresh 16-byte salt and a group drawn at random, both from the SRP
/// engine's random source.
std::string NewVerifierText(const std::string& name, const std::string& password);

/// Standard base64 (RFC 4648 section 4, padded, no line breaks).
std::string EncodeBase64(const uint8_t* bytes, size_t length);

/// Overwrites the string's bytes with zeros in a way the compiler keeps, then clears it.
void WipeString(std::string& secret) noexcept;

}  // namespace qvauth
