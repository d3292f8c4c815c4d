// qv/kep/StringBase: the library's NUL-terminated string, narrow and wide.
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
#include "qv/kep/Utf8ToWide.h"
#include "qv/kep/WideToUtf8.h"
#include "qv/kep/osdep/CharacterAttributes.h"
#include "qv/kep/osdep/IConv.h"

namespace qv::kep {

namespace {
constexpr char kSourceUnit[] = "qv/kep/StringBase";
// Appending part of another string from a position beyond its length.
constexpr int32_t kLineAppendOffset = 521;
constexpr char kOffsetOutOfRange[] = "String offset out of range";
// Largest byte count of one buffer.
constexpr uint32_t kMaxBytes = 0xFFFFFFFFu;
// Lengths at or above this cannot be doubled in 32 bits.
constexpr uint32_t kDoublingLimit = 0x80000000u;

template <class Element>
using Traits = std::char_traits<Element>;

template <class Element>
uint32_t LengthOf(const Element* s) {
  return static_cast<uint32_t>(Traits<Element>::length(s));
}
}  // namespace

// ---- Private room rules ------------------------------------------------------------

template <class Element, class Encoding>
uint32_t StringBase<Element, Encoding>::BufferBytes(size_type n) {
  return SafeInteger::Multiply(SafeInteger::Add(n, 1), static_cast<uint32_t>(sizeof(Element)));
}

template <class Element, class Encoding>
void StringBase<Element, Encoding>::Fit(size_type n) {
  const size_type c = capacity();
  // A reused buffer is kept while it is at most twice what is needed; a larger one is
  // shrunk so that a string once long does not hold its peak size for ever.
  if (n <= c && c - n <= n) {
    return;
  }
  const uint32_t bytes = BufferBytes(n);
  size_type kept = size();
  auto* block = static_cast<Element*>(Reallocate(begin_, bytes));
  if (kept > n) {
    kept = n;
  }
  begin_ = block;
  capacityEnd_ = block + n;
  SetLength(kept);
}

template <class Element, class Encoding>
void StringBase<Element, Encoding>::Grow(size_type k) {
  const size_type length = size();
  if (capacity() - length >= k) {
    return;
  }
  const size_type required = SafeInteger::Add(length, k);
  // Twice the required length when that size can be counted, through the reallocation
  // that reports failure; the exact size is the fallback when it cannot be had.
  if (required < kDoublingLimit) {
    const size_type doubled = SafeInteger::Double(required);
    const size_type elements = SafeInteger::Add(doubled, 1);
    if (elements <= kMaxBytes / sizeof(Element)) {
      const uint32_t bytes = SafeInteger::Multiply(elements, sizeof(Element));
      if (auto* block = static_cast<Element*>(TryReallocate(begin_, bytes))) {
        begin_ = block;
        end_ = block + length;
        capacityEnd_ = block + doubled;
        return;
      }
    }
  }
  const uint32_t bytes = BufferBytes(required);
  auto* block = static_cast<Element*>(Reallocate(begin_, bytes));
  begin_ = block;
  end_ = block + length;
  capacityEnd_ = block + required;
}

template <class Element, class Encoding>
bool StringBase<Element, Encoding>::IsOwn(const Element* p) const noexcept {
  // std::less gives a total order over pointers into unrelated objects.
  std::less<const Element*> less;
  return !less(p, begin_) && !less(capacityEnd_, p);
}

template <class Element, class Encoding>
void StringBase<Element, Encoding>::SetLength(size_type n) noexcept {
  end_ = begin_ + n;
  *end_ = Element();
}

template <class Element, class Encoding>
void StringBase<Element, Encoding>::RaiseOffsetOutOfRange(int32_t line) {
  exception::Raise(exception::OutOfRange2(kOffsetOutOfRange), kSourceUnit, line);
}

// ---- Construction and destruction --------------------------------------------------

template <class Element, class Encoding>
StringBase<Element, Encoding>::StringBase() : StringBase(nullptr, 0) {}

template <class Element, class Encoding>
StringBase<Element, Encoding>::StringBase(const StringBase& other)
    : StringBase(other.begin_, other.size()) {}

template <class Element, class Encoding>
StringBase<Element, Encoding>::StringBase(const Element* s, size_type count) {
  if (s == nullptr) {
    count = 0;
  }
  begin_ = static_cast<Element*>(Allocate(BufferBytes(count)));
  if (count != 0) {
    Traits<Element>::copy(begin_, s, count);
  }
  capacityEnd_ = begin_ + count;
  SetLength(count);
}

template <class Element, class Encoding>
StringBase<Element, Encoding>::StringBase(const Element* s)
    : StringBase(s, s == nullptr ? 0 : LengthOf(s)) {}

template <class Element, class Encoding>
StringBase<Element, Encoding>::StringBase(const StringBase& first, const StringBase& second) {
  const size_type firstLength = first.size();
  const size_type secondLength = second.size();
  const size_type total = SafeInteger::Add(firstLength, secondLength);
  begin_ = static_cast<Element*>(Allocate(BufferBytes(total)));
  Traits<Element>::copy(begin_, first.begin_, firstLength);
  Traits<Element>::copy(begin_ + firstLength, second.begin_, secondLength);
  capacityEnd_ = begin_ + total;
  SetLength(total);
}

template <class Element, class Encoding>
StringBase<Element, Encoding>::~StringBase() {
  Deallocate(begin_);
  begin_ = nullptr;
}

// ---- Assignment --------------------------------------------------------------------

template <class Element, class Encoding>
StringBase<Element, Encoding>& StringBase<Element, Encoding>::assign(const Element* s,
                                                                     size_type count) {
  if (s == nullptr) {
    count = 0;
  }
  if (s != nullptr && IsOwn(s)) {
    const size_type offset = static_cast<size_type>(s - begin_);
    // Its own text: nothing to copy.
    if (offset == 0 && count >= size()) {
      return *this;
    }
    const size_type c = capacity();
    if (count <= c && c - count <= count) {
      // The fit rule keeps the buffer: move the range down in place.
      Traits<Element>::move(begin_, s, count);
      SetLength(count);
    } else {
      // The buffer would move under the source: copy the range out first. The copy has
      // capacity = count, as the fit rule would give.
      StringBase copy(s, count);
      swap(copy);
    }
    return *this;
  }
  Fit(count);
  if (count != 0) {
    Traits<Element>::copy(begin_, s, count);
  }
  SetLength(count);
  return *this;
}

template <class Element, class Encoding>
StringBase<Element, Encoding>& StringBase<Element, Encoding>::assign(const StringBase& other) {
  return assign(other.begin_, other.size());
}

template <class Element, class Encoding>
StringBase<Element, Encoding>& StringBase<Element, Encoding>::assign(const Element* s) {
  return assign(s, s == nullptr ? 0 : LengthOf(s));
}

template <class Element, class Encoding>
StringBase<Element, Encoding>& StringBase<Element, Encoding>::operator=(const StringBase& other) {
  return assign(other);
}

template <class Element, class Encoding>
StringBase<Element, Encoding>& StringBase<Element, Encoding>::operator=(const Element* s) {
  return assign(s);
}

// ---- Append ------------------------------------------------------------------------

template <class Element, class Encoding>
StringBase<Element, Encoding>& StringBase<Element, Encoding>::append(size_type count, Element e) {
  if (count == 0) {
    return *this;
  }
  const size_type length = size();
  Grow(count);
  Traits<Element>::assign(end_, count, e);
  SetLength(length + count);
  return *this;
}

template <class Element, class Encoding>
StringBase<Element, Encoding>& StringBase<Element, Encoding>::append(const Element* s,
                                                                     size_type count) {
  if (s == nullptr || count == 0) {
    return *this;
  }
  const size_type length = size();
  if (IsOwn(s)) {
    // Growth may move the buffer: find the source again where it then lies.
    const auto offset = s - begin_;
    Grow(count);
    s = begin_ + offset;
  } else {
    Grow(count);
  }
  Traits<Element>::move(end_, s, count);
  SetLength(length + count);
  return *this;
}

template <class Element, class Encoding>
StringBase<Element, Encoding>& StringBase<Element, Encoding>::append(const Element* s) {
  if (s == nullptr) {
    return *this;
  }
  return append(s, LengthOf(s));
}

template <class Element, class Encoding>
StringBase<Element, Encoding>& StringBase<Element, Encoding>::append(const StringBase& other,
                                                                     size_type position,
                                                                     size_type count) {
  const size_type otherLength = other.size();
  if (position > otherLength) {
    RaiseOffsetOutOfRange(kLineAppendOffset);
  }
  const size_type available = otherLength - position;
  return append(other.begin_ + position, count < available ? count : available);
}

template <class Element, class Encoding>
StringBase<Element, Encoding>& StringBase<Element, Encoding>::append(const StringBase& other) {
  return append(other, 0, npos);
}

template <class Element, class Encoding>
void StringBase<Element, Encoding>::push_back(Element e) {
  append(1, e);
}

template <class Element, class Encoding>
StringBase<Element, Encoding>& StringBase<Element, Encoding>::operator+=(const Element* s) {
  return append(s);
}

template <class Element, class Encoding>
StringBase<Element, Encoding>& StringBase<Element, Encoding>::operator+=(const StringBase& other) {
  return append(other);
}

// ---- Capacity ----------------------------------------------------------------------

template <class Element, class Encoding>
void StringBase<Element, Encoding>::reserve(size_type n) {
  if (capacity() >= n) {
    return;
  }
  const uint32_t bytes = BufferBytes(n);
  const size_type length = size();
  auto* block = static_cast<Element*>(Reallocate(begin_, bytes));
  begin_ = block;
  end_ = block + length;
  capacityEnd_ = block + n;
}

template <class Element, class Encoding>
void StringBase<Element, Encoding>::swap(StringBase& other) noexcept {
  std::swap(begin_, other.begin_);
  std::swap(end_, other.end_);
  std::swap(capacityEnd_, other.capacityEnd_);
}

// ---- Concatenation -----------------------------------------------------------------

template <class Element, class Encoding>
StringBase<Element, Encoding> operator+(const StringBase<Element, Encoding>& left,
                                        const StringBase<Element, Encoding>& right) {
  return StringBase<Element, Encoding>(left, right);
}

template <class Element, class Encoding>
StringBase<Element, Encoding> operator+(const StringBase<Element, Encoding>& left,
                                        const Element* right) {
  StringBase<Element, Encoding> result(left);
  result.append(right);
  return result;
}

template <class Element, class Encoding>
StringBase<Element, Encoding> operator+(const StringBase<Element, Encoding>& left, Element right) {
  StringBase<Element, Encoding> result(left);
  result.push_back(right);
  return result;
}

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
  // No wide range spans more than 2^32 bytes; on a 32-bit target s + count would wrap.
  SafeInteger::Multiply(count, static_cast<uint32_t>(sizeof(wchar_t)));
  return utf8 ? CountUtf8Bytes(s, s + count) : osdep::WideToCharsetLength(s, s + count, charset);
}

