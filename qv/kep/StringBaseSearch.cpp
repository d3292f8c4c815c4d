// qv/kep/StringBase: search.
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
typename StringBase<Element, Encoding>::size_type StringBase<Element, Encoding>::find_first_not_of(
    const StringBase& t, size_type pos) const noexcept {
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
typename StringBase<Element, Encoding>::size_type StringBase<Element, Encoding>::find_last_not_of(
    const StringBase& t, size_type pos) const noexcept {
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
typename StringBase<Element, Encoding>::size_type StringBase<Element, Encoding>::find_last_not_of(
    Element c, size_type pos) const {
  return find_last_not_of(StringBase(1, c), pos);
}

template <class Element, class Encoding>
bool StringBase<Element, Encoding>::contains_nul() const noexcept {
  return find(Element(), 0) != npos;
}

// ---- The four instances ------------------------------------------------------------

QVKEP_STRING_BASE_INSTANCES

}  // namespace qv::kep
