// qv/kep/WideToUtf8: UTF-8 encoder, byte counting and conversion from wide text to UTF-8.
#pragma once

#include <cstdint>

namespace qv::kep {

// Values 0 to 0x7FFFFFFF are written in their one- to six-byte UTF-8 forms. A value with
// the top bit set has no form: the conversions write one '?' for it and go on, and the
// byte counts count it as one byte. Nothing is ever written beyond the end of a room.

/// Encodes `value` at `dest`, room ending at `end`. Returns the form's length (1-6), with
/// the bytes written unless `countOnly` is set; -1 for a value with the top bit set (in
/// either mode); -2 when the form does not fit before `end`. Nothing is written with -1 or -2.
int32_t EncodeUtf8Char(char* dest, const char* end, uint32_t value, bool countOnly);

/// Bytes that the longest prefix of whole characters of [begin, end) needs in UTF-8,
/// never above `limit`; 0 for a null begin, an empty range, or a first character that
/// alone exceeds the limit.
uint32_t CountUtf8Bytes(const wchar_t* begin, const wchar_t* end, uint32_t limit);

/// CountUtf8Bytes with the limit 0xFFFFFFFF.
uint32_t CountUtf8Bytes(const wchar_t* begin, const wchar_t* end);

/// CountUtf8Bytes of a NUL-terminated wide string (not null), limit 0xFFFFFFFF.
uint32_t CountUtf8Bytes(const wchar_t* str);

/// Encodes from `cursor` into [dest, destEnd) until the source ends or the next character
/// does not fit; returns the number of bytes written, with `cursor` left on the first
/// character not converted. No terminator is written. Raises InvalidArgument (site 230)
/// for a null or reversed destination, even for an empty source.
uint32_t ConvertWideToUtf8(const wchar_t*& cursor, const wchar_t* end, char* dest, char* destEnd);

/// As ConvertWideToUtf8 from `begin`, but the whole source must be converted: raises
/// BufferOverflow (site 262) when it is not (also for a null begin with a non-null end).
uint32_t ConvertAllWideToUtf8(const wchar_t* begin, const wchar_t* end, char* dest, char* destEnd);

/// New byte array (array new; the caller releases it with delete[]) holding the UTF-8 text
/// of [begin, end) and a terminating zero byte; a null begin gives an array holding only
/// the terminator. Raises OutOfRange when the byte count plus one does not fit in 32 bits,
/// BufferOverflow (site 204) if the source is not used up; nothing is leaked.
char* NewUtf8FromWide(const wchar_t* begin, const wchar_t* end);

/// NewUtf8FromWide of a NUL-terminated wide string (not null), up to its terminator.
char* NewUtf8FromWide(const wchar_t* str);

}  // namespace qv::kep
