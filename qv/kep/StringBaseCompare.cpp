// qv/kep/StringBase: comparison.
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

// ---- Comparison --------------------------------------------------------------------

namespace {
// A length difference as a three-way result. Lengths run to 0xFFFFFFFE, so their
// difference is taken in 64 bits and held at the 32-bit limits, keeping its sign.
int32_t LengthDifference(uint32_t a, uint32_t b) {
  const int64_t d = static_cast<int64_t>(a) - static_cast<int64_t>(b);
  // The longest text against the empty one gives d = 4294967294, which is returned as 2147483647;
  // a plain cast would turn it into -2 and reverse the order.
  if (d > INT32_MAX) {
    return INT32_MAX;
  }
  if (d < INT32_MIN) {
    return INT32_MIN;
  }
  return static_cast<int32_t>(d);
}

// toupper accepts only unsigned char values and EOF, so the parameter type keeps bytes from 0x80
// up from arriving as negative numbers. The folding follows the process's current C locale.
int32_t Upper(unsigned char c) {
  return std::toupper(c);
}

// Byte ranges, each byte unsigned, optionally folded with toupper.
int32_t CompareNarrow(const char* a, uint32_t na, const char* b, uint32_t nb, bool fold) {
  // Only the common prefix is compared element by element; the lengths decide when it is equal, so
  // "ab" against "abc" gives -1. The ranges are counted, so a NUL inside them is compared like any
  // other byte.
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
    // The end test comes before the step, so neither pointer passes its NUL. Here "ab" against
    // "abc" gives 0 - 'C' = -67 where CompareNarrow gives -1: callers may rely on the sign, not on
    // the size.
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
    // A count of 1 keeps wcsncmp from reading past the single variables, which have no NUL after
    // them. Two NULs compare equal and the loop goes on, so embedded NULs do not end the
    // comparison.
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
  // At least one side is at its NUL here, so the result is 0 only when both texts end together.
  return std::wcsncmp(x, y, 1);
}

// UTF-8 ranges, by decoded code point. Folding uses the classic "C" locale, never the
// process's one, so the result does not depend on setlocale.
int32_t CompareUtf8(const char* a, const char* aEnd, const char* b, const char* bEnd, bool fold) {
  // Filled only when folding, so the loop tests its presence instead of the flag.
  std::optional<osdep::CharacterAttributes<wchar_t>> attributes;
  if (fold) {
    attributes.emplace();
  }
  // The two pointers advance independently, since equal positions in characters can lie at
  // different byte offsets.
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
  // One range is used up by now, and what remains of the other is counted in bytes: "a" against
  // "a" plus a two-byte character gives 0 - 2 = -2.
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
  // The encoding is tested before the element type because UTF-8 strings also have char elements
  // and would otherwise reach the bytewise branch.
  if constexpr (kIsUtf8<Encoding>) {
    return CompareUtf8(begin_, end_, other.begin_, other.end_, false);
  } else if constexpr (std::is_same_v<Element, wchar_t>) {
    return CompareWide(begin_, size(), other.begin_, other.size(), false);
  } else {
    return CompareNarrow(begin_, size(), other.begin_, other.size(), false);
  }
}

// Both sides are read as NUL-terminated texts, this string included, so its stored length plays no
// part. A narrow string holding a, NUL, b equals "a" here, while the overload taking a StringBase
// returns 3 - 1 = 2.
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
    // Null may be passed on as it is, since this helper and the narrow one replace it with the
    // empty text themselves.
    return CompareWideNoCase(begin_, other);
  } else {
    return CompareNarrowNoCase(begin_, other);
  }
}

template <class Element, class Encoding>
int32_t StringBase<Element, Encoding>::compare_nocase(size_type position, size_type count,
                                                      const Element* s, size_type length) const {
  // The substring constructor raises when position is beyond the length and cuts count down to
  // what is left: position 3 and count 10 of "Hello" compare "lo". It copies into a new buffer, so
  // the call allocates.
  const StringBase part(*this, position, count);
  const StringBase other = length == npos ? StringBase(s) : StringBase(s, length);
  return part.compare_nocase(other);
}

// Equality ignores case, so "abc" == "ABC" holds; an exact test needs compare() == 0. A hash used
// with this operator must fold case the same way.
template <class Element, class Encoding>
bool StringBase<Element, Encoding>::operator==(const StringBase& other) const {
  return compare_nocase(other) == 0;
}

// A null pointer compares as the empty text, so an empty string equals null.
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

// Ordering folds case as equality does, so strings differing only in case are equivalent keys in
// an ordered container. "a" < "B" holds because 'A' is 65 and 'B' is 66, whereas compare() gives
// 97 - 66 = 31 for narrow strings.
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

// Uses the same folded, NUL-terminated comparison as the other pointer operators, so for one pair
// exactly one of <, == and > holds.
template <class Element, class Encoding>
bool StringBase<Element, Encoding>::operator>(const Element* other) const {
  return compare_nocase(other) > 0;
}

// ---- The four instances ------------------------------------------------------------

QVKEP_STRING_BASE_INSTANCES

}  // namespace qv::kep