uint32_t ConvertedRoom(const char* s, uint32_t count, bool utf8, const char* charset) {
  // Counting the characters validates the whole text before anything is allocated.
  return utf8 ? CountUtf8Chars(s, s + count) : osdep::CharsetToWideLength(s, s + count, charset);
}

// Converts the `count` elements at `s` into the `room` elements at `dest`; returns the
// number written.
uint32_t ConvertInto(const wchar_t* s, uint32_t count, bool utf8, const char* charset,
                     char* dest, uint32_t room) {
  if (utf8) {
    return ConvertAllWideToUtf8(s, s + count, dest, dest + room);
  }
  char* end = dest + room;
  return osdep::WideToCharset(s, s + count, charset, dest, end);
}

uint32_t ConvertInto(const char* s, uint32_t count, bool utf8, const char* charset,
                     wchar_t* dest, uint32_t room) {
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
StringBase<Element, Encoding>& StringBase<Element, Encoding>::AssignConverted(
    const OtherElement* s, size_type count) {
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
    return SafeInteger::Add(CountUtf8Bytes(begin_, end_, kMaxCountedTextBytes),
                            kLengthFieldBytes);
  } else {
    return SizeOrUnrepresentable(size(), kLengthFieldBytes + 1);
  }
}

// Serial errors carry no location (line 0, no file): their records come from storage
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


