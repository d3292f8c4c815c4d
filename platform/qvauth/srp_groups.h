// The five SRP groups that the authentication module offers its clients.
#pragma once

#include <cstdint>

namespace qvauth {

/// One group: base64 of the modulus N (1024 bits, big-endian) and of the generator g.
struct SrpGroupText {
  const char* modulus;
  const char* generator;
};

/// Number of groups; a stored verifier names its group by index below it.
inline constexpr int32_t kSrpGroupCount = 5;

/// The groups by index, the same table the module and its clients use.
extern const SrpGroupText kSrpGroups[kSrpGroupCount];

}  // namespace qvauth
