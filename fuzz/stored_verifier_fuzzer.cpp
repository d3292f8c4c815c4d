// Fuzz target: the parse of a user's stored verifier text (prefix, salt, '$', verifier, '$',
// group index).
//
// Properties: a refusal leaves the record empty; an accepted text gives a group index of 0 to 4
// and non-empty salt and verifier, and its canonical text (the same three characters, both
// values re-encoded, the index in decimal) is accepted with the same values and is its own
// canonical text. The parse never reads beyond the text's terminator.
#include <cstring>
#include <string>
#include <vector>

#include "base64.h"
#include "fuzz_check.h"
#include "user_lookup.h"

namespace {

std::string encoded(const unsigned char* bytes, int32_t length) {
  char* text = encodeBase64(bytes, length);
  FUZZ_CHECK(text != nullptr);
  std::string result = text;
  releaseBase64Buffer(text);
  return result;
}

std::string canonicalText(const std::string& prefix, const StoredVerifier& parsed) {
  return prefix + encoded(parsed.salt, parsed.saltLength) + "$" +
         encoded(parsed.verifier, parsed.verifierLength) + "$" + std::to_string(parsed.groupIndex);
}

bool sameRecord(const StoredVerifier& a, const StoredVerifier& b) {
  return a.groupIndex == b.groupIndex && a.saltLength == b.saltLength &&
         a.verifierLength == b.verifierLength &&
         zerira_fuzz::sameBytes(a.salt, b.salt, static_cast<size_t>(a.saltLength)) &&
         zerira_fuzz::sameBytes(a.verifier, b.verifier, static_cast<size_t>(a.verifierLength));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<char> text = zerira_fuzz::cText(data, size);
  StoredVerifier parsed;
  if (parseStoredVerifierText(text.data(), &parsed) != 0) {
    FUZZ_CHECK(parsed.salt == nullptr && parsed.verifier == nullptr && parsed.saltLength == 0 &&
               parsed.verifierLength == 0 && parsed.groupIndex == -1);
    return 0;
  }
  FUZZ_CHECK(parsed.groupIndex >= 0 && parsed.groupIndex <= 4);
  FUZZ_CHECK(parsed.salt != nullptr && parsed.saltLength > 0);
  FUZZ_CHECK(parsed.verifier != nullptr && parsed.verifierLength > 0);

  const std::string prefix(text.data(), 3);
  const std::string canonical = canonicalText(prefix, parsed);
  StoredVerifier again;
  FUZZ_CHECK(parseStoredVerifierText(canonical.c_str(), &again) == 0);
  FUZZ_CHECK(sameRecord(parsed, again));
  FUZZ_CHECK(canonicalText(prefix, again) == canonical);
  releaseStoredVerifier(&again);
  releaseStoredVerifier(&parsed);
  FUZZ_CHECK(parsed.salt == nullptr && parsed.verifier == nullptr);
  return 0;
}
