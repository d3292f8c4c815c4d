// String, number, hash and base64 helpers of the API; results in managed memory.
#include <ctype.h>
#include <errno.h>
#include <stdarg.h>
#include <string.h>

#include <string>

// Supplies the API's text helpers: formatting, comparison, number parsing, form decoding, MD5 and
// base64. Functions that return text build it first and then hand it to managedCopy, so callers do
// not free it: it goes with the request's arena, or with the server list outside a request. Most
// take null and answer with null or a defined order. The macro has to come before the MD5 header,
// which then declares the class in the Weak namespace used below.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/base64.h>
#include <cryptopp/filters.h>
#include <cryptopp/md5.h>

#include "core.h"

namespace appweb {

// Gives 32 lower-case digits for the 16 digest bytes, high half first, so 0x0f becomes "0f". The
// length is explicit, so the data may contain NUL bytes.
std::string md5Hex(const void* data, size_t length) {
  CryptoPP::Weak::MD5 md5;
  unsigned char digest[CryptoPP::Weak::MD5::DIGESTSIZE];
  md5.CalculateDigest(digest, static_cast<const CryptoPP::byte*>(data), length);
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned char b : digest) {
    text += kHex[b >> 4];
    text += kHex[b & 15];
  }
  return text;
}

// On failure, out holds what was decoded up to the bad escape, so use it only when the result is
// true.
bool urlDecode(const std::string& text, bool plusIsSpace, std::string* out) {
  out->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+' && plusIsSpace) {
      *out += ' ';
    } else if (c == '%') {
      // Both digits must exist: "a%2" fails because 1 + 2 reaches its size of 3, while "a%20" has
      // size 4 and passes.
      if (i + 2 >= text.size())
        return false;
      unsigned char h = static_cast<unsigned char>(text[i + 1]);
      unsigned char l = static_cast<unsigned char>(text[i + 2]);
      if (!isxdigit(h) || !isxdigit(l))
        return false;
      auto value = [](unsigned char d) { return isdigit(d) ? d - '0' : (tolower(d) - 'a' + 10); };
      *out += static_cast<char>(value(h) * 16 + value(l));
      // Skips the two digits; the loop's own step passes the last of them. "%4A" gives 4 * 16 + 10
      // = 74, the letter J.
      i += 2;
    } else {
      *out += c;
    }
  }
  return true;
}

// Splits before it decodes, so an encoded "%26" or "%3D" stays part of a name or value. "a=1&&b"
// adds a with "1" and b with an empty value, and a pair with a broken escape is left out without
// affecting the others.
void addFormParams(MprHash* params, const std::string& text) {
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('&', start);
    if (end == std::string::npos)
      end = text.size();
    std::string pair = text.substr(start, end - start);
    if (!pair.empty()) {
      size_t eq = pair.find('=');
      std::string name, value;
      // Without an equals sign eq is npos and the whole pair is the name. With several, the first
      // one splits: "a=b=c" gives the value "b=c".
      bool ok = urlDecode(pair.substr(0, eq), true, &name);
      if (eq != std::string::npos)
        ok = ok && urlDecode(pair.substr(eq + 1), true, &value);
      // Parameters are read as C strings: a NUL decoded into a name or value would cut it short
      // unseen ("alice%00x" read as "alice"), so such a pair is not taken at all.
      ok = ok && name.find('\0') == std::string::npos && value.find('\0') == std::string::npos;
      if (ok && !name.empty())
        params->entries.emplace_back(name, value);
    }
    start = end + 1;
  }
}

// The result points into the table, so adding entries may invalidate it. For repeated names the
// first entry is returned.
const std::string* findEntry(const MprHash& table, const std::string& name) {
  for (const auto& entry : table.entries) {
    if (strcasecmp(entry.first.c_str(), name.c_str()) == 0)
      return &entry.second;
  }
  return nullptr;
}

}  // namespace appweb

namespace {

char* vformatManaged(const char* fmt, va_list args) {
  std::string text;
  if (!appweb::formatText(&text, fmt, args))
    return nullptr;
  return appweb::managedCopy(text);
}

}  // namespace