// ---- Comparison --------------------------------------------------------------------

namespace {
// A length difference as a three-way result. Lengths run to 0xFFFFFFFE, so their
// difference is taken in 64 bits and held at the 32-bit limits, keeping its sign.
int32_t LengthDifference(uint32_t a, uint32_t b) {
  const int64_t d = static_cast<int64_t>(a) - static_cast<int64_t>(b);
  if (d > INT32_MAX) {
    return INT32_MAX;
  }
  if (d < INT32_MIN) {
    return INT32_MIN;
  }
  return static_cast<int32_t>(d);
}

int32_t Upper(unsigned char c) {
  return std::toupper(c);
}

// Byte ranges, each byte unsigned, optionally folded with toupper.
int32_t CompareNarrow(const char* a, uint32_t na, const char* b, uint32_t nb, bool fold) {
  const uint32_t n = na < nb ? na : nb;
  for (uint32_t i = 0; i < n; ++i) {
    int32_t x = static_cast<unsigned char>(a[i]);
    int32_t y = static_cast<unsigned char>(b[i]);
    if (fold) {
      x = Upper(static_cast<unsigned char>(x));
      y = Upper(static_cast<unsigned char>(y));
    }
    if (x != y) {
      return x - y;
    }
  }
  return LengthDifference(na, nb);
}

// NUL-terminated byte texts, folded with toupper; null is the empty text.
int32_t CompareNarrowNoCase(const char* a, const char* b) {
  const auto* x = reinterpret_cast<const unsigned char*>(a != nullptr ? a : "");
  const auto* y = reinterpret_cast<const unsigned char*>(b != nullptr ? b : "");
  for (;; ++x, ++y) {
    if (*x == 0 || *y == 0) {
      return Upper(*x) - Upper(*y);
    }
    const int32_t ux = Upper(*x);
    const int32_t uy = Upper(*y);
    if (ux != uy) {
      return ux - uy;
    }
  }
}

wchar_t WideUpper(wchar_t c) {
  return static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
}

// Wide ranges, element by element as one-element wide texts, optionally folded.
int32_t CompareWide(const wchar_t* a, uint32_t na, const wchar_t* b, uint32_t nb, bool fold) {
  const uint32_t n = na < nb ? na : nb;
  for (uint32_t i = 0; i < n; ++i) {
    const wchar_t x = fold ? WideUpper(a[i]) : a[i];
    const wchar_t y = fold ? WideUpper(b[i]) : b[i];
    if (const int r = std::wcsncmp(&x, &y, 1)) {
      return r;
    }
  }
  return LengthDifference(na, nb);
}

// NUL-terminated wide texts, folded with towupper; null is the empty text.
int32_t CompareWideNoCase(const wchar_t* a, const wchar_t* b) {
  const wchar_t* x = a != nullptr ? a : L"";
  const wchar_t* y = b != nullptr ? b : L"";
  for (; *x != 0 && *y != 0; ++x, ++y) {
    const wchar_t ux = WideUpper(*x);
    const wchar_t uy = WideUpper(*y);
    if (const int r = std::wcsncmp(&ux, &uy, 1)) {
      return r;
    }
  }
  return std::wcsncmp(x, y, 1);
}

// UTF-8 ranges, by decoded code point. Folding uses the classic "C" locale, never the
// process's one, so the result does not depend on setlocale.
int32_t CompareUtf8(const char* a, const char* aEnd, const char* b, const char* bEnd, bool fold) {
  std::optional<osdep::CharacterAttributes<wchar_t>> attributes;
  if (fold) {
    attributes.emplace();
  }
  while (a != aEnd && b != bEnd) {
    wchar_t x = 0;
    wchar_t y = 0;
    a = NextUtf8Char(a, aEnd, &x);
    b = NextUtf8Char(b, bEnd, &y);
    if (attributes) {
      x = attributes->ToUpper(x);
      y = attributes->ToUpper(y);
    }
    if (const int r = std::wcsncmp(&x, &y, 1)) {
      return r;
    }
  }
  return LengthDifference(static_cast<uint32_t>(aEnd - a), static_cast<uint32_t>(bEnd - b));
}

template <class Element>
const Element* EndOfArray(const Element* s) {
  return s + LengthOf(s);
}

template <class Encoding>
constexpr bool kIsUtf8 = std::is_same_v<Encoding, Utf8Encoding>;
}  // namespace

