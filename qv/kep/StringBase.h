// qv/kep/StringBase: the library's NUL-terminated string, narrow and wide.
#pragma once

#include <cstdint>
#include <type_traits>

namespace qv::kep {

/// Encodings that tell the narrow instances apart (how each converts to and from wide
/// text) and mark the wide one.
struct LocaleEncoding {};
struct AsciiEncoding {};
struct Utf8Encoding {};
struct WideEncoding {};

/// A string of `Element` that owns one heap buffer of capacity + 1 elements and keeps its
/// text NUL-terminated at all times; the text itself may hold NUL elements. Positions,
/// lengths and capacities are unsigned 32-bit element counts. Every buffer size is
/// computed with the checked arithmetic of SafeInteger (OutOfRange before anything
/// changes); memory comes from the allocation wrappers (std::bad_alloc). Operations that
/// change the string either complete or leave it as it was. Access checks nothing.
template <class Element, class Encoding>
class StringBase {
 public:
  using value_type = Element;
  using size_type = uint32_t;
  using iterator = Element*;
  using const_iterator = const Element*;

  /// As a count: up to the end. As a result: no position.
  static constexpr size_type npos = 0xFFFFFFFF;

  // ---- Construction and destruction ------------------------------------------------

  /// The empty string: a one-element buffer holding NUL, capacity 0.
  StringBase();
  /// The same text; capacity = length.
  StringBase(const StringBase& other);
  /// The `count` elements at `s` (a null `s` gives the empty string); capacity = count.
  /// OutOfRange when the buffer size does not fit in 32 bits.
  StringBase(const Element* s, size_type count);
  /// The elements of [first, last); capacity = last - first.
  template <class Pointer, class = std::enable_if_t<std::is_same_v<Pointer, const Element*> ||
                                                    std::is_same_v<Pointer, Element*>>>
  StringBase(Pointer first, Pointer last)
      : StringBase(first, static_cast<size_type>(last - first)) {}
  /// The elements up to the NUL; a null `s` gives the empty string.
  StringBase(const Element* s);  // NOLINT: converts implicitly, like a string literal
  /// `first` followed by `second`; capacity = the sum of the lengths (OutOfRange when it
  /// overflows).
  StringBase(const StringBase& first, const StringBase& second);
  /// A LocaleString holding an AsciiString's bytes unchanged (ASCII reads the same in the
  /// locale's character set); capacity = length.
  template <class Other, class = std::enable_if_t<std::is_same_v<Encoding, LocaleEncoding> &&
                                                  std::is_same_v<Other, AsciiEncoding>>>
  explicit StringBase(const StringBase<char, Other>& other)
      : StringBase(other.data(), other.size()) {}
  /// Releases the buffer.
  ~StringBase();

  // ---- Assignment ------------------------------------------------------------------

  /// The `count` elements at `s` (null is the empty text). The buffer follows the fit
  /// rule. A range inside this string's own buffer is read before the buffer can move;
  /// this string's own begin with a count below its length truncates to that count, and
  /// with its whole length changes nothing.
  StringBase& assign(const Element* s, size_type count);
  /// assign(other.data(), other.size()): assigning a string to itself changes nothing.
  StringBase& assign(const StringBase& other);
  /// The text up to the NUL; a null `s` assigns the empty string.
  StringBase& assign(const Element* s);
  /// As assign(other).
  StringBase& operator=(const StringBase& other);
  /// As assign(s).
  StringBase& operator=(const Element* s);

  // ---- Append ----------------------------------------------------------------------

  /// `count` copies of `e`. Room comes from the growth rule; OutOfRange when the length
  /// would not fit.
  StringBase& append(size_type count, Element e);
  /// The `count` elements at `s`; a null `s` appends nothing. A range inside this string's
  /// own buffer is read after growth, from where it then lies.
  StringBase& append(const Element* s, size_type count);
  /// The text up to the NUL; a null `s` appends nothing.
  StringBase& append(const Element* s);
  /// At most `count` elements of `other` from `position`, cut at its end. OutOfRange2
  /// "String offset out of range" when `position` is beyond other's length.
  StringBase& append(const StringBase& other, size_type position, size_type count);
  /// The whole of `other` (which may be this string).
  StringBase& append(const StringBase& other);
  /// One element.
  void push_back(Element e);
  /// As append(s).
  StringBase& operator+=(const Element* s);
  /// As append(other).
  StringBase& operator+=(const StringBase& other);

