// Text made safe for an XML document.
#include "xml_text.h"

#include <cstdint>

namespace qvauth {

namespace {

// Escapes a string in one pass. AppendXmlText has DecodeOne read the sequence at its position and
// AllowedInXml judge the code point, then appends an entity, the original bytes or this constant,
// the UTF-8 form of U+FFFD. Text already in the output string stays in front.
constexpr char kReplacement[] = "\xEF\xBF\xBD";

// Length of the well-formed UTF-8 sequence at text[i] and its code point, or 0.
size_t DecodeOne(const std::string& text, size_t i, uint32_t& codePoint) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char lead = byte(i);
  size_t length;
  uint32_t minimum;
  if (lead < 0x80) {
    codePoint = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, codePoint = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, codePoint = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, codePoint = lead & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  // Must come before the loop, which reads length - 1 bytes past the lead without a bounds test of
  // its own.
  if (text.size() - i < length) {
    return 0;
  }
  for (size_t k = 1; k < length; ++k) {
    unsigned char next = byte(i + k);
    if ((next & 0xC0) != 0x80) {
      return 0;
    }
    codePoint = (codePoint << 6) | (next & 0x3F);
  }
  // The lead byte cannot rule out every bad sequence: E0 80 80 decodes to 0, below the minimum
  // 0x800, and ED A0 80 to the surrogate 0xD800.
  if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
    return 0;
  }
  return length;
}

bool AllowedInXml(uint32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

}  // namespace

void AppendXmlText(std::string& out, const std::string& text) {
  size_t i = 0;
  while (i < text.size()) {
    uint32_t codePoint = 0;
    size_t length = DecodeOne(text, i, codePoint);
    if (length == 0 || !AllowedInXml(codePoint)) {
      out += kReplacement;
      // After a malformed byte the scan moves one byte only, so E2 followed by 'A' gives one
      // replacement and keeps the 'A'.
      i += length == 0 ? 1 : length;
      continue;
    }
    switch (codePoint) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out.append(text, i, length);
    }
    i += length;
  }
}

}  // namespace qvauth