template <class Element, class Encoding>
int32_t StringBase<Element, Encoding>::compare(const StringBase& other) const {
  if constexpr (kIsUtf8<Encoding>) {
    return CompareUtf8(begin_, end_, other.begin_, other.end_, false);
  } else if constexpr (std::is_same_v<Element, wchar_t>) {
    return CompareWide(begin_, size(), other.begin_, other.size(), false);
  } else {
    return CompareNarrow(begin_, size(), other.begin_, other.size(), false);
  }
}

template <class Element, class Encoding>
int32_t StringBase<Element, Encoding>::compare(const Element* other) const {
  if constexpr (kIsUtf8<Encoding>) {
    const char* o = other != nullptr ? other : "";
    return CompareUtf8(begin_, EndOfArray(begin_), o, EndOfArray(o), false);
  } else if constexpr (std::is_same_v<Element, wchar_t>) {
    return std::wcscmp(begin_, other != nullptr ? other : L"");
  } else {
    return std::strcmp(begin_, other != nullptr ? other : "");
  }
}

template <class Element, class Encoding>
int32_t StringBase<Element, Encoding>::compare_nocase(const StringBase& other) const {
  if constexpr (kIsUtf8<Encoding>) {
    return CompareUtf8(begin_, end_, other.begin_, other.end_, true);
  } else if constexpr (std::is_same_v<Element, wchar_t>) {
    return CompareWide(begin_, size(), other.begin_, other.size(), true);
  } else {
    return CompareNarrow(begin_, size(), other.begin_, other.size(), true);
  }
}

