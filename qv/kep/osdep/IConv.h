// qv/kep/osdep/IConv: character-set conversion between byte and wide text through iconv.
#pragma once

#include <cstdint>

#include "qv/kep/StringBase.h"

namespace qv::kep::osdep {

// The character-set name goes to iconv as it stands; the empty name "" is the character
// set of the process's current locale at the moment of the call. Wide text is iconv's
// "wchar_t". A conversion never rejects input: every byte (to wide) or wide character
// (from wide) that iconv cannot convert becomes one '?', and the conversion goes on. Its
// only failure is a name iconv cannot open. Each call opens and closes its own descriptor,
// so calls share nothing. No conversion into a caller's room writes a terminator.

/// Room to give CharsetToWide for [begin, end), in wide characters: one per byte.
/// `charset` is not used.
uint32_t CharsetToWideLength(const char* begin, const char* end, const char* charset);

/// Converts [begin, end) from `charset` into the room [dest, destEnd); `destEnd` comes
/// back as the end of what was written. Returns the number of wide characters written.
/// Input left over when the room is full is dropped. Raises InvalidLocale (site 71) when
/// iconv cannot open the character set; nothing is written and `destEnd` is unchanged.
uint32_t CharsetToWide(const char* begin, const char* end, const char* charset, wchar_t* dest,
                       wchar_t*& destEnd);

/// Room to give WideToCharset for [begin, end), in bytes: 4 per wide character.
/// `charset` is not used. Raises OutOfRange when that does not fit in 32 bits.
uint32_t WideToCharsetLength(const wchar_t* begin, const wchar_t* end, const char* charset);

/// Converts [begin, end) to `charset` into the room [dest, destEnd); `destEnd` comes back
/// as the end of what was written. Returns the number of bytes written; otherwise as
/// CharsetToWide.
uint32_t WideToCharset(const wchar_t* begin, const wchar_t* end, const char* charset, char* dest,
                       char*& destEnd);

/// The conversion loop behind CharsetToWide: only moves `destEnd`.
void IConvToWide(const char* begin, const char* end, const char* charset, wchar_t* dest,
                 wchar_t*& destEnd);

/// The conversion loop behind WideToCharset: only moves `destEnd`.
void IConvFromWide(const wchar_t* begin, const wchar_t* end, const char* charset, char* dest,
                   char*& destEnd);

/// New wide array (array new; release with delete[]) holding [begin, end) converted from
/// `charset` and a terminating zero; an empty range gives only the terminator. Raises
/// InvalidLocale (site 71) or OutOfRange; the array is released first.
wchar_t* NewWideFromCharset(const char* begin, const char* end, const char* charset);

/// As above for the text in `buffer` that ends at its first zero byte within `maxLength`
/// bytes, or after `maxLength` bytes; a `maxLength` of zero or less, or a zero first byte,
/// gives the empty text.
wchar_t* NewWideFromCharset(const char* buffer, int32_t maxLength, const char* charset);

/// New byte array (array new; release with delete[]) holding [begin, end) converted to
/// `charset` and a terminating zero byte; an empty range gives only the terminator.
/// Raises InvalidLocale (site 71) or OutOfRange; the array is released first.
char* NewCharsetFromWide(const wchar_t* begin, const wchar_t* end, const char* charset);

/// As above for a NUL-terminated wide string (not null), up to its terminator.
char* NewCharsetFromWide(const wchar_t* str, const char* charset);

/// The first line of the file at `path` when it is an absolute path, else empty (also
/// when the file cannot be opened or read). One read of at most 255 bytes; the text ends
/// before the first line feed, carriage return or zero byte and is widened from the
/// locale's character set. The file is closed in every case; only a failed conversion
/// raises.
WideString ReadFirstLine(const WideString& path);

}  // namespace qv::kep::osdep