  // ---- Capacity and access (nothing here checks its argument) -----------------------

  /// The text, NUL-terminated.
  const Element* c_str() const noexcept { return begin_; }
  const Element* data() const noexcept { return begin_; }
  Element* data() noexcept { return begin_; }
  const_iterator begin() const noexcept { return begin_; }
  iterator begin() noexcept { return begin_; }
  const_iterator end() const noexcept { return end_; }
  iterator end() noexcept { return end_; }
  /// The number of elements.
  size_type size() const noexcept { return static_cast<size_type>(end_ - begin_); }
  size_type length() const noexcept { return size(); }
  /// The number of elements that fit without reallocation.
  size_type capacity() const noexcept { return static_cast<size_type>(capacityEnd_ - begin_); }
  bool empty() const noexcept { return end_ == begin_; }
  /// The element at `index`; unchecked: `index` must not exceed the length (the index equal
  /// to the length reads the NUL).
  const Element& operator[](size_type index) const noexcept { return begin_[index]; }
  Element& operator[](size_type index) noexcept { return begin_[index]; }
  /// Room for at least `n` elements; never shrinks; keeps the text. OutOfRange when the
  /// buffer size does not fit in 32 bits.
  void reserve(size_type n);
  /// Exchanges the buffers of the two strings; never fails.
  void swap(StringBase& other) noexcept;

  // ---- Conversion with the other element type and the serial form -------------------

  // ---- Comparison -------------------------------------------------------------------

  // ---- Search -----------------------------------------------------------------------

  // ---- Editing ----------------------------------------------------------------------

 private:
  // Bytes of a buffer for n elements and its NUL: (n + 1) * sizeof(Element), checked.
  static uint32_t BufferBytes(size_type n);
  // Room for exactly n elements (the buffer must hold n): keeps the buffer when
  // n <= capacity <= 2n, else reallocates it to capacity n. Keeps the text up to n
  // elements and leaves the string valid; the caller sets the end.
  void Fit(size_type n);
  // Room for k elements after the end: when capacity - length < k, grows to twice the
  // required length (falling back to exactly it). The text stays.
  void Grow(size_type k);
  // Whether p points into this string's buffer (the NUL slot included).
  bool IsOwn(const Element* p) const noexcept;
  // Sets the length to n (n <= capacity) and writes the NUL.
  void SetLength(size_type n) noexcept;
  // OutOfRange2 "String offset out of range" from this unit, with the caller's line.
  [[noreturn]] static void RaiseOffsetOutOfRange(int32_t line);

  Element* begin_;
  Element* end_;
  Element* capacityEnd_;
};

/// Narrow text in the locale's character set.
using LocaleString = StringBase<char, LocaleEncoding>;
/// Narrow text in "US-ASCII".
using AsciiString = StringBase<char, AsciiEncoding>;
/// Narrow text in UTF-8.
using Utf8String = StringBase<char, Utf8Encoding>;
/// Wide text, one code point per 4-byte element.
using WideString = StringBase<wchar_t, WideEncoding>;

/// The two texts, built to fit exactly.
template <class Element, class Encoding>
StringBase<Element, Encoding> operator+(const StringBase<Element, Encoding>& left,
                                        const StringBase<Element, Encoding>& right);
/// A copy of `left` with `right` appended (growth rule).
template <class Element, class Encoding>
StringBase<Element, Encoding> operator+(const StringBase<Element, Encoding>& left,
                                        const Element* right);
/// A copy of `left` with `right` appended (growth rule).
template <class Element, class Encoding>
StringBase<Element, Encoding> operator+(const StringBase<Element, Encoding>& left, Element right);

extern template class StringBase<char, LocaleEncoding>;
extern template class StringBase<char, AsciiEncoding>;
extern template class StringBase<char, Utf8Encoding>;
extern template class StringBase<wchar_t, WideEncoding>;

}  // namespace qv::kep