template <class Element, class Encoding>
int32_t StringBase<Element, Encoding>::compare_nocase(const Element* other) const {
  if constexpr (kIsUtf8<Encoding>) {
    const char* o = other != nullptr ? other : "";
    return CompareUtf8(begin_, EndOfArray(begin_), o, EndOfArray(o), true);
  } else if constexpr (std::is_same_v<Element, wchar_t>) {
    return CompareWideNoCase(begin_, other);
  } else {
    return CompareNarrowNoCase(begin_, other);
  }
}

template <class Element, class Encoding>
int32_t StringBase<Element, Encoding>::compare_nocase(size_type position, size_type count,
                                                      const Element* s,
                                                      size_type length) const {
  const StringBase part(*this, position, count);
  const StringBase other = length == npos ? StringBase(s) : StringBase(s, length);
  return part.compare_nocase(other);
}

template <class Element, class Encoding>
bool StringBase<Element, Encoding>::operator==(const StringBase& other) const {
  return compare_nocase(other) == 0;
}

template <class Element, class Encoding>
bool StringBase<Element, Encoding>::operator==(const Element* other) const {
  return compare_nocase(other) == 0;
}

template <class Element, class Encoding>
bool StringBase<Element, Encoding>::operator!=(const StringBase& other) const {
  return compare_nocase(other) != 0;
}

template <class Element, class Encoding>
bool StringBase<Element, Encoding>::operator!=(const Element* other) const {
  return compare_nocase(other) != 0;
}

template <class Element, class Encoding>
bool StringBase<Element, Encoding>::operator<(const StringBase& other) const {
  return compare_nocase(other) < 0;
}

template <class Element, class Encoding>
bool StringBase<Element, Encoding>::operator<(const Element* other) const {
  return compare_nocase(other) < 0;
}

