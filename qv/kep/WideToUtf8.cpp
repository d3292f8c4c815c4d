// qv/kep/WideToUtf8: UTF-8 encoder, byte counting and conversion from wide text to UTF-8.
#include "qv/kep/WideToUtf8.h"

#include <cwchar>

#include "qv/kep/Exception.h"
#include "qv/kep/SafeInteger.h"

namespace qv::kep {

namespace {

// Raise sites carry fixed lines so that a reported location stays stable across edits.
constexpr char kSourceUnit[] = "qv/kep/WideToUtf8";
constexpr int32_t kLineNewNotUsedUp = 204;
constexpr int32_t kLineBadDestination = 230;
constexpr int32_t kLineConvertAllNotUsedUp = 262;

constexpr char kReplacement = '?';

// Bytes a character takes in the conversions: its form, or one '?' for a value without one.
inline uint32_t EncodedLength(wchar_t c) {
  const int32_t length = EncodeUtf8Char(nullptr, nullptr, static_cast<uint32_t>(c), true);
  return length < 0 ? 1u : static_cast<uint32_t>(length);
}

}  // namespace

int32_t EncodeUtf8Char(char* dest, const char* end, uint32_t value, bool countOnly) {
  int32_t length;
  if (value < 0x80u) {
    length = 1;
  } else if (value < 0x800u) {
    length = 2;
  } else if (value < 0x10000u) {
    length = 3;
  } else if (value < 0x200000u) {
    length = 4;
  } else if (value <= 0x3FFFFFFu) {
    length = 5;
  } else if (value <= 0x7FFFFFFFu) {
    length = 6;
  } else {
    return -1;
  }

  if (countOnly) {
    return length;
  }
  if (end - dest < length) {
    return -2;
  }

  if (length == 1) {
    dest[0] = static_cast<char>(value);
    return 1;
  }
  for (int32_t i = length - 1; i > 0; --i) {
    dest[i] = static_cast<char>(0x80u | (value & 0x3Fu));
    value >>= 6;
  }
  // The lead's marker is `length` one bits followed by a zero: 0xC0, 0xE0 ... 0xFC.
  const uint32_t marker = (0xFF00u >> length) & 0xFFu;
  dest[0] = static_cast<char>(marker | value);
  return length;
}

uint32_t CountUtf8Bytes(const wchar_t* begin, const wchar_t* end, uint32_t limit) {
  if (begin == nullptr || begin >= end) {
    return 0;
  }
  uint32_t total = 0;
  for (const wchar_t* p = begin; p != end; ++p) {
    const uint32_t length = EncodedLength(*p);
    if (length > limit - total) {  // total never exceeds limit, so this cannot wrap
      break;
    }
    total += length;
  }
  return total;
}

uint32_t CountUtf8Bytes(const wchar_t* begin, const wchar_t* end) {
  return CountUtf8Bytes(begin, end, 0xFFFFFFFFu);
}

uint32_t CountUtf8Bytes(const wchar_t* str) {
  return CountUtf8Bytes(str, str + std::wcslen(str));
}

uint32_t ConvertWideToUtf8(const wchar_t*& cursor, const wchar_t* end, char* dest, char* destEnd) {
  if (dest == nullptr || dest > destEnd) {
    exception::Raise(exception::InvalidArgument(), kSourceUnit, kLineBadDestination);
  }
  if (cursor == nullptr || cursor >= end || dest == destEnd) {
    return 0;
  }

  char* out = dest;
  while (cursor < end && out < destEnd) {
    const int32_t length = EncodeUtf8Char(out, destEnd, static_cast<uint32_t>(*cursor), false);
    if (length == -2) {
      break;
    }
    if (length == -1) {
      *out++ = kReplacement;  // the loop condition leaves room for one byte
    } else {
      out += length;
    }
    ++cursor;
  }
  return static_cast<uint32_t>(out - dest);
}

uint32_t ConvertAllWideToUtf8(const wchar_t* begin, const wchar_t* end, char* dest, char* destEnd) {
  const wchar_t* cursor = begin;
  const uint32_t written = ConvertWideToUtf8(cursor, end, dest, destEnd);
  if (cursor != end) {
    exception::Raise(exception::BufferOverflow(), kSourceUnit, kLineConvertAllNotUsedUp);
  }
  return written;
}

char* NewUtf8FromWide(const wchar_t* begin, const wchar_t* end) {
  if (begin == nullptr) {
    return new char[1]();
  }

  const uint32_t n = CountUtf8Bytes(begin, end);
  const uint32_t bytes = SafeInteger::Add(n, 1);
  char* const result = new char[bytes];
  const wchar_t* cursor = begin;
  const uint32_t written = ConvertWideToUtf8(cursor, end, result, result + n);
  if (cursor < end) {
    delete[] result;
    exception::Raise(exception::BufferOverflow(), kSourceUnit, kLineNewNotUsedUp);
  }
  result[written] = 0;
  return result;
}

char* NewUtf8FromWide(const wchar_t* str) {
  return NewUtf8FromWide(str, str + std::wcslen(str));
}

}  // namespace qv::kep
