// qv/kep/StringBase: conversion with the other element type and the serial forms.
#include "qv/kep/StringBase.h"

#include <cctype>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <functional>
#include <optional>
#include <string>

#include "qv/kep/Allocation.h"
#include "qv/kep/Exception.h"
#include "qv/kep/SafeInteger.h"
#include "qv/kep/StringBaseInternal.h"
#include "qv/kep/Utf8ToWide.h"
#include "qv/kep/WideToUtf8.h"
#include "qv/kep/osdep/CharacterAttributes.h"
#include "qv/kep/osdep/IConv.h"

namespace qv::kep {

// ---- Conversion with the other element type and the serial form ---------------------

namespace {
// Appending part of the partner string from a position beyond its length.
constexpr int32_t kLineAppendWideOffset = 1604;
constexpr int32_t kLineAppendLocaleOffset = 1631;
// A terminated record of length 0, or one whose last byte is not NUL.
constexpr int32_t kLineUnterminatedRecord = 1660;

constexpr char kAsciiCharset[] = "US-ASCII";
constexpr char kLocaleCharset[] = "";
// The length field of a serial record.
constexpr uint32_t kLengthFieldBytes = 4;
// The counted form of a WideString takes at most this many text bytes, so that its size
// still fits in 32 bits.
constexpr uint32_t kMaxCountedTextBytes = 0xFFFFFFFBu;
// A serialised size that does not fit in 32 bits; no buffer can hold it.
constexpr uint32_t kUnrepresentableSize = 0xFFFFFFFFu;

uint32_t SizeOrUnrepresentable(uint32_t a, uint32_t b) {
  try {
    return SafeInteger::Add(a, b);
  } catch (const exception::OutOfRange&) {
    return kUnrepresentableSize;
  }
}

void WriteLength(uint8_t* out, uint32_t n) {
  out[0] = static_cast<uint8_t>(n);
  out[1] = static_cast<uint8_t>(n >> 8);
  out[2] = static_cast<uint8_t>(n >> 16);
  out[3] = static_cast<uint8_t>(n >> 24);
}

uint32_t ReadLength(const uint8_t* in) {
  return static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 |
         static_cast<uint32_t>(in[2]) << 16 | static_cast<uint32_t>(in[3]) << 24;
}

// Room for `count` other-type elements at `s`, as the conversion of `rule` needs it.
uint32_t ConvertedRoom(const wchar_t* s, uint32_t count, bool utf8, const char* charset) {
  return utf8 ? CountUtf8Bytes(s, s + count) : osdep::WideToCharsetLength(s, s + count, charset);
}

uint32_t ConvertedRoom(const char* s, uint32_t count, bool utf8, const char* charset) {
  // Counting the characters validates the whole text before anything is allocated.
  return utf8 ? CountUtf8Chars(s, s + count) : osdep::CharsetToWideLength(s, s + count, charset);
}

// Converts the `count` elements at `s` into the `room` elements at `dest`; returns the
// number written.
uint32_t ConvertInto(const wchar_t* s, uint32_t count, bool utf8, const char* charset, char* dest,
                     uint32_t room) {
  if (utf8) {
    return ConvertAllWideToUtf8(s, s + count, dest, dest + room);
  }
  char* end = dest + room;
  return osdep::WideToCharset(s, s + count, charset, dest, end);
}

uint32_t ConvertInto(const char* s, uint32_t count, bool utf8, const char* charset, wchar_t* dest,
                     uint32_t room) {
  if (utf8) {
    return ConvertAllUtf8ToWide(s, s + count, dest, dest + room);
  }
  wchar_t* end = dest + room;
  return osdep::CharsetToWide(s, s + count, charset, dest, end);
}
}  // namespace

template <class Element, class Encoding>
StringBase<Element, Encoding>::StringBase(ConvertTag, const OtherElement* s, size_type count,
                                          Rule rule) {
  if (s == nullptr) {
    count = 0;
  }
  const bool utf8 = rule == Rule::kUtf8;
  const char* charset = rule == Rule::kAscii ? kAsciiCharset : kLocaleCharset;
  // An empty source opens no conversion: it is the empty string.
  const size_type room = count == 0 ? 0 : ConvertedRoom(s, count, utf8, charset);
  begin_ = static_cast<Element*>(Allocate(BufferBytes(room)));
  capacityEnd_ = begin_ + room;
  size_type written = 0;
  if (count != 0) {
    try {
      written = ConvertInto(s, count, utf8, charset, begin_, room);
    } catch (...) {
      Deallocate(begin_);
      throw;
    }
  }
  SetLength(written);
}

template <class Element, class Encoding>
StringBase<Element, Encoding>& StringBase<Element, Encoding>::AssignConverted(const OtherElement* s,
                                                                              size_type count) {
  // Built aside so that a failed conversion leaves this string as it was.
  StringBase converted(ConvertTag(), s, count, kOwnRule);
  swap(converted);
  return *this;
}

template <class Element, class Encoding>
void StringBase<Element, Encoding>::AppendConverted(const OtherElement* s, size_type count,
                                                    Rule rule) {
  if (s == nullptr || count == 0) {
    return;
  }
  const bool utf8 = rule == Rule::kUtf8;
  const char* charset = rule == Rule::kAscii ? kAsciiCharset : kLocaleCharset;
  const size_type room = ConvertedRoom(s, count, utf8, charset);
  const size_type length = size();
  Grow(room);
  size_type written;
  try {
    written = ConvertInto(s, count, utf8, charset, end_, room);
  } catch (...) {
    *end_ = Element();  // the old text and length stand
    throw;
  }
  SetLength(length + written);
}

template <class Element, class Encoding>
typename StringBase<Element, Encoding>::size_type StringBase<Element, Encoding>::OtherLength(
    const OtherElement* s) noexcept {
  return s == nullptr ? 0 : LengthOf(s);
}

template <class Element, class Encoding>
StringBase<Element, Encoding>& StringBase<Element, Encoding>::append(const PartnerString& other,
                                                                     size_type position,
                                                                     size_type count) {
  const size_type otherLength = other.size();
  if (position > otherLength) {
    RaiseOffsetOutOfRange(std::is_same_v<Element, char> ? kLineAppendWideOffset
                                                        : kLineAppendLocaleOffset);
  }
  const size_type available = otherLength - position;
  AppendConverted(other.data() + position, count < available ? count : available, kOwnRule);
  return *this;
}

template <class Element, class Encoding>
StringBase<Element, Encoding>& StringBase<Element, Encoding>::append(const PartnerString& other) {
  return append(other, 0, npos);
}

template <class Element, class Encoding>
StringBase<Element, Encoding>& StringBase<Element, Encoding>::operator+=(
    const PartnerString& other) {
  return append(other);
}

template <class Encoding>
StringBase<char, Encoding> operator+(const StringBase<char, Encoding>& left, const wchar_t* right) {
  StringBase<char, Encoding> result(left);
  result.append(right);
  return result;
}

template <class Encoding>
StringBase<char, Encoding> operator+(const StringBase<char, Encoding>& left,
                                     const StringBase<wchar_t, WideEncoding>& right) {
  StringBase<char, Encoding> result(left);
  result.append(right);
  return result;
}

WideString operator+(const WideString& left, const char* right) {
  WideString result(left);
  result.append(right);
  return result;
}

WideString operator+(const WideString& left, const LocaleString& right) {
  WideString result(left);
  result.append(right);
  return result;
}

template <class Element, class Encoding>
typename StringBase<Element, Encoding>::size_type StringBase<Element, Encoding>::SerializedSize()
    const {
  if constexpr (std::is_same_v<Encoding, Utf8Encoding>) {
    return SizeOrUnrepresentable(size(), kLengthFieldBytes);
  } else if constexpr (std::is_same_v<Encoding, WideEncoding>) {
    return SafeInteger::Add(CountUtf8Bytes(begin_, end_, kMaxCountedTextBytes), kLengthFieldBytes);
  } else {
    return SizeOrUnrepresentable(size(), kLengthFieldBytes + 1);
  }
}

// Serial errors carry no location (site 0, no file): their records come from storage
// or a peer, not from a fault at a place in this code.
template <class Element, class Encoding>
void StringBase<Element, Encoding>::Serialize(uint8_t*& cursor, const uint8_t* end) const {
  const size_type total = SerializedSize();
  uint8_t* const out = cursor;
  if (out == nullptr || out > end || static_cast<uint64_t>(end - out) < total ||
      total == kUnrepresentableSize) {
    throw exception::BufferOverflow();
  }
  const size_type length = size();
  if constexpr (std::is_same_v<Encoding, WideEncoding>) {
    const size_type n = total - kLengthFieldBytes;
    WriteLength(out, n);
    char* const text = reinterpret_cast<char*>(out + kLengthFieldBytes);
    // Exactly n bytes of room: the field and the text can never disagree.
    ConvertAllWideToUtf8(begin_, end_, text, text + n);
  } else if constexpr (std::is_same_v<Encoding, Utf8Encoding>) {
    WriteLength(out, length);
    Traits<char>::copy(reinterpret_cast<char*>(out + kLengthFieldBytes), begin_, length);
  } else {
    WriteLength(out, length + 1);
    // The text and its NUL, which the buffer always holds.
    Traits<char>::copy(reinterpret_cast<char*>(out + kLengthFieldBytes), begin_, length + 1);
  }
  cursor = out + total;
}

template <class Element, class Encoding>
void StringBase<Element, Encoding>::Deserialize(const uint8_t*& cursor, const uint8_t* end) {
  const uint8_t* const in = cursor;
  if (in == nullptr || in > end || static_cast<uint64_t>(end - in) < kLengthFieldBytes) {
    throw exception::DeserializationError();
  }
  const uint32_t n = ReadLength(in);
  if (n > static_cast<uint64_t>(end - in) - kLengthFieldBytes) {
    throw exception::DeserializationError();
  }
  const char* const text = reinterpret_cast<const char*>(in + kLengthFieldBytes);
  if constexpr (std::is_same_v<Encoding, WideEncoding>) {
    // Counting validates the record before the string changes.
    const size_type k = n == 0 ? 0 : CountUtf8Chars(text, text + n);
    Fit(k);
    const size_type written = k == 0 ? 0 : ConvertAllUtf8ToWide(text, text + n, begin_, begin_ + k);
    SetLength(written);
  } else if constexpr (std::is_same_v<Encoding, Utf8Encoding>) {
    // The bytes are taken as they are; they are validated only when converted.
    Fit(n);
    Traits<char>::copy(begin_, text, n);
    SetLength(n);
  } else {
    if (n == 0 || text[n - 1] != '\0') {
      exception::Raise(exception::DeserializationError(), kSourceUnit, kLineUnterminatedRecord);
    }
    Fit(n - 1);
    Traits<char>::copy(begin_, text, n);
    SetLength(n - 1);
  }
  cursor = in + kLengthFieldBytes + n;
}

template LocaleString operator+(const LocaleString& left, const wchar_t* right);
template AsciiString operator+(const AsciiString& left, const wchar_t* right);
template Utf8String operator+(const Utf8String& left, const wchar_t* right);
template LocaleString operator+(const LocaleString& left, const WideString& right);
template AsciiString operator+(const AsciiString& left, const WideString& right);
template Utf8String operator+(const Utf8String& left, const WideString& right);

// ---- The four instances ------------------------------------------------------------

QVKEP_STRING_BASE_INSTANCES

}  // namespace qv::kep