template <class Element, class Encoding>
bool StringBase<Element, Encoding>::operator>(const StringBase& other) const {
  return compare_nocase(other) > 0;
}

template <class Element, class Encoding>
bool StringBase<Element, Encoding>::operator>(const Element* other) const {
  return compare_nocase(other) > 0;
}

// ---- Search ------------------------------------------------------------------------

template <class Element, class Encoding>
typename StringBase<Element, Encoding>::size_type StringBase<Element, Encoding>::find(
    Element c, size_type pos) const noexcept {
  const size_type n = size();
  for (size_type i = pos; i < n; ++i) {
    if (begin_[i] == c) {
      return i;
    }
  }
  return npos;
}

template <class Element, class Encoding>
typename StringBase<Element, Encoding>::size_type StringBase<Element, Encoding>::find(
    const StringBase& t, size_type pos) const noexcept {
  const size_type n = size();
  const size_type m = t.size();
  if (pos >= n) {
    return npos;
  }
  if (m == 0) {
    return pos;
  }
  if (m > n - pos) {
    return npos;
  }
  // Plain scan, no preprocessing: at each place whose element matches t's first, compare
  // the rest; on a mismatch go on one place further. A match must end inside the text.
  const size_type last = n - m;
  for (size_type i = pos; i <= last; ++i) {
    if (begin_[i] == t.begin_[0] &&
        Traits<Element>::compare(begin_ + i + 1, t.begin_ + 1, m - 1) == 0) {
      return i;
    }
  }
  return npos;
}

template <class Element, class Encoding>
typename StringBase<Element, Encoding>::size_type StringBase<Element, Encoding>::rfind(
    Element c, size_type pos) const noexcept {
  const size_type n = size();
  if (n == 0) {
    return npos;
  }
  for (size_type i = pos < n - 1 ? pos : n - 1;; --i) {
    if (begin_[i] == c) {
      return i;
    }
    if (i == 0) {
      return npos;
    }
  }
}

template <class Element, class Encoding>
typename StringBase<Element, Encoding>::size_type StringBase<Element, Encoding>::rfind(
    const StringBase& t, size_type pos) const noexcept {
  const size_type n = size();
  const size_type m = t.size();
  if (n < m) {
    return npos;
  }
  // Each candidate is compared as one block of memory; an empty t matches at once.
  for (size_type i = pos < n - m ? pos : n - m;; --i) {
    if (Traits<Element>::compare(begin_ + i, t.begin_, m) == 0) {
      return i;
    }
    if (i == 0) {
      return npos;
    }
  }
}

template <class Element, class Encoding>
typename StringBase<Element, Encoding>::size_type StringBase<Element, Encoding>::find_first_of(
    const StringBase& t, size_type pos) const noexcept {
  const size_type n = size();
  for (size_type i = pos; i < n; ++i) {
    if (t.find(begin_[i], 0) != npos) {
      return i;
    }
  }
  return npos;
}

template <class Element, class Encoding>
typename StringBase<Element, Encoding>::size_type
StringBase<Element, Encoding>::find_first_not_of(const StringBase& t,
                                                 size_type pos) const noexcept {
  const size_type n = size();
  for (size_type i = pos; i < n; ++i) {
    if (t.find(begin_[i], 0) == npos) {
      return i;
    }
  }
  return npos;
}

template <class Element, class Encoding>
typename StringBase<Element, Encoding>::size_type StringBase<Element, Encoding>::find_last_of(
    const StringBase& t, size_type pos) const noexcept {
  const size_type n = size();
  if (n == 0) {
    return npos;
  }
  for (size_type i = pos < n - 1 ? pos : n - 1;; --i) {
    if (t.find(begin_[i], 0) != npos) {
      return i;
    }
    if (i == 0) {
      return npos;
    }
  }
}

template <class Element, class Encoding>
typename StringBase<Element, Encoding>::size_type
StringBase<Element, Encoding>::find_last_not_of(const StringBase& t,
                                                size_type pos) const noexcept {
  const size_type n = size();
  if (n == 0) {
    return npos;
  }
  for (size_type i = pos < n - 1 ? pos : n - 1;; --i) {
    if (t.find(begin_[i], 0) == npos) {
      return i;
    }
    if (i == 0) {
      return npos;
    }
  }
}

