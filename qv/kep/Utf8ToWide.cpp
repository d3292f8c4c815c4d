// qv/kep/Utf8ToWide: UTF-8 decoder, character counting and conversion from UTF-8 to wide text.
#include "qv/kep/Utf8ToWide.h"

#include "qv/kep/Exception.h"
#include "qv/kep/SafeInteger.h"

namespace qv::kep {

namespace {

// Raise sites carry fixed lines so that a reported location stays stable across edits.
constexpr char kSourceUnit[] = "qv/kep/Utf8ToWide";
constexpr int32_t kLineTwoByteForm = 62;
constexpr int32_t kLineThreeByteForm = 76;
constexpr int32_t kLineFourByteForm = 95;
constexpr int32_t kLineFiveSixByteForm = 137;
constexpr int32_t kLineInvalidLead = 151;
constexpr int32_t kLineCountCut = 171;
constexpr int32_t kLineNewNotUsedUp = 243;
constexpr int32_t kLineBadDestination = 272;
constexpr int32_t kLineConvertCut = 285;
constexpr int32_t kLineConvertAllNotUsedUp = 299;
constexpr int32_t kLineNextCut = 323;

[[noreturn]] void RaiseInvalidSequence(int32_t line) {
  exception::Raise(exception::InvalidSequence(), kSourceUnit, line);
}

// True when the sequence of `length` bytes at `p` does not end at or before `end`.
inline bool RunsPastEnd(const char* p, const char* end, uint32_t length) {
  return static_cast<uint64_t>(end - p) < length;
}

}  // namespace

uint32_t DecodeUtf8Char(wchar_t* value, const char* lead, const char* end, bool countOnly) {
  if (lead == nullptr || lead >= end) {
    return 1;  // nothing to read: reported as a cut sequence by the caller
  }

  const unsigned char b = static_cast<unsigned char>(*lead);
  if (b < 0x80) {
    if (!countOnly) {
      *value = static_cast<wchar_t>(b);
    }
    return 1;
  }

  uint32_t length;
  uint32_t v;
  int32_t line;
  unsigned char minSecond = 0x80;  // the shortest-form rule raises this after some leads
  if (b < 0xE0) {
    if (b < 0xC2) {
      RaiseInvalidSequence(kLineTwoByteForm);  // continuation byte, or overlong 0xC0/0xC1
    }
    length = 2;
    v = b & 0x1Fu;
    line = kLineTwoByteForm;
  } else if (b < 0xF0) {
    length = 3;
    v = b & 0x0Fu;
    line = kLineThreeByteForm;
    if (b == 0xE0) {
      minSecond = 0xA0;
    }
  } else if (b < 0xF8) {
    length = 4;
    v = b & 0x07u;
    line = kLineFourByteForm;
    if (b == 0xF0) {
      minSecond = 0x90;
    }
  } else if (b < 0xFC) {
    length = 5;
    v = b & 0x03u;
    line = kLineFiveSixByteForm;
    if (b == 0xF8) {
      minSecond = 0x88;
    }
  } else if (b < 0xFE) {
    length = 6;
    v = b & 0x01u;
    line = kLineFiveSixByteForm;
    if (b == 0xFC) {
      minSecond = 0x84;
    }
  } else {
    RaiseInvalidSequence(kLineInvalidLead);
  }

  // Each continuation byte is checked before the next one is read, and the loop stops at
  // the end of the range, so a cut sequence is never read beyond it.
  const uint64_t available = static_cast<uint64_t>(end - lead);
  for (uint32_t i = 1; i < length; ++i) {
    if (i >= available) {
      return length;
    }
    const unsigned char c = static_cast<unsigned char>(lead[i]);
    if (c < (i == 1 ? minSecond : 0x80) || c > 0xBF) {
      RaiseInvalidSequence(line);
    }
    v = (v << 6) | (c & 0x3Fu);
  }
  if (!countOnly) {
    *value = static_cast<wchar_t>(v);
  }
  return length;
}

uint32_t CountUtf8Chars(const char* begin, const char* end) {
  if (begin == nullptr || begin >= end) {
    return 0;
  }
  uint32_t count = 0;
  for (const char* p = begin; p != end; ++count) {
    const uint32_t length = DecodeUtf8Char(nullptr, p, end, true);
    if (RunsPastEnd(p, end, length)) {
      RaiseInvalidSequence(kLineCountCut);
    }
    p += length;
  }
  return count;
}

const char* NextUtf8Char(const char* cursor, const char* end, wchar_t* value) {
  if (cursor == nullptr || cursor >= end) {
    *value = 0;
    return cursor;
  }
  wchar_t decoded = 0;
  const uint32_t length = DecodeUtf8Char(&decoded, cursor, end, false);
  if (RunsPastEnd(cursor, end, length)) {
    RaiseInvalidSequence(kLineNextCut);
  }
  *value = decoded;
  return cursor + length;
}

uint32_t ConvertUtf8ToWide(const char*& cursor, const char* end, wchar_t* dest, wchar_t* destEnd) {
  if (dest == nullptr || dest > destEnd) {
    exception::Raise(exception::InvalidArgument(), kSourceUnit, kLineBadDestination);
  }
  if (cursor == nullptr || cursor >= end || dest == destEnd) {
    return 0;
  }

  wchar_t* out = dest;
  while (cursor < end && out < destEnd) {
    const uint32_t length = DecodeUtf8Char(out, cursor, end, false);
    if (RunsPastEnd(cursor, end, length)) {
      RaiseInvalidSequence(kLineConvertCut);  // cursor stays on the cut sequence
    }
    cursor += length;
    ++out;
  }
  return static_cast<uint32_t>(out - dest);
}

uint32_t ConvertAllUtf8ToWide(const char* begin, const char* end, wchar_t* dest, wchar_t* destEnd) {
  const char* cursor = begin;
  const uint32_t written = ConvertUtf8ToWide(cursor, end, dest, destEnd);
  if (cursor != end) {
    exception::Raise(exception::BufferOverflow(), kSourceUnit, kLineConvertAllNotUsedUp);
  }
  return written;
}

wchar_t* NewWideFromUtf8(const char* bytes, uint32_t count) {
  if (bytes == nullptr) {
    return new wchar_t[1]();
  }

  const char* const end = bytes + count;
  const uint32_t n = CountUtf8Chars(bytes, end);
  const uint32_t elements = SafeInteger::Add(n, 1);
  SafeInteger::Multiply(elements, sizeof(wchar_t));  // the block's size must fit in 32 bits

  wchar_t* const result = new wchar_t[elements];
  const char* cursor = bytes;
  uint32_t written;
  try {
    written = ConvertUtf8ToWide(cursor, end, result, result + n);
  } catch (...) {
    delete[] result;
    throw;
  }
  if (cursor != end) {
    delete[] result;
    exception::Raise(exception::BufferOverflow(), kSourceUnit, kLineNewNotUsedUp);
  }
  result[written] = 0;
  return result;
}

}  // namespace qv::kep
