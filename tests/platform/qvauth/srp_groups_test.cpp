// The five SRP groups the verifiers are made on.
#include "srp_groups.h"

#include <gtest/gtest.h>

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>
#include <cryptopp/integer.h>
#include <cryptopp/nbtheory.h>

#include <string>

namespace {

// Decodes the base64 text and reads the bytes as an unsigned big-endian number.
CryptoPP::Integer Decode(const char* text) {
  std::string bytes;
  CryptoPP::StringSource(text, true, new CryptoPP::Base64Decoder(new CryptoPP::StringSink(bytes)));
  return CryptoPP::Integer(reinterpret_cast<const CryptoPP::byte*>(bytes.data()), bytes.size());
}

TEST(SrpGroupsTest, EachModulusIsA1024BitSafePrimeWithItsGenerator) {
  // In the order of kSrpGroups, so an entry here must move together with its group.
  const long generators[] = {11, 17, 5, 5, 5};
  for (int i = 0; i < qvauth::kSrpGroupCount; ++i) {
    SCOPED_TRACE(i);
    CryptoPP::Integer n = Decode(qvauth::kSrpGroups[i].modulus);
    EXPECT_EQ(n.BitCount(), 1024u);
    EXPECT_TRUE(CryptoPP::IsPrime(n));
    // A prime n is safe when (n - 1) / 2 is prime too, as 23 is with 11; the shift by one bit does
    // the halving.
    EXPECT_TRUE(CryptoPP::IsPrime((n - CryptoPP::Integer::One()) >> 1));
    EXPECT_EQ(Decode(qvauth::kSrpGroups[i].generator), CryptoPP::Integer(generators[i]));
  }
}

}  // namespace