template <class Element, class Encoding>
typename StringBase<Element, Encoding>::size_type StringBase<Element, Encoding>::find_last_of(
    Element c, size_type pos) const {
  return find_last_of(StringBase(1, c), pos);
}

template <class Element, class Encoding>
typename StringBase<Element, Encoding>::size_type
StringBase<Element, Encoding>::find_last_not_of(Element c, size_type pos) const {
  return find_last_not_of(StringBase(1, c), pos);
}

template <class Element, class Encoding>
bool StringBase<Element, Encoding>::contains_nul() const noexcept {
  return find(Element(), 0) != npos;
}

// ---- Editing -----------------------------------------------------------------------

namespace {
// Lines of the editing operations' raise sites; each names the operation that refused.
constexpr int32_t kLineSubstringOffset = 699;
constexpr int32_t kLineCopyOffset = 1183;
constexpr int32_t kLineEraseOffset = 1355;
constexpr int32_t kLineReplaceOffset = 1391;
constexpr int32_t kLineReplaceTooLarge = 1397;
constexpr char kResultTooLarge[] = "Resulting string too large";

[[noreturn]] void RaiseResultTooLarge() {
  exception::Raise(exception::BoundExceeded2(kResultTooLarge), kSourceUnit,
                   kLineReplaceTooLarge);
}
}  // namespace

template <class Element, class Encoding>
StringBase<Element, Encoding>::StringBase(size_type n, Element c) {
  begin_ = static_cast<Element*>(Allocate(BufferBytes(n)));
  Traits<Element>::assign(begin_, n, c);
  capacityEnd_ = begin_ + n;
  SetLength(n);
}

template <class Element, class Encoding>
StringBase<Element, Encoding>::StringBase(const StringBase& source, size_type position,
                                          size_type count) {
  const size_type sourceLength = source.size();
  if (position > sourceLength) {
    RaiseOffsetOutOfRange(kLineSubstringOffset);
  }
  const size_type available = sourceLength - position;
  const size_type taken = count < available ? count : available;
  begin_ = static_cast<Element*>(Allocate(BufferBytes(taken)));
  Traits<Element>::copy(begin_, source.begin_ + position, taken);
  capacityEnd_ = begin_ + taken;
  SetLength(taken);
}

template <class Element, class Encoding>
StringBase<Element, Encoding>& StringBase<Element, Encoding>::erase(size_type position,
                                                                    size_type count,
                                                                    bool fit) {
  const size_type length = size();
  if (position > length) {
    RaiseOffsetOutOfRange(kLineEraseOffset);
  }
  const size_type available = length - position;
  const size_type removed = count < available ? count : available;
  // The tail moves down with its NUL.
  Traits<Element>::move(begin_ + position, begin_ + position + removed, available - removed + 1);
  const size_type newLength = length - removed;
  // The end is set before the refit, so a shrink that fails leaves the erased text.
  end_ = begin_ + newLength;
  if (fit) {
    Fit(newLength);
  }
  return *this;
}

template <class Element, class Encoding>
typename StringBase<Element, Encoding>::iterator StringBase<Element, Encoding>::erase(
    iterator first, iterator last, bool fit) {
  const size_type position = static_cast<size_type>(first - begin_);
  erase(position, static_cast<size_type>(last - first), fit);
  // The refit may have moved the buffer.
  return begin_ + position;
}

template <class Element, class Encoding>
StringBase<Element, Encoding>& StringBase<Element, Encoding>::clear(bool fit) {
  return erase(0, npos, fit);
}

template <class Element, class Encoding>
StringBase<Element, Encoding>& StringBase<Element, Encoding>::resize(size_type n, Element c,
                                                                     bool fit) {
  const size_type length = size();
  if (n < length) {
    return erase(n, length, fit);
  }
  if (n > length) {
    return append(n - length, c);
  }
  return *this;
}

