// Known groups: what an exchange needs of its group alone, computed once per process for the
// predefined groups and for the few that the host registers at start-up.
#pragma once

#include <cryptopp/integer.h>

#include "srp/fixed_base.h"

/// Groups registerSrpGroup accepts besides the predefined ones.
constexpr int kMaxRegisteredGroups = 8;

/// One known group; read-only once published, kept for the life of the process.
struct KnownGroup {
  CryptoPP::Integer modulus;     ///< N
  CryptoPP::Integer generator;   ///< g
  CryptoPP::Integer multiplier;  ///< SRP-6a k = H(N | PAD(g)); zero when that hash is zero
  FixedBaseTable* table;         ///< powers of g for exponents of the secret-bits length
};

/// Makes N and g (unsigned big-endian bytes) a known group, building its values now so that no
/// exchange pays for them. Returns 0, also when the group is already known; -1 for an even
/// modulus or one below minModulusBits, when kMaxRegisteredGroups are registered already, or
/// when memory runs out. Safe to call from any thread; meant for the host's start-up.
int registerSrpGroup(const unsigned char* modulus, int modulusLength,
                     const unsigned char* generator, int generatorLength);

/// The known group equal in value to N and g, or null (also for null arguments). A predefined
/// group is built on its first use here, under a lock, exactly once however many threads ask;
/// after that the look-up takes no lock.
const KnownGroup* findKnownGroup(const CryptoPP::Integer* modulus,
                                 const CryptoPP::Integer* generator);
