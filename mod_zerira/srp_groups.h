// The module's five SRP groups: 1024-bit safe-prime moduli and their generators, kept as base64
// texts and decoded once when the module is loaded.
#pragma once

#include <cstdint>

/// Number of the module's groups; a stored verifier and the login reply name one by index.
constexpr int kSrpGroupCount = 5;

/// Base64 texts of one group.
struct SrpGroupText {
  const char* modulus;
  const char* generator;
};

/// The texts of groups 0 to 4 (standard alphabet, padded).
extern const SrpGroupText kSrpGroupTexts[kSrpGroupCount];

/// One group, decoded from its texts. Owns both byte arrays.
struct SrpGroup {
  unsigned char* modulusBytes;    ///< N, big-endian
  unsigned char* generatorBytes;  ///< g, big-endian
  int32_t modulusLength;          ///< bytes of N (128); -1 when its text was malformed
  int32_t generatorLength;        ///< bytes of g (1); -1 when its text was malformed
  const char* generatorText;
  const char* modulusText;

  /// Decodes the generator text, then the modulus text. Throws std::bad_alloc.
  SrpGroup(const char* modulusText, const char* generatorText);
  ~SrpGroup();
  SrpGroup(const SrpGroup&) = delete;
  SrpGroup& operator=(const SrpGroup&) = delete;
};

/// The five groups, index 0 to 4; null until buildSrpGroups ran (and after _destroySrpGroups).
extern const SrpGroup* srpGroups;

/// Builds srpGroups in index order from kSrpGroupTexts and registers _destroySrpGroups to run at
/// exit. When a group cannot be built the ones already built are destroyed, last first, and the
/// exception (std::bad_alloc) goes on. A second call does nothing.
void buildSrpGroups();

/// Destroys the five groups, index 4 down to 0.
void _destroySrpGroups();

/// Hands the five groups to the SRP engine's group cache, so that their exchanges take the
/// precomputed powers of g; a group the engine refuses just keeps the plain path. Call once,
/// after the engine has started and buildSrpGroups ran.
void _registerSrpGroupsWithEngine();

/// Decodes one text (standard alphabet) into a new array of length / 4 * 3 bytes stored in
/// *bytes, and its decoded count (-1 when malformed) in *length. Throws std::bad_alloc.
void _decodeGroupText(const char* text, unsigned char** bytes, int32_t* length);