template <class Element, class Encoding>
StringBase<Element, Encoding>& StringBase<Element, Encoding>::replace(size_type position,
                                                                      size_type count,
                                                                      const StringBase& source,
                                                                      size_type sourcePosition,
                                                                      size_type sourceCount) {
  const size_type length = size();
  const size_type sourceLength = source.size();
  if (position > length || sourcePosition > sourceLength) {
    RaiseOffsetOutOfRange(kLineReplaceOffset);
  }
  const size_type removedAvailable = length - position;
  const size_type removed = count < removedAvailable ? count : removedAvailable;
  const size_type insertedAvailable = sourceLength - sourcePosition;
  const size_type inserted = sourceCount < insertedAvailable ? sourceCount : insertedAvailable;
  const size_type kept = length - removed;
  // The new length needs room for its NUL, so 0xFFFFFFFF itself is refused.
  if (kept >= npos - inserted) {
    RaiseResultTooLarge();
  }
  const size_type newLength = kept + inserted;
  // The buffer size of the result, checked before anything is copied or moved (for a wide
  // string this is (newLength + 1) * 4 bytes); the fit rule below needs no other.
  BufferBytes(newLength);

  const Element* from = source.begin_ + sourcePosition;
  // Replacing with this string's own text: when the length changes, the tail move and the
  // refit would shift or release the source, so its elements are copied out first.
  if (&source == this && inserted != removed) {
    const StringBase own(from, inserted);
    return replace(position, count, own, 0, npos);
  }

  Element* at = begin_ + position;
  const size_type tail = removedAvailable - removed;
  if (inserted > removed) {
    Fit(newLength);
    at = begin_ + position;
    Traits<Element>::move(at + inserted, at + removed, tail + 1);
    Traits<Element>::move(at, from, inserted);
    end_ = begin_ + newLength;
  } else if (inserted < removed) {
    Traits<Element>::move(at + inserted, at + removed, tail + 1);
    Traits<Element>::move(at, from, inserted);
    // The text is complete before the refit, so a shrink that fails leaves it replaced.
    end_ = begin_ + newLength;
    Fit(newLength);
  } else {
    Traits<Element>::move(at, from, inserted);
  }
  return *this;
}

template <class Element, class Encoding>
StringBase<Element, Encoding> StringBase<Element, Encoding>::substr(size_type position,
                                                                    size_type count) const {
  const size_type length = size();
  if (position > length) {
    RaiseOffsetOutOfRange(kLineSubstringOffset);
  }
  size_type taken = length - position;
  // Unlike the substring constructor, an explicit count whose end does not fit in 32 bits
  // is refused rather than cut down.
  if (count != npos && SafeInteger::Add(position, count) <= length) {
    taken = count;
  }
  return StringBase(begin_ + position, taken);
}

template <class Element, class Encoding>
typename StringBase<Element, Encoding>::size_type StringBase<Element, Encoding>::copy(
    Element* destination, size_type count, size_type position) const {
  const size_type length = size();
  if (position > length) {
    RaiseOffsetOutOfRange(kLineCopyOffset);
  }
  const size_type available = length - position;
  const size_type taken = count < available ? count : available;
  Traits<Element>::move(destination, begin_ + position, taken);
  return taken;
}

// ---- The four instances ------------------------------------------------------------

template class StringBase<char, LocaleEncoding>;
template class StringBase<char, AsciiEncoding>;
template class StringBase<char, Utf8Encoding>;
template class StringBase<wchar_t, WideEncoding>;

#define QV_KEP_STRING_OPERATORS(S)                                      \
  template S operator+(const S& left, const S& right);                  \
  template S operator+(const S& left, const S::value_type* right);      \
  template S operator+(const S& left, S::value_type right);

QV_KEP_STRING_OPERATORS(LocaleString)
QV_KEP_STRING_OPERATORS(AsciiString)
QV_KEP_STRING_OPERATORS(Utf8String)
QV_KEP_STRING_OPERATORS(WideString)

#undef QV_KEP_STRING_OPERATORS

}  // namespace qv::kep
