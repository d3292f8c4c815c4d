// Hex and radix-64 text of the SRP engine's files.
#include "srp/radix64.h"

#include "srp/bignum.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Digit value of a radix-64 character, or -1 outside the alphabet.
int radix64DigitValue(char character) {
  const unsigned char c = static_cast<unsigned char>(character);
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'A' && c <= 'Z') {
    return c - 'A' + 10;
  }
  if (c >= 'a' && c <= 'z') {
    return c - 'a' + 36;
  }
  if (c == '.') {
    return 62;
  }
  if (c == '/') {
    return 63;
  }
  return -1;
}

// Writes the digits of one three-byte group, dropping zero digits until the text has begun.
void emitGroup(char* output, uint32_t& position, unsigned c, unsigned b, unsigned a) {
  const unsigned digits[4] = {c >> 2, ((c & 3) << 4) | (b >> 4), ((b & 15) << 2) | (a >> 6),
                              a & 63};
  for (unsigned digit : digits) {
    if (position == 0 && digit == 0) {
      continue;
    }
    output[position++] = kRadix64Alphabet[digit];
  }
}

// Length (8 * count + 5) / 6 + 1 as a counted-string length, or -1 when it does not fit.
int32_t radix64TextLength(uint32_t count) {
  const uint64_t length = (8 * uint64_t(count) + 5) / 6 + 1;
  return length < INT32_MAX ? static_cast<int32_t>(length) : -1;
}

}  // namespace

char* bytesToRadix64(char* output, const unsigned char* bytes, uint32_t count) {
  uint32_t position = 0;
  uint32_t next = count % 3;
  // The first group holds the first count mod 3 bytes at its low end.
  if (next == 1) {
    emitGroup(output, position, 0, 0, bytes[0]);
  } else if (next == 2) {
    emitGroup(output, position, 0, bytes[0], bytes[1]);
  }
  for (; next < count; next += 3) {
    emitGroup(output, position, bytes[next], bytes[next + 1], bytes[next + 2]);
  }
  output[position] = '\0';
  return output;
}

char* radix64IntoCountedString(CountedString* string, const unsigned char* bytes, uint32_t count) {
  const int32_t length = radix64TextLength(count);
  if (length < 0 || countedStringSetLength(string, length) < 0) {
    return nullptr;
  }
  return bytesToRadix64(string->data, bytes, count);
}

int radix64ToBytes(unsigned char* output, const char* text) {
  while (*text == ' ' || *text == '\t' || *text == '\n') {
    ++text;
  }
  const size_t textLength = std::strlen(text);
  unsigned char* work = static_cast<unsigned char*>(std::malloc(textLength + 1));
  if (work == nullptr) {
    return -1;
  }
  size_t digits = 0;
  while (digits < textLength && radix64DigitValue(text[digits]) >= 0) {
    ++digits;
  }

  // Decode from the last digit backwards into the end of the work buffer: every four digits
  // give three bytes; one to three leading digits left over give as many bytes.
  unsigned char* start = work + textLength + 1;
  size_t left = digits;
  for (; left >= 4; left -= 4) {
    const unsigned d0 = radix64DigitValue(text[left - 4]);
    const unsigned d1 = radix64DigitValue(text[left - 3]);
    const unsigned d2 = radix64DigitValue(text[left - 2]);
    const unsigned d3 = radix64DigitValue(text[left - 1]);
    *--start = static_cast<unsigned char>(((d2 & 3) << 6) | d3);
    *--start = static_cast<unsigned char>(((d1 & 15) << 4) | (d2 >> 2));
    *--start = static_cast<unsigned char>((d0 << 2) | (d1 >> 4));
  }
  if (left > 0) {
    uint32_t value = 0;
    for (size_t i = 0; i < left; ++i) {
      value = (value << 6) | static_cast<uint32_t>(radix64DigitValue(text[i]));
    }
    for (size_t i = 0; i < left; ++i) {
      *--start = static_cast<unsigned char>(value);
      value >>= 8;
    }
  }

  const unsigned char* end = work + textLength + 1;
  while (start < end && *start == 0) {
    ++start;
  }
  const size_t count = static_cast<size_t>(end - start);
  if (count > 0) {
    std::memcpy(output, start, count);
  }
  std::free(work);
  return static_cast<int>(count);
}

