// qv/kep/StringBase: the library's NUL-terminated string, narrow and wide: storage,
// construction, assignment, appending and concatenation.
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

namespace {
// Appending part of another string from a position beyond its length.
constexpr int32_t kLineAppendOffset = 521;
constexpr char kOffsetOutOfRange[] = "String offset out of range";
// Largest byte count of one buffer.
constexpr uint32_t kMaxBytes = 0xFFFFFFFFu;
// Lengths at or above this cannot be doubled in 32 bits.
constexpr uint32_t kDoublingLimit = 0x80000000u;
}  // namespace

// ---- Private room rules ------------------------------------------------------------

template <class Element, class Encoding>
uint32_t StringBase<Element, Encoding>::BufferBytes(size_type n) {
  // Both steps are checked, so a size that passes 32 bits raises before a caller has touched its
  // buffer. With 4-byte elements, n = 5 gives (5 + 1) * 4 = 24 bytes.
  return SafeInteger::Multiply(SafeInteger::Add(n, 1), static_cast<uint32_t>(sizeof(Element)));
}

template <class Element, class Encoding>
void StringBase<Element, Encoding>::Fit(size_type n) {
  // For example, with capacity 10 a request for 5 keeps the buffer (10 - 5 <= 5), while a request
  // for 4 reallocates it to capacity 4 (10 - 4 > 4). For n = 0, any spare capacity counts as too
  // much.
  const size_type c = capacity();
  // A reused buffer is kept while it is at most twice what is needed; a larger one is
  // shrunk so that a string once long does not hold its peak size for ever.
  if (n <= c && c - n <= n) {
    return;
  }
  const uint32_t bytes = BufferBytes(n);
  // The old length must be read while begin_ and end_ still point into the same block. It is then
  // cut to n, because SetLength below writes a NUL at that index and the new block ends at index
  // n.
  size_type kept = size();
  auto* block = static_cast<Element*>(Reallocate(begin_, bytes));
  if (kept > n) {
    kept = n;
  }
  begin_ = block;
  capacityEnd_ = block + n;
  SetLength(kept);
}

