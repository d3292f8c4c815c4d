// Test helpers: the encodings that clients put on the wire, written once for every test tree
// and the fuzz targets. Base64 goes through the module's own encoder (base64.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base64.h"

namespace zerira_test {

/// `text` percent-encoded for a query or a form body: letters, digits, '-', '_' and '.' as
/// they are, every other byte as %XX (upper-case hex).
inline std::string percentEncoded(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

/// Base64 of `bytes`; empty when the encoder refuses them.
inline std::string base64Text(const std::vector<unsigned char>& bytes) {
  char* text = encodeBase64(bytes.data(), static_cast<int32_t>(bytes.size()));
  std::string result = text != nullptr ? text : "";
  releaseBase64Buffer(text);
  return result;
}

}  // namespace zerira_test