char* radix64FieldIntoCountedString(CountedString* string, const unsigned char* bytes,
                                    uint32_t count) {
  char* text = radix64IntoCountedString(string, bytes, count);
  if (text == nullptr || count == 0 || bytes[0] != 0) {
    return text;
  }
  // The fewest digits that stand for count bytes; never more than the room set above.
  const size_t digits = (4 * size_t(count) + 1) / 3;
  const size_t length = std::strlen(text);
  if (length < digits) {
    std::memmove(text + (digits - length), text, length + 1);
    std::memset(text, '0', digits - length);
  }
  return text;
}

int radix64ToFieldBytes(unsigned char* output, const char* text) {
  const int count = radix64ToBytes(output, text);
  if (count <= 0) {
    return count;
  }
  while (*text == ' ' || *text == '\t' || *text == '\n') {
    ++text;
  }
  size_t digits = 0;
  while (radix64DigitValue(text[digits]) >= 0) {
    ++digits;
  }
  // A value whose first byte is zero was written with leading '0' digits; its minimal bytes
  // are fewer than the digits stand for. A writer that drops leading zero digits never gives
  // more digits than its minimal bytes need, so its values read back unchanged.
  const size_t width = (3 * digits + 1) / 4;
  const size_t length = static_cast<size_t>(count);
  if (width <= length) {
    return count;
  }
  std::memmove(output + (width - length), output, length);
  std::memset(output, 0, width - length);
  return static_cast<int>(width);
}

int countedStringFromRadix64(CountedString* string, const char* text) {
  const uint64_t room = (6 * uint64_t(std::strlen(text)) + 7) / 8;
  if (room >= INT32_MAX || countedStringSetLength(string, static_cast<int32_t>(room)) < 0) {
    return -1;
  }
  const int count = radix64ToBytes(reinterpret_cast<unsigned char*>(string->data), text);
  if (count < 0) {
    return -1;
  }
  countedStringSetLength(string, count);
  return count;
}

char* bytesToHex(char* output, const unsigned char* bytes, uint32_t count) {
  uint32_t next = 0;
  while (next < count && bytes[next] == 0) {
    ++next;
  }
  uint32_t position = 0;
  if (next < count) {
    // The first non-zero byte without a leading zero digit, every later byte with two.
    if (bytes[next] >= 16) {
      output[position++] = kHexDigits[bytes[next] >> 4];
    }
    output[position++] = kHexDigits[bytes[next] & 15];
    for (++next; next < count; ++next) {
      output[position++] = kHexDigits[bytes[next] >> 4];
      output[position++] = kHexDigits[bytes[next] & 15];
    }
  }
  output[position] = '\0';
  return output;
}

char* hexIntoCountedString(CountedString* string, const unsigned char* bytes, uint32_t count) {
  const uint64_t length = 2 * uint64_t(count) + 1;
  if (length >= INT32_MAX || countedStringSetLength(string, static_cast<int32_t>(length)) < 0) {
    return nullptr;
  }
  return bytesToHex(string->data, bytes, count);
}

int hexToBytes(unsigned char* output, const char* text) {
  const size_t length = std::strlen(text);
  size_t next = 0;
  int count = 0;
  if (length % 2 == 1) {
    output[count++] = static_cast<unsigned char>(hexDigitValue(text[0]));
    next = 1;
  }
  for (; next < length; next += 2) {
    output[count++] = static_cast<unsigned char>((hexDigitValue(text[next]) << 4) |
                                                 hexDigitValue(text[next + 1]));
  }
  return count;
}

int hexDigitValue(char character) {
  const unsigned char c = static_cast<unsigned char>(character);
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  return 0;
}

int bigToRadixText(const CryptoPP::Integer* number, char* output, int /*size*/, int radix) {
  if (radix < 2 || radix > 64) {
    return -1;
  }
  CryptoPP::Integer* work = bigFromWord(0);
  if (work == nullptr) {
    return -1;
  }
  bigAddWord(work, number, 0);
  const uint32_t base = static_cast<uint32_t>(radix);
  size_t digits = 0;
  do {
    output[digits++] = kRadix64Alphabet[bigModWord(work, base)];
    bigDivWord(work, work, base);
  } while (bigCompareWord(work, 0) != 0);
  output[digits] = '\0';
  for (size_t i = 0, j = digits - 1; i < j; ++i, --j) {
    const char swap = output[i];
    output[i] = output[j];
    output[j] = swap;
  }
  bigFree(work);
  return 0;
}
