// Base64 codec of the module.
#include "base64.h"

#include <cstdlib>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr unsigned char kInvalid = 255;

// Largest byte count whose encoding and terminator still fit in a signed 32-bit length.
constexpr int32_t kMaxEncodableLength = (INT32_MAX - 1) / 4 * 3;

void* mallocBlock(size_t size) {
  return std::malloc(size);
}
void freeBlock(void* block) {
  std::free(block);
}

Base64Allocator allocator = {mallocBlock, freeBlock};

}  // namespace

void setBase64Allocator(const Base64Allocator* replacement) {
  allocator = replacement ? *replacement : Base64Allocator{mallocBlock, freeBlock};
}

void releaseBase64Buffer(void* block) {
  if (block) {
    allocator.release(block);
  }
}

void* allocateBase64Buffer(size_t size) {
  return allocator.alloc(size);
}

int32_t encodedLength(int32_t n) {
  if (n < 0 || n > kMaxEncodableLength) {
    return -1;
  }
  return 4 * ((n + 2) / 3);
}

unsigned char base64Digit(unsigned value) {
  return value < 64 ? static_cast<unsigned char>(kAlphabet[value]) : kInvalid;
}

char* encodeBase64(const unsigned char* bytes, int32_t length) {
  int32_t size = encodedLength(length);
  if (size < 0) {
    return nullptr;
  }
  char* text = static_cast<char*>(allocateBase64Buffer(static_cast<size_t>(size) + 1));
  if (!text) {
    return nullptr;
  }
  char* out = text;
  for (int32_t i = 0; i < length; i += 3) {
    int32_t left = length - i;
    uint32_t group = static_cast<uint32_t>(bytes[i]) << 16;
    if (left > 1) {
      group |= static_cast<uint32_t>(bytes[i + 1]) << 8;
    }
    if (left > 2) {
      group |= bytes[i + 2];
    }
    *out++ = static_cast<char>(base64Digit((group >> 18) & 63));
    *out++ = static_cast<char>(base64Digit((group >> 12) & 63));
    *out++ = left > 1 ? static_cast<char>(base64Digit((group >> 6) & 63)) : '=';
    *out++ = left > 2 ? static_cast<char>(base64Digit(group & 63)) : '=';
  }
  *out = '\0';
  return text;
}

unsigned char base64Value(char character, bool urlSafe) {
  unsigned char c = static_cast<unsigned char>(character);
  if (c >= 'A' && c <= 'Z') {
    return static_cast<unsigned char>(c - 'A');
  }
  if (c >= 'a' && c <= 'z') {
    return static_cast<unsigned char>(c - 'a' + 26);
  }
  if (c >= '0' && c <= '9') {
    return static_cast<unsigned char>(c - '0' + 52);
  }
  if (c == '+' || (urlSafe && c == '-')) {
    return 62;
  }
  if (c == '/' || (urlSafe && c == '_')) {
    return 63;
  }
  return kInvalid;
}

int32_t decodedLength(const char* text, int32_t length) {
  if (length <= 0 || length % 4 != 0) {
    return -1;
  }
  int32_t full = length / 4 * 3;
  bool lastPad = text[length - 1] == '=';
  bool secondLastPad = text[length - 2] == '=';
  if (lastPad && secondLastPad) {
    return full - 2;
  }
  if (lastPad) {
    return full - 1;
  }
  if (secondLastPad) {
    return -1;
  }
  return full;
}

int32_t decodeBase64Into(const char* text, const char* end, unsigned char* out, bool urlSafe) {
  int32_t written = 0;
  while (text < end) {
    if (end - text < 4) {
      return -1;
    }
    const char c0 = text[0], c1 = text[1], c2 = text[2], c3 = text[3];
    if (c0 == '=' || c1 == '=' || (c2 == '=' && c3 != '=')) {
      return -1;
    }
    unsigned char a = base64Value(c0, urlSafe);
    unsigned char b = base64Value(c1, urlSafe);
    unsigned char c = base64Value(c2, urlSafe);
    unsigned char d = base64Value(c3, urlSafe);
    if (a == kInvalid || b == kInvalid || (c == kInvalid && c2 != '=') ||
        (d == kInvalid && c3 != '=')) {
      return -1;
    }
    out[written++] = static_cast<unsigned char>((a << 2) | (b >> 4));
    if (c2 != '=') {
      out[written++] = static_cast<unsigned char>((b << 4) | (c >> 2));
    }
    if (c3 != '=') {
      out[written++] = static_cast<unsigned char>((c << 6) | d);
    }
    text += 4;
  }
  return written;
}

int32_t decodeBase64(const char* text, int32_t length, bool urlSafe, unsigned char** buffer,
                     int32_t* count) {
  *buffer = nullptr;
  *count = 0;
  int32_t size = decodedLength(text, length);
  if (size <= 0) {
    return size;
  }
  unsigned char* bytes = static_cast<unsigned char*>(allocateBase64Buffer(size));
  if (!bytes) {
    return 0;
  }
  int32_t result = decodeBase64Into(text, text + length, bytes, urlSafe);
  if (result < 0) {
    releaseBase64Buffer(bytes);
    return -1;
  }
  *buffer = bytes;
  *count = result;
  return result;
}