extern "C" {

APPWEB_API char* mprAsprintf(cchar* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  char* result = vformatManaged(fmt, args);
  va_end(args);
  return result;
}

APPWEB_API char* sfmt(cchar* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  char* result = vformatManaged(fmt, args);
  va_end(args);
  return result;
}

// -1, 0 or 1 as `compare` orders the texts; null sorts before any text and equals null.
static int orderTexts(cchar* s1, cchar* s2, int (*compare)(const char*, const char*)) {
  // Also covers two nulls, which count as equal.
  if (s1 == s2)
    return 0;
  if (!s1)
    return -1;
  if (!s2)
    return 1;
  int r = compare(s1, s2);
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

APPWEB_API int scmp(cchar* s1, cchar* s2) {
  return orderTexts(s1, s2, strcmp);
}

APPWEB_API int scaselesscmp(cchar* s1, cchar* s2) {
  return orderTexts(s1, s2, strcasecmp);
}

APPWEB_API char* slower(cchar* str) {
  if (!str)
    return nullptr;
  size_t n = strlen(str);
  char* copy = appweb::managedCopy(str, n);
  if (!copy)
    return nullptr;
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(copy[i]);
    // Changes just the ASCII letters, whatever the locale, so bytes of multi-byte characters stay
    // intact.
    if (c >= 'A' && c <= 'Z')
      copy[i] = static_cast<char>(c - 'A' + 'a');
  }
  return copy;
}

APPWEB_API int64 stoiradix(cchar* str, int radix, int* err) {
  // Failure is assumed from the start, so each early return reports it; err becomes 0 once the
  // whole text has been read without overflow. "12ab" in radix 10 returns 12 but leaves err at -1.
  if (err)
    *err = -1;
  if (!str || radix < 0 || radix == 1 || radix > 36)
    return 0;
  const char* p = str;
  while (isspace(static_cast<unsigned char>(*p)))
    ++p;
  bool negative = false;
  if (*p == '+' || *p == '-')
    negative = *p++ == '-';
  // Prefixes count in radix 0 alone: "0x1f" gives 31, "017" gives 15 and a single "0" is decimal.
  // With radix 16 given outright, "0x1f" stops at the x and returns 0 with err at -1.
  if (radix == 0) {
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
      radix = 16;
      p += 2;
    } else if (p[0] == '0' && p[1]) {
      radix = 8;
    } else {
      radix = 10;
    }
  }
  // The negative range reaches one further, so "-9223372036854775808" is still accepted.
  uint64_t limit = negative ? static_cast<uint64_t>(INT64_MAX) + 1 : INT64_MAX;
  uint64_t value = 0;
  bool overflow = false, digits = false;
  for (;; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    int d;
    if (isdigit(c)) {
      d = c - '0';
    } else if (isalpha(c)) {
      d = tolower(c) - 'a' + 10;
    } else {
      break;
    }
    if (d >= radix)
      break;
    digits = true;
    // Rearranged so that the test itself cannot overflow. In radix 10 with limit
    // 9223372036854775807, the value 922337203685477580 may take a 7 but not an 8. After an
    // overflow the remaining digits are still read, and the result stays at the limit.
    if (value > (limit - static_cast<uint64_t>(d)) / static_cast<uint64_t>(radix)) {
      overflow = true;
      value = limit;
    } else if (!overflow) {
      value = value * static_cast<uint64_t>(radix) + static_cast<uint64_t>(d);
    }
  }
  if (!digits)
    return 0;
  int64 result = negative ? static_cast<int64>(0 - value) : static_cast<int64>(value);
  if (negative && value == static_cast<uint64_t>(INT64_MAX) + 1)
    result = INT64_MIN;
  if (err && !overflow && *p == '\0')
    *err = 0;
  return result;
}

APPWEB_API char* mprGetMD5(cchar* str) {
  if (!str)
    return nullptr;
  return appweb::managedCopy(appweb::md5Hex(str, strlen(str)));
}

APPWEB_API char* mprGetMD5WithPrefix(cvoid* buf, ssize len, cchar* prefix) {
  if (!buf)
    return nullptr;
  // A negative length means that buf is a C string and is measured up to its NUL.
  size_t n = len < 0 ? strlen(static_cast<const char*>(buf)) : static_cast<size_t>(len);
  std::string text = prefix ? prefix : "";
  text += appweb::md5Hex(buf, n);
  return appweb::managedCopy(text);
}

APPWEB_API char* mprEncode64(cchar* str) {
  if (!str)
    return nullptr;
  std::string encoded;
  try {
    // The true argument runs all the input through within the constructor, so encoded is complete
    // once source goes out of scope. Each stage owns the one attached to it, which is why the new
    // objects are not deleted here, and false turns off line breaks in the output.
    CryptoPP::StringSource source(
        reinterpret_cast<const CryptoPP::byte*>(str), strlen(str), true,
        new CryptoPP::Base64Encoder(new CryptoPP::StringSink(encoded), false));
  } catch (...) {
    return nullptr;
  }
  return appweb::managedCopy(encoded);
}

}  // extern "C"
