// The password-derived values the user store keeps: the digest hash and the SRP verifier.
#include "credentials.h"

// Derives from a name and password the two values stored for a user, and encodes them as text.
// NewVerifierText draws a salt and a group and hands them to VerifierText, which does the SRP
// arithmetic; DigestHash works independently of both. The name is hashed exactly as given, so
// callers must pass it in its stored form. This macro must precede the Crypto++ headers, since it
// opens the Weak namespace that holds MD5.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/base64.h>
#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <cryptopp/integer.h>
#include <cryptopp/md5.h>
#include <cryptopp/misc.h>
#include <cryptopp/nbtheory.h>

#include "qvauth.h"
#include "srp/random.h"
#include "srp/sha1.h"
#include "srp_groups.h"
#include "store.h"

namespace qvauth {

namespace {

constexpr uint32_t kSaltBytes = 16;

std::vector<uint8_t> DecodeBase64(const char* text) {
  std::string decoded;
  // With true as second argument the source pumps all its input in the constructor, so decoded is
  // complete on the next line. The source owns and deletes the attached filters.
  CryptoPP::StringSource source(text, true,
                                new CryptoPP::Base64Decoder(new CryptoPP::StringSink(decoded)));
  return std::vector<uint8_t>(decoded.begin(), decoded.end());
}

}  // namespace

std::string EncodeBase64(const uint8_t* bytes, size_t length) {
  std::string text;
  CryptoPP::StringSource source(
      bytes, length, true,
      new CryptoPP::Base64Encoder(new CryptoPP::StringSink(text), /*insertLineBreaks=*/false));
  return text;
}

void WipeString(std::string& secret) noexcept {
  // The wipe must precede clear(), which sets the size to 0 and would leave nothing to overwrite.
  if (!secret.empty()) {
    CryptoPP::SecureWipeBuffer(reinterpret_cast<CryptoPP::byte*>(&secret[0]), secret.size());
  }
  secret.clear();
}

std::string DigestHash(const std::string& name, const std::string& password) {
  std::string text = name + ":" + kRealm + ":" + password;
  CryptoPP::byte digest[CryptoPP::Weak::MD5::DIGESTSIZE];
  CryptoPP::Weak::MD5().CalculateDigest(
      digest, reinterpret_cast<const CryptoPP::byte*>(text.data()), text.size());
  // The joined text contains the password, so it is wiped once hashed.
  WipeString(text);
  std::string hex;
  CryptoPP::StringSource source(digest, sizeof digest, true,
                                new CryptoPP::HexEncoder(new CryptoPP::StringSink(hex), false));
  return hex;
}

std::string VerifierText(const std::string& name, const std::string& password,
                         const std::vector<uint8_t>& salt, int32_t groupIndex) {
  // The index is signed, so negative values must be refused before it reaches the array.
  if (groupIndex < 0 || groupIndex >= kSrpGroupCount) {
    throw StoreError(kErrorArgument, "SRP group index out of range");
  }
  unsigned char inner[kSha1DigestSize];
  Sha1Context context;
  sha1Init(&context);
  sha1Update(&context, reinterpret_cast<const unsigned char*>(name.data()),
             static_cast<uint32_t>(name.size()));
  // Feeding the parts separately hashes "name:password" without building another string that holds
  // the password.
  sha1Update(&context, reinterpret_cast<const unsigned char*>(":"), 1);
  sha1Update(&context, reinterpret_cast<const unsigned char*>(password.data()),
             static_cast<uint32_t>(password.size()));
  sha1Final(inner, &context);

  unsigned char x[kSha1DigestSize];
  sha1Init(&context);
  sha1Update(&context, salt.data(), static_cast<uint32_t>(salt.size()));
  sha1Update(&context, inner, kSha1DigestSize);
  sha1Final(x, &context);

  const SrpGroupText& group = kSrpGroups[groupIndex];
  std::vector<uint8_t> modulus = DecodeBase64(group.modulus);
  std::vector<uint8_t> generator = DecodeBase64(group.generator);
  CryptoPP::Integer n(modulus.data(), modulus.size());
  CryptoPP::Integer g(generator.data(), generator.size());
  CryptoPP::Integer exponent(x, sizeof x);
  // a_exp_b_mod_c is a friend of Integer, found by argument lookup.
  CryptoPP::Integer v = a_exp_b_mod_c(g, exponent, n);
  CryptoPP::SecureWipeBuffer(inner, sizeof inner);
  CryptoPP::SecureWipeBuffer(x, sizeof x);
  exponent = CryptoPP::Integer::Zero();

  // The minimal size leaves out leading zero bytes.
  std::vector<uint8_t> verifier(v.MinEncodedSize());
  v.Encode(verifier.data(), verifier.size());
  // Base64 never contains "$", so the three fields can be split unambiguously.
  return std::string(kVerifierTag) + EncodeBase64(salt.data(), salt.size()) + "$" +
         EncodeBase64(verifier.data(), verifier.size()) + "$" + std::to_string(groupIndex);
}

std::string NewVerifierText(const std::string& name, const std::string& password) {
  std::vector<uint8_t> salt(kSaltBytes);
  randomBytes(salt.data(), static_cast<int>(salt.size()));
  // A byte below 250 picks one of the five groups with equal chance.
  unsigned char draw = 255;
  // Starting at 255 forces at least one draw, and a source that leaves the byte untouched ends in
  // the error below. Values from 250 are redrawn because they would favour some groups: 250 is 5
  // times 50, so each remainder has 50 values, and 137 gives group 2.
  for (int attempt = 0; attempt < 64 && draw >= 250; ++attempt) {
    randomBytes(&draw, 1);
  }
  if (draw >= 250) {
    throw StoreError(kErrorInternal, "the random source gives no bytes");
  }
  return VerifierText(name, password, salt, draw % kSrpGroupCount);
}

}  // namespace qvauth
