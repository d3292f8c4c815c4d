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

  // A narrow instance converts to and from wide text by its own rule: UTF-8 for
  // Utf8String, iconv with "US-ASCII" for AsciiString and with the locale's character set
  // ("") for LocaleString. WideString converts from each narrow instance by that
  // instance's rule, and reads raw narrow text (pointers to char) by the LocaleString
  // rule. Malformed UTF-8 raises InvalidSequence; characters that cannot be converted
  // otherwise become '?'. A character set iconv cannot open raises InvalidLocale. The
  // conversions are explicit: each may allocate and depends on the locale.

  /// The element type on the other side of a conversion: wchar_t for the narrow
  /// instances, char for WideString.
  using OtherElement = std::conditional_t<std::is_same_v<Element, char>, wchar_t, char>;
  /// The string of the other element type that can be appended in part: WideString for
  /// the narrow instances, LocaleString for WideString.
  using PartnerString =
      std::conditional_t<std::is_same_v<Element, char>, StringBase<wchar_t, WideEncoding>,
                         StringBase<char, LocaleEncoding>>;

 private:
  // Which narrow rule a conversion uses.
  enum class Rule { kLocale, kAscii, kUtf8 };
  template <class NarrowEncoding>
  static constexpr Rule kRuleOf = std::is_same_v<NarrowEncoding, Utf8Encoding>    ? Rule::kUtf8
                                  : std::is_same_v<NarrowEncoding, AsciiEncoding> ? Rule::kAscii
                                                                                  : Rule::kLocale;
  // The rule for raw text of the other element type: the instance's own for a narrow
  // string, the locale's for WideString.
  static constexpr Rule kOwnRule = std::is_same_v<Encoding, Utf8Encoding>    ? Rule::kUtf8
                                   : std::is_same_v<Encoding, AsciiEncoding> ? Rule::kAscii
                                                                             : Rule::kLocale;
  // Pointers to the other element type; a null pointer constant matches neither, so that
  // it keeps meaning this instance's own empty text.
  template <class Pointer>
  static constexpr bool kIsOtherText =
      std::is_same_v<Pointer, const OtherElement*> || std::is_same_v<Pointer, OtherElement*>;
  // Strings of the other element type that this instance converts from.
  template <class OtherEncoding>
  static constexpr bool kConvertsFrom =
      std::is_same_v<Element, char> ? std::is_same_v<OtherEncoding, WideEncoding>
                                    : !std::is_same_v<OtherEncoding, WideEncoding>;
  struct ConvertTag {};

 public:
  /// The text of `other` converted (a narrow string from a WideString, WideString from a
  /// narrow string, each by the narrow side's rule). A narrow string from UTF-8 has
  /// capacity = its byte count; from iconv, capacity = 4 per wide character and the length
  /// is what was written. WideString from UTF-8 has capacity = its character count (the
  /// whole text is validated first); from iconv, capacity = one per byte. Raises
  /// InvalidSequence, InvalidLocale, OutOfRange or std::bad_alloc, leaving nothing
  /// allocated.
  template <class OtherEncoding, std::enable_if_t<kConvertsFrom<OtherEncoding>, int> = 0>
  explicit StringBase(const StringBase<OtherElement, OtherEncoding>& other)
      : StringBase(ConvertTag(), other.data(), other.size(), kRuleOf<NarrowOf<OtherEncoding>>) {}
  /// The `count` elements of other-type text at `s` converted, as above: by the narrow
  /// string's own rule, or for WideString by the locale's.
  template <class Pointer, std::enable_if_t<kIsOtherText<Pointer>, int> = 0>
  explicit StringBase(Pointer s, size_type count) : StringBase(ConvertTag(), s, count, kOwnRule) {}
  /// The other-type text of [first, last) converted, as above.
  template <class Pointer, std::enable_if_t<kIsOtherText<Pointer>, int> = 0>
  explicit StringBase(Pointer first, Pointer last)
      : StringBase(ConvertTag(), first, static_cast<size_type>(last - first), kOwnRule) {}
  /// The NUL-terminated other-type text at `s` converted; a null `s` gives the empty
  /// string.
  template <class Pointer, std::enable_if_t<kIsOtherText<Pointer>, int> = 0>
  explicit StringBase(Pointer s) : StringBase(ConvertTag(), s, OtherLength(s), kOwnRule) {}

  /// The `count` other-type elements at `s` (null is the empty text) converted into a new
  /// buffer, which replaces the old one only when the conversion succeeded; on failure the
  /// string is unchanged.
  template <class Pointer, std::enable_if_t<kIsOtherText<Pointer>, int> = 0>
  StringBase& assign(Pointer s, size_type count) {
    return AssignConverted(s, count);
  }
  /// As above for NUL-terminated other-type text; a null `s` assigns the empty string.
  template <class Pointer, std::enable_if_t<kIsOtherText<Pointer>, int> = 0>
  StringBase& assign(Pointer s) {
    return AssignConverted(s, OtherLength(s));
  }

  /// The `count` other-type elements at `s` converted and appended; a null `s` or a count
  /// of 0 appends nothing. Room comes from the growth rule (4 bytes per wide character
  /// for iconv, the exact UTF-8 byte count, one wide character per byte). When the
  /// conversion raises, the text and length are as before (the capacity may have grown).
  template <class Pointer, std::enable_if_t<kIsOtherText<Pointer>, int> = 0>
  StringBase& append(Pointer s, size_type count) {
    AppendConverted(s, count, kOwnRule);
    return *this;
  }
  /// As above for NUL-terminated other-type text; a null `s` appends nothing.
  template <class Pointer, std::enable_if_t<kIsOtherText<Pointer>, int> = 0>
  StringBase& append(Pointer s) {
    AppendConverted(s, OtherLength(s), kOwnRule);
    return *this;
  }
  /// At most `count` elements of `other` from `position`, cut at its end, converted and
  /// appended. OutOfRange2 "String offset out of range" when `position` is beyond other's
  /// length; nothing changes then.
  StringBase& append(const PartnerString& other, size_type position, size_type count);
  /// The whole of `other` converted and appended.
  StringBase& append(const PartnerString& other);
  /// As append(s).
  template <class Pointer, std::enable_if_t<kIsOtherText<Pointer>, int> = 0>
  StringBase& operator+=(Pointer s) {
    return append(s);
  }
  /// As append(other).
  StringBase& operator+=(const PartnerString& other);

  /// Bytes of the serial record. Utf8String: length + 4; WideString: 4 + the UTF-8 byte
  /// count of the longest prefix of whole characters needing at most 0xFFFFFFFB bytes;
  /// AsciiString and LocaleString: length + 5. A size that does not fit in 32 bits is
  /// 0xFFFFFFFF, which no buffer holds.
  size_type SerializedSize() const;
  /// Writes the record at `cursor` and advances it past the record. Utf8String and
  /// WideString: a 4-byte little-endian byte count n, then n bytes of UTF-8 (each wide
  /// value of 0x80000000 or above as one '?'). AsciiString and LocaleString: the length
  /// plus one, then the bytes and a NUL. Raises BufferOverflow without a location when
  /// `cursor` is null or beyond `end` or the record does not fit; nothing is written then
  /// and the cursor stays.
  void Serialize(uint8_t*& cursor, const uint8_t* end) const;
  /// Replaces the text by the record at `cursor` and advances the cursor past it; room
  /// follows the fit rule. Raises DeserializationError without a location when fewer than
  /// 4 bytes are left or the length field promises more than is left; InvalidSequence for
  /// malformed UTF-8 in a WideString record; DeserializationError from this unit, site
  /// 1660, for a terminated record of length 0 or without its final NUL; OutOfRange when
  /// the room's size does not fit in 32 bits. On failure the string and the cursor are
  /// unchanged.
  void Deserialize(const uint8_t*& cursor, const uint8_t* end);

 private:
  // The narrow encoding of a conversion between this instance and a string of `Other`.
  template <class Other>
  using NarrowOf = std::conditional_t<std::is_same_v<Element, char>, Encoding, Other>;
  // The text of the other element type converted by `rule`: exact room for UTF-8, the
  // worst case for iconv (see the constructors).
  StringBase(ConvertTag, const OtherElement* s, size_type count, Rule rule);
  StringBase& AssignConverted(const OtherElement* s, size_type count);
  void AppendConverted(const OtherElement* s, size_type count, Rule rule);
  // Length of NUL-terminated other-type text; 0 for null.
  static size_type OtherLength(const OtherElement* s) noexcept;

 public:
  // ---- Comparison -------------------------------------------------------------------
  // Three-way results are negative, zero or positive as this string orders before, equal
  // to or after the other text. A null array is the empty text; against an array this
  // string's text counts only up to its first NUL. Narrow elements compare as unsigned
  // bytes; Utf8String compares decoded code points (InvalidSequence on malformed or cut
  // UTF-8 reached before a difference) and, when one text runs out, gives the bytes left
  // in this text minus those left in the other. Case is ignored by folding each element to
  // upper case: toupper (LocaleString, AsciiString) and towupper (WideString) under the
  // process's current locale, the classic "C" locale's ctype<wchar_t> for Utf8String.
  // Relational operators are built on the comparison that ignores case.

  /// Three-way comparison with `other`, case respected; ranges are compared in full, NUL
  /// elements included, and a shorter prefix orders first.
  int32_t compare(const StringBase& other) const;
  /// Three-way comparison with the NUL-terminated `other`, case respected.
  int32_t compare(const Element* other) const;
  /// Three-way comparison with `other`, case ignored.
  int32_t compare_nocase(const StringBase& other) const;
  /// Three-way comparison with the NUL-terminated `other`, case ignored.
  int32_t compare_nocase(const Element* other) const;
  /// compare_nocase of the substring (position, count) and the `length` elements at `s`
  /// (the NUL-terminated array at `s` when length is npos). OutOfRange2 (site 699) when
  /// `position` is beyond the end; OutOfRange or std::bad_alloc when its temporary strings
  /// cannot be built.
  int32_t compare_nocase(size_type position, size_type count, const Element* s,
                         size_type length) const;
  /// compare_nocase(other) == 0.
  bool operator==(const StringBase& other) const;
  bool operator==(const Element* other) const;
  /// compare_nocase(other) != 0.
  bool operator!=(const StringBase& other) const;
  bool operator!=(const Element* other) const;
  /// compare_nocase(other) < 0.
  bool operator<(const StringBase& other) const;
  bool operator<(const Element* other) const;
  /// compare_nocase(other) > 0.
  bool operator>(const StringBase& other) const;
  bool operator>(const Element* other) const;

  // ---- Search -----------------------------------------------------------------------
  // Elements are compared by value alone (narrow ones as bytes); no case folding, no
  // locale, no multi-element characters. The terminating NUL is never examined. Nothing
  // here raises for any position: a forward search from at or beyond the end finds
  // nothing, a backward one starts from the last place where a match could begin.

  /// Lowest index i >= pos with element i == c; npos when there is none.
  size_type find(Element c, size_type pos = 0) const noexcept;
  /// Lowest index i >= pos at which the whole of t lies; npos when there is none or when
  /// pos >= size(). An empty t is found at pos itself when pos < size().
  size_type find(const StringBase& t, size_type pos = 0) const noexcept;
  /// Highest index i <= min(pos, size() - 1) with element i == c; npos when there is none.
  size_type rfind(Element c, size_type pos = npos) const noexcept;
  /// Highest index i <= min(pos, size() - t.size()) at which t lies; npos when t is longer
  /// than the string or there is none. An empty t is found at min(pos, size()).
  size_type rfind(const StringBase& t, size_type pos = npos) const noexcept;
  /// Lowest index i >= pos whose element occurs in the set t; npos when there is none
  /// (always for an empty set).
  size_type find_first_of(const StringBase& t, size_type pos = 0) const noexcept;
  /// Lowest index i >= pos whose element does not occur in t; npos when there is none.
  /// With an empty set that is pos, when pos < size().
  size_type find_first_not_of(const StringBase& t, size_type pos = 0) const noexcept;
  /// Highest index i <= min(pos, size() - 1) whose element occurs in t; npos when none.
  size_type find_last_of(const StringBase& t, size_type pos = npos) const noexcept;
  /// Highest index i <= min(pos, size() - 1) whose element does not occur in t; npos
  /// when there is none.
  size_type find_last_not_of(const StringBase& t, size_type pos = npos) const noexcept;
  /// find_last_of with the one-element set c. Builds that set as a string, so it may raise
  /// std::bad_alloc.
  size_type find_last_of(Element c, size_type pos = npos) const;
  /// find_last_not_of with the one-element set c; may raise std::bad_alloc.
  size_type find_last_not_of(Element c, size_type pos = npos) const;
  /// Whether some element of the text (the terminator aside) is NUL.
  bool contains_nul() const noexcept;

  // ---- Editing ----------------------------------------------------------------------
  // Positions beyond the end raise OutOfRange2 "String offset out of range" with the
  // operation's own line, before anything changes; a position equal to the length is the
  // place after the last element. Counts are cut down to the elements that exist. Where
  // an operation takes `fit`, a set flag ends it with the fit rule on the new length.

  /// `n` copies of `c`; capacity n. OutOfRange when n + 1 elements (for a wide string,
  /// their bytes) do not fit in 32 bits.
  StringBase(size_type n, Element c);
  /// At most `count` elements of `source` from `position`; capacity = their number.
  /// OutOfRange2 (site 699) when `position` is beyond source's length.
  StringBase(const StringBase& source, size_type position, size_type count = npos);
  /// Removes min(count, size() - position) elements from `position`, then applies the fit
  /// rule when `fit` is set (even when nothing was removed). OutOfRange2 (site 1355) when
  /// `position` is beyond the end.
  StringBase& erase(size_type position = 0, size_type count = npos, bool fit = true);
  /// erase(first - begin(), last - first, fit); returns the element that now stands at
  /// first's index, in the buffer the string holds afterwards.
  iterator erase(iterator first, iterator last, bool fit = true);
  /// erase(0, npos, fit).
  StringBase& clear(bool fit = true);
  /// Shortens to `n` elements (erase(n, npos, fit)) or appends n - size() copies of `c`
  /// (growth rule; `fit` plays no part). OutOfRange when the length would not fit.
  StringBase& resize(size_type n, Element c, bool fit = true);
  /// Replaces min(count, size() - position) elements at `position` with
  /// min(sourceCount, source.size() - sourcePosition) elements of `source` from
  /// `sourcePosition`; replacing zero elements inserts. Room comes from the fit rule alone.
  /// `source` may be this string: its elements are taken before anything moves.
  /// OutOfRange2 (site 1391) when either position is beyond its string's end;
  /// BoundExceeded2 "Resulting string too large" (site 1397) when the new length would be
  /// 0xFFFFFFFF or more; OutOfRange when its buffer size does not fit in 32 bits. These,
  /// and std::bad_alloc when a lengthening cannot have its room, leave the string
  /// unchanged; a shortening whose refit cannot be had keeps the replaced text in the old
  /// buffer.
  StringBase& replace(size_type position, size_type count, const StringBase& source,
                      size_type sourcePosition = 0, size_type sourceCount = npos);
  /// A new string of the elements from `position` on: `count` of them when count is not
  /// npos and position + count <= size(), else all the rest. OutOfRange2 (site 699) when
  /// `position` is beyond the end; OutOfRange when position + count overflows 32 bits.
  StringBase substr(size_type position = 0, size_type count = npos) const;
  /// Copies min(count, size() - position) elements from `position` to `destination` (which
  /// has room for `count`), writes no NUL, and returns their number. OutOfRange2
  /// (site 1183), with nothing written, when `position` is beyond the end.
  size_type copy(Element* destination, size_type count, size_type position = 0) const;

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

// Concatenation with text of the other element type.

/// A copy of `left` with the wide text converted and appended by left's rule.
template <class Encoding>
StringBase<char, Encoding> operator+(const StringBase<char, Encoding>& left, const wchar_t* right);
/// A copy of `left` with `right` converted and appended by left's rule.
template <class Encoding>
StringBase<char, Encoding> operator+(const StringBase<char, Encoding>& left,
                                     const StringBase<wchar_t, WideEncoding>& right);
/// A copy of `left` with the narrow text converted and appended by the locale's rule.
StringBase<wchar_t, WideEncoding> operator+(const StringBase<wchar_t, WideEncoding>& left,
                                            const char* right);
/// A copy of `left` with `right` converted and appended by the locale's rule.
StringBase<wchar_t, WideEncoding> operator+(const StringBase<wchar_t, WideEncoding>& left,
                                            const StringBase<char, LocaleEncoding>& right);

extern template class StringBase<char, LocaleEncoding>;
extern template class StringBase<char, AsciiEncoding>;
extern template class StringBase<char, Utf8Encoding>;
extern template class StringBase<wchar_t, WideEncoding>;

}  // namespace qv::kep
