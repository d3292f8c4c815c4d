// Hex and radix-64 text of the SRP engine's files.
//
// Radix-64 writes a byte string as one unsigned big-endian number in base 64, most significant
// digit first, without leading zero digits or padding (not RFC 4648 base64): leading zero bytes
// do not survive a round trip and zero is the empty text.
#pragma once

#include <cstdint>

#include <cryptopp/integer.h>

#include "srp/cstr.h"

/// The digits of radix 64 (and of every radix up to it): digit value = position.
constexpr char kRadix64Alphabet[] =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz./";

/// Writes count bytes as NUL-terminated radix-64 text into output, which needs
/// (8 * count + 5) / 6 + 1 bytes at most. Returns output.
char* bytesToRadix64(char* output, const unsigned char* bytes, uint32_t count);

/// Sets the string's length to (8 * count + 5) / 6 + 1 and writes the radix-64 text of the bytes
/// into its buffer (the length is left as set). Returns the string's text, or null when the
/// string cannot be grown.
char* radix64IntoCountedString(CountedString* string, const unsigned char* bytes, uint32_t count);

/// Decodes radix-64 text after leading spaces, tabs and line feeds, up to the first character
/// outside the alphabet, into its big-endian bytes without leading zeros. output needs
/// (6 * strlen(text) + 7) / 8 bytes at most. Returns the count written, or -1 when no memory.
int radix64ToBytes(unsigned char* output, const char* text);

/// As radix64IntoCountedString, but a byte string whose first byte is zero is written with the
/// leading '0' digits that make radix64ToFieldBytes give back all `count` bytes:
/// (4 * count + 1) / 3 digits in all. Returns the string's text, or null.
char* radix64FieldIntoCountedString(CountedString* string, const unsigned char* bytes,
                                    uint32_t count);

/// Decodes radix-64 text as radix64ToBytes does, keeping the zero bytes its digits stand for:
/// d digits stand for (3 * d + 1) / 4 bytes, the fewest whose text can have d digits, and a
/// non-zero value with fewer minimal bytes is written right-aligned in that many. A text whose
/// value is zero gives 0 bytes. output needs (6 * strlen(text) + 7) / 8 bytes at most. Returns
/// the count written, or -1 when no memory.
int radix64ToFieldBytes(unsigned char* output, const char* text);

/// Decodes radix-64 text into the string (see radix64ToBytes). Returns the count decoded, which
/// is the string's new length, or -1 when no memory.
int countedStringFromRadix64(CountedString* string, const char* text);

/// Writes count bytes as NUL-terminated upper-case hex without leading zero digits into output,
/// which needs 2 * count + 1 bytes. Returns output.
char* bytesToHex(char* output, const unsigned char* bytes, uint32_t count);

/// Sets the string's length to 2 * count + 1 and writes the hex text of the bytes into its
/// buffer (the length is left as set). Returns the string's text, or null when the string
/// cannot be grown.
char* hexIntoCountedString(CountedString* string, const unsigned char* bytes, uint32_t count);

/// Decodes NUL-terminated hex text (an odd first digit alone gives the first byte; characters
/// that are not hex digits read as 0) into output, which needs (strlen(text) + 1) / 2 bytes.
/// Returns the count written.
int hexToBytes(unsigned char* output, const char* text);

/// Value 0 to 15 of a hex digit of either case; 0 for any other character.
int hexDigitValue(char character);

/// Writes number in radix (2 to 64) with kRadix64Alphabet, most significant digit first, at
/// least one digit, NUL-terminated. The caller provides room for every digit; size is not used.
/// Returns 0, or -1 for a radix outside 2 to 64 or when no memory.
int bigToRadixText(const CryptoPP::Integer* number, char* output, int size, int radix);
