// Fuzz target: the engine's radix-64 and hex readers and writers.
//
// Properties: a decoder never writes beyond the room its contract names; the radix-64 text of
// what a text decodes to is that text's digits without leading zero digits; the field form of
// decoded bytes decodes back to the same bytes; the hex text of what a text decodes to is the
// text's digits (non-digits reading as 0) without leading zero digits.
#include <cctype>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "srp/cstr.h"
#include "srp/radix64.h"

namespace {

bool isRadix64Digit(char c) {
  return c != '\0' && std::strchr(kRadix64Alphabet, c) != nullptr;
}

// The digits after leading blanks, up to the first other character, without leading '0's.
std::string canonicalRadix64(const char* text) {
  while (*text == ' ' || *text == '\t' || *text == '\n') {
    ++text;
  }
  std::string digits;
  for (; isRadix64Digit(*text); ++text) {
    if (!digits.empty() || *text != '0') {
      digits += *text;
    }
  }
  return digits;
}

std::string canonicalHex(const char* text) {
  std::string digits;
  for (; *text != '\0'; ++text) {
    const unsigned char c = static_cast<unsigned char>(*text);
    const char digit = std::isxdigit(c) ? static_cast<char>(std::toupper(c)) : '0';
    if (!digits.empty() || digit != '0') {
      digits += digit;
    }
  }
  return digits;
}

void checkRadix64(const char* text) {
  const size_t room = (6 * std::strlen(text) + 7) / 8;
  std::vector<unsigned char> bytes(room);
  const int count = radix64ToBytes(bytes.data(), text);
  FUZZ_CHECK(count >= 0 && static_cast<size_t>(count) <= room);
  FUZZ_CHECK(count == 0 || bytes[0] != 0);

  std::vector<char> again((8 * static_cast<size_t>(count) + 5) / 6 + 1);
  bytesToRadix64(again.data(), bytes.data(), static_cast<uint32_t>(count));
  FUZZ_CHECK(canonicalRadix64(text) == again.data());

  // The counted-string form agrees with the plain one.
  CountedString* decoded = newCountedString();
  FUZZ_CHECK(decoded != nullptr);
  FUZZ_CHECK(countedStringFromRadix64(decoded, text) == count);
  FUZZ_CHECK(decoded->length == count &&
             zerira_fuzz::sameBytes(decoded->data, bytes.data(), static_cast<size_t>(count)));
  releaseCountedString(decoded);

  // The field form: what it reads, written in the field form, reads back the same.
  std::vector<unsigned char> field(room);
  const int fieldCount = radix64ToFieldBytes(field.data(), text);
  FUZZ_CHECK(fieldCount >= count && static_cast<size_t>(fieldCount) <= room);
  CountedString* written = newCountedString();
  FUZZ_CHECK(written != nullptr);
  const char* fieldText =
      radix64FieldIntoCountedString(written, field.data(), static_cast<uint32_t>(fieldCount));
  FUZZ_CHECK(fieldText != nullptr);
  std::vector<unsigned char> back((6 * std::strlen(fieldText) + 7) / 8 + 1);
  const int backCount = radix64ToFieldBytes(back.data(), fieldText);
  FUZZ_CHECK(backCount == fieldCount);
  FUZZ_CHECK(zerira_fuzz::sameBytes(back.data(), field.data(), static_cast<size_t>(fieldCount)));
  releaseCountedString(written);
}

void checkHex(const char* text) {
  const size_t room = (std::strlen(text) + 1) / 2;
  std::vector<unsigned char> bytes(room);
  const int count = hexToBytes(bytes.data(), text);
  FUZZ_CHECK(count >= 0 && static_cast<size_t>(count) == room);

  CountedString* again = newCountedString();
  FUZZ_CHECK(again != nullptr);
  const char* hex = hexIntoCountedString(again, bytes.data(), static_cast<uint32_t>(count));
  FUZZ_CHECK(hex != nullptr);
  FUZZ_CHECK(canonicalHex(text) == hex);
  releaseCountedString(again);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<char> text = zerira_fuzz::cText(data, size);
  checkRadix64(text.data());
  checkHex(text.data());
  return 0;
}
