// Fuzz target: the module's base64 codec, standard alphabet and URL-safe extension.
//
// Properties: decodeBase64 and decodeBase64Into agree and write nothing beyond decodedLength
// (the buffers are exactly that size, so AddressSanitizer sees any byte more); a text whose
// padding is only in its last group decodes to decodedLength bytes, and encoding them gives
// the text back in its canonical form (standard alphabet, the bits that padding leaves over
// cleared); any bytes encode to encodedLength characters that decode back to the same bytes.
#include <cstring>
#include <string>
#include <vector>

#include "base64.h"
#include "fuzz_check.h"

namespace {

// The text with '-' and '_' read as '+' and '/' (URL-safe only) and the leftover bits of a
// padded last group cleared: what encoding its decoded bytes must give.
std::string canonicalText(const std::string& text, bool urlSafe) {
  std::string canonical = text;
  if (urlSafe) {
    for (char& c : canonical) {
      c = c == '-' ? '+' : c == '_' ? '/' : c;
    }
  }
  const size_t n = canonical.size();
  if (n >= 4 && canonical[n - 1] == '=') {
    const bool two = canonical[n - 2] == '=';
    const size_t last = two ? n - 3 : n - 2;
    const unsigned value = base64Value(canonical[last], false);
    canonical[last] = static_cast<char>(base64Digit(value & (two ? 0x30u : 0x3cu)));
  }
  return canonical;
}

bool paddingOnlyAtEnd(const std::string& text) {
  const size_t at = text.find('=');
  return at == std::string::npos || at + 2 >= text.size();
}

void checkDecode(const std::string& text, bool urlSafe) {
  const int32_t length = static_cast<int32_t>(text.size());
  const int32_t expected = decodedLength(text.data(), length);
  unsigned char* buffer = nullptr;
  int32_t count = -7;
  const int32_t result = decodeBase64(text.data(), length, urlSafe, &buffer, &count);
  if (expected <= 0) {
    FUZZ_CHECK(result == expected && buffer == nullptr && count == 0);
    return;
  }
  if (result < 0) {
    FUZZ_CHECK(result == -1 && buffer == nullptr && count == 0);
  } else {
    FUZZ_CHECK(buffer != nullptr && count == result && result <= expected);
  }

  // The same text into a buffer of exactly decodedLength bytes.
  std::vector<unsigned char> into(static_cast<size_t>(expected));
  const int32_t direct =
      decodeBase64Into(text.data(), text.data() + text.size(), into.data(), urlSafe);
  FUZZ_CHECK(direct == result);
  if (result < 0) {
    return;
  }
  FUZZ_CHECK(zerira_fuzz::sameBytes(into.data(), buffer, static_cast<size_t>(result)));

  char* again = encodeBase64(buffer, result);
  FUZZ_CHECK(again != nullptr);
  FUZZ_CHECK(std::strlen(again) == static_cast<size_t>(encodedLength(result)));
  if (paddingOnlyAtEnd(text)) {
    FUZZ_CHECK(result == expected);
    FUZZ_CHECK(canonicalText(text, urlSafe) == again);
  } else {
    // A padded group inside the text: fewer bytes, which still come back the same.
    FUZZ_CHECK(result < expected);
    unsigned char* back = nullptr;
    int32_t backCount = 0;
    FUZZ_CHECK(decodeBase64(again, static_cast<int32_t>(std::strlen(again)), false, &back,
                            &backCount) == result);
    FUZZ_CHECK(zerira_fuzz::sameBytes(back, buffer, static_cast<size_t>(result)));
    releaseBase64Buffer(back);
  }
  releaseBase64Buffer(again);
  releaseBase64Buffer(buffer);
}

void checkEncode(const uint8_t* data, size_t size) {
  const int32_t length = static_cast<int32_t>(size);
  char* text = encodeBase64(data, length);
  FUZZ_CHECK(text != nullptr);
  const size_t textLength = std::strlen(text);
  FUZZ_CHECK(textLength == static_cast<size_t>(encodedLength(length)));
  unsigned char* back = nullptr;
  int32_t count = 0;
  const int32_t result =
      decodeBase64(text, static_cast<int32_t>(textLength), size % 2 == 0, &back, &count);
  if (size == 0) {
    FUZZ_CHECK(result == -1 && back == nullptr);
  } else {
    FUZZ_CHECK(result == length && count == length && zerira_fuzz::sameBytes(back, data, size));
  }
  releaseBase64Buffer(back);
  releaseBase64Buffer(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  checkDecode(text, false);
  checkDecode(text, true);
  checkEncode(data, size);
  return 0;
}
