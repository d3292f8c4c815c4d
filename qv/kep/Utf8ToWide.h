// qv/kep/Utf8ToWide: UTF-8 decoder, character counting and conversion from UTF-8 to wide text.
#pragma once

#include <cstdint>

namespace qv::kep {

// UTF-8 is read in its original definition: forms of one to six bytes for the
// values 0 to 0x7FFFFFFF, shortest form only, surrogates and values above
// U+10FFFF accepted. A malformed sequence always raises
// qv::kep::exception::InvalidSequence; nothing is ever substituted. No byte at
// or beyond the end of a range is ever read.

/// Decodes the sequence whose lead byte is at `lead`, reading no byte at or after `end`.
/// Returns the sequence's length in bytes (1-6) as announced by the lead byte. When that
/// length exceeds `end - lead` the sequence is cut by the end of the range: the bytes that
/// are present have been checked, nothing is stored, and the caller reports the cut
/// (an empty range counts as cut, with length 1). Otherwise the value is stored in
/// `*value` unless `countOnly` is set (`value` may then be null).
/// Raises InvalidSequence (sites 62, 76, 95, 137, 151) on a malformed sequence.
uint32_t DecodeUtf8Char(wchar_t* value, const char* lead, const char* end, bool countOnly);

/// Number of characters in [begin, end); 0 for a null begin or an empty range.
/// Validates the whole range: raises InvalidSequence on a malformed sequence, and at
/// site 171 when the last sequence runs past `end`.
uint32_t CountUtf8Chars(const char* begin, const char* end);

/// Decodes the character at `cursor`, stores it in `*value` and returns the cursor moved
/// past it. A null cursor, or one at (or past) `end`, stores 0 and is returned unchanged.
/// Raises InvalidSequence on a malformed sequence, at site 323 when it runs past `end`.
const char* NextUtf8Char(const char* cursor, const char* end, wchar_t* value);

/// Decodes from `cursor` into [dest, destEnd) until the source or the room is used up and
/// returns the number of wide characters written; `cursor` is left on the first sequence
/// not converted. No terminator is written. Raises InvalidArgument (site 272) for a null
/// or reversed destination, even for an empty source; InvalidSequence on a malformed
/// sequence, or at site 285 on one cut by `end`, with the characters before it already
/// written and `cursor` on the bad sequence.
uint32_t ConvertUtf8ToWide(const char*& cursor, const char* end, wchar_t* dest, wchar_t* destEnd);

/// As ConvertUtf8ToWide from `begin`, but the whole source must be converted: raises
/// BufferOverflow (site 299) when it is not (also for a null begin with a non-null end).
uint32_t ConvertAllUtf8ToWide(const char* begin, const char* end, wchar_t* dest, wchar_t* destEnd);

/// New wide array (array new; the caller releases it with delete[]) holding the
/// characters of the `count` UTF-8 bytes at `bytes` and a terminating zero; a null
/// `bytes` gives an array holding only the terminator. Raises InvalidSequence on malformed
/// input, OutOfRange when the count plus one or its size in bytes does not fit in 32 bits,
/// BufferOverflow (site 243) if the source is not used up; nothing is leaked.
wchar_t* NewWideFromUtf8(const char* bytes, uint32_t count);

}  // namespace qv::kep
