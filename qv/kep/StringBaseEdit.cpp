// qv/kep/StringBase: editing: substrings, copy, erase, replace, resize.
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
  exception::Raise(exception::BoundExceeded2(kResultTooLarge), kSourceUnit, kLineReplaceTooLarge);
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
                                                                    size_type count, bool fit) {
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

QVKEP_STRING_BASE_INSTANCES

}  // namespace qv::kep