// Leaves the length alone and writes no NUL: the caller fills the room from end_ and then calls
// SetLength. Since the block may move, pointers into the old buffer must be worked out again
// afterwards, as append does.
template <class Element, class Encoding>
void StringBase<Element, Encoding>::Grow(size_type k) {
  const size_type length = size();
  // Comparing the spare room with k, rather than length + k with the capacity, keeps this test
  // free of overflow; the sum is formed below with a checked addition.
  if (capacity() - length >= k) {
    return;
  }
  const size_type required = SafeInteger::Add(length, k);
  // Twice the required length when that size can be counted, through the reallocation
  // that reports failure; the exact size is the fallback when it cannot be had.
  if (required < kDoublingLimit) {
    // Below the limit neither step can overflow: the largest doubled value is 0xFFFFFFFE, and the
    // element for the NUL brings it to 0xFFFFFFFF.
    const size_type doubled = SafeInteger::Double(required);
    const size_type elements = SafeInteger::Add(doubled, 1);
    // This test keeps the multiplication below from raising. When the doubled size has too many
    // bytes, control falls through to the exact size, which may still fit.
    if (elements <= kMaxBytes / sizeof(Element)) {
      const uint32_t bytes = SafeInteger::Multiply(elements, sizeof(Element));
      // A null result leaves the three pointers untouched, and the fallback passes begin_ to
      // Reallocate again. For length 5, capacity 8 and k = 4, the required length is 9 and the new
      // capacity 18.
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
  // Both ends are included, because the buffer has one element more than its capacity and
  // capacityEnd_ points at that last slot.
  return !less(p, begin_) && !less(capacityEnd_, p);
}

// When n equals the capacity, the NUL lands on *capacityEnd_, the extra element that BufferBytes
// counts. begin_ must already point to the current block.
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

// Passes the length instead of searching for a NUL, so NUL elements inside the text are copied
// too. Spare capacity in other is not carried over.
template <class Element, class Encoding>
StringBase<Element, Encoding>::StringBase(const StringBase& other)
    : StringBase(other.begin_, other.size()) {}

template <class Element, class Encoding>
StringBase<Element, Encoding>::StringBase(const Element* s, size_type count) {
  // The default constructor relies on this path: a null source still gets a real one-element
  // buffer, so c_str() has a NUL to point at.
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
  // Copies by length, so embedded NULs survive. For "ab" and "cde" the total is 5, the second text
  // starts at index 2, and the NUL goes to index 5.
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
  // A source inside this buffer needs its own path, since Fit could move or shrink the block
  // before the range had been read.
  if (s != nullptr && IsOwn(s)) {
    const size_type offset = static_cast<size_type>(s - begin_);
    // Its own text: nothing to copy.
    if (offset == 0 && count >= size()) {
      return *this;
    }
    const size_type c = capacity();
    // The same test as in Fit, so the capacity ends up the same whether the source is the string's
    // own or foreign.
    if (count <= c && c - count <= count) {
      // The fit rule keeps the buffer: move the range down in place.
      Traits<Element>::move(begin_, s, count);
      SetLength(count);
    } else {
      // The buffer would move under the source: copy the range out first. The copy has
      // capacity = count, as the fit rule would give.
      StringBase copy(s, count);
      // The old buffer passes to the local copy, whose destructor releases it at the end of this
      // block. If building the copy raises, this string has not been changed.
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

// Self-assignment arrives with offset 0 and count equal to size(), so it returns before any buffer
// work, even when the capacity is far larger than the text.
template <class Element, class Encoding>
StringBase<Element, Encoding>& StringBase<Element, Encoding>::assign(const StringBase& other) {
  return assign(other.begin_, other.size());
}

template <class Element, class Encoding>
StringBase<Element, Encoding>& StringBase<Element, Encoding>::assign(const Element* s) {
  return assign(s, s == nullptr ? 0 : LengthOf(s));
}

// A memberwise copy would leave two strings holding the same buffer, and each destructor would
// release it.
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
  // Grow refreshes end_, so the fill below writes into the current block. The element was passed
  // by value and stays valid even if it was read from this string's old buffer.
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
  // A move rather than a copy, because an own range may include the NUL at end_, which is where
  // the destination begins. With length 3, the range of 3 elements from index 1 covers index 3,
  // the first one written.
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
  // A position equal to the length passes and appends nothing. The check also keeps the
  // subtraction below from wrapping around.
  if (position > otherLength) {
    RaiseOffsetOutOfRange(kLineAppendOffset);
  }
  const size_type available = otherLength - position;
  // Taking the smaller count avoids forming position + count, which could overflow with npos. With
  // length 10, position 7 and npos, 3 elements are appended. If other is this string, the pointer
  // overload finds the range again after growth.
  return append(other.begin_ + position, count < available ? count : available);
}

template <class Element, class Encoding>
StringBase<Element, Encoding>& StringBase<Element, Encoding>::append(const StringBase& other) {
  return append(other, 0, npos);
}

// Doubling keeps repeated calls cheap: starting from capacity 0, the first call makes it 2, the
// third 6 and the seventh 14, with no reallocation in between.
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
  // Takes exactly n, without the doubling of Grow, so later appends beyond n reallocate again. The
  // size is checked before the buffer is touched.
  const uint32_t bytes = BufferBytes(n);
  const size_type length = size();
  auto* block = static_cast<Element*>(Reallocate(begin_, bytes));
  begin_ = block;
  // The NUL moves with the text, since the block only gets larger here, so just the pointers need
  // to be set again.
  end_ = block + length;
  capacityEnd_ = block + n;
}

// No element moves, so a pointer into either text stays valid but afterwards belongs to the other
// string.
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
  // The copy has no spare room, so appending any text reallocates it. "abc" with "de" needs 5
  // elements and normally ends with capacity 10, whereas joining two string objects gives exactly
  // 5.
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

// ---- The four instances ------------------------------------------------------------

QVKEP_STRING_BASE_INSTANCES

#define QV_KEP_STRING_OPERATORS(S)                                 \
  template S operator+(const S& left, const S& right);             \
  template S operator+(const S& left, const S::value_type* right); \
  template S operator+(const S& left, S::value_type right);

QV_KEP_STRING_OPERATORS(LocaleString)
QV_KEP_STRING_OPERATORS(AsciiString)
QV_KEP_STRING_OPERATORS(Utf8String)
QV_KEP_STRING_OPERATORS(WideString)

#undef QV_KEP_STRING_OPERATORS

}  // namespace qv::kep
